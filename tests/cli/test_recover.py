"""velorina-inspect recover seen from outside: recordings cut by a power loss (written by
make-sample-card --power-cut) are rebuilt, and ffprobe/ffmpeg check what comes out against
what the card writer put in."""
import hashlib
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from output_folders import backdate

INSPECT = os.environ.get("VELORINA_INSPECT", "velorina-inspect")
TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-sample-card")
FPS = 10
SECONDS = 3


def run(*args, check=True):
    proc = subprocess.run([INSPECT, "--lang", "en", *args], capture_output=True, text=True,
                          timeout=120)
    if check and proc.returncode != 0:
        raise AssertionError(f"{args}: exit {proc.returncode}: {proc.stderr}")
    return proc


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def video_frames(path):
    """(pts_time, key) of every decoded picture, and ffmpeg's decode errors (empty: none)."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pts_time,key_frame", "-of", "json", path],
        capture_output=True, text=True, check=True)
    frames = [(float(f["pts_time"]), f["key_frame"] == 1)
              for f in json.loads(probe.stdout)["frames"]]
    # The sound, when there is some, is decoded too.
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path,
                             "-map", "0:v", "-map", "0:a?", "-f", "null", "-"],
                            capture_output=True, text=True)
    return frames, decode.stderr.strip() if decode.returncode == 0 else decode.stderr


def sound_frames(path):
    """How many AAC frames the file's sound track holds; None without one."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a", "-count_packets", "-show_entries",
         "stream=index,nb_read_packets,sample_rate", "-of", "json", path],
        capture_output=True, text=True, check=True)
    streams = json.loads(probe.stdout)["streams"]
    return int(streams[0]["nb_read_packets"]) if streams else None


class RecoverPowerCuts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.cards = {}
        for layout in "ABC":
            root = os.path.join(cls.tmp.name, layout)
            subprocess.run([sys.executable, TOOL, root, "--quiet", "--plain", "--power-cut",
                            "--recordings", "1", "--seconds", str(SECONDS), "--size", "320x180",
                            "--fps", str(FPS), "--layout", layout, "--seed", "5"], check=True)
            with open(os.path.join(root, "sample-card.json"), encoding="utf-8") as f:
                cls.cards[layout] = (root, json.load(f))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cuts(self):
        for layout, (root, manifest) in self.cards.items():
            for extra in manifest["extras"]:
                yield layout, root, extra

    def test_scan_lists_cut_files_as_unfinished_with_the_reason(self):
        for layout, (root, manifest) in self.cards.items():
            out = json.loads(run("scan", root).stdout)
            reasons = {os.path.relpath(r["filePath"], root): r["unfinished"]
                       for r in out["recordings"] if r["unfinished"]}
            want = {}
            for e in manifest["extras"]:
                media = "" if e["kind"] == "power-cut-no-header" else \
                    f"; media data cut at byte {e['cutAt']}"
                want[e["path"]] = "no movie header" + media
            self.assertEqual(reasons, want, layout)
            # Its metadata cannot be read as it stands; the message says what to do.
            front = next(e for e in manifest["extras"] if e["channel"] == "front")
            info = run("info", os.path.join(root, front["path"]), check=False)
            self.assertEqual(info.returncode, 1)
            self.assertIn("unfinished recording", info.stderr)
            self.assertIn("recover", info.stderr)

    def test_every_cut_file_is_recovered_whole_up_to_the_cut(self):
        for layout, root, extra in self.cuts():
            with self.subTest(layout=layout, file=extra["path"]):
                original = os.path.join(root, extra["path"])
                before = digest(original)
                out = json.loads(run("recover", original).stdout)
                self.assertEqual(digest(original), before)  # the original is only read
                recovered = out["recovered"]
                self.assertEqual(recovered, original[:-4] + "_recovered.mp4")
                self.assertEqual(out["cutInsideNal"], extra["kind"] == "power-cut-mid-frame")
                self.assertIsNotNone(out["reference"])
                # Every whole frame before the cut, each decoding without error, one frame
                # duration apart, a key frame every second (the encoder's GOP).
                frames, errors = video_frames(recovered)
                self.assertEqual(errors, "")
                self.assertEqual(len(frames), extra["wholeFrames"])
                self.assertEqual(out["pictures"], extra["wholeFrames"])
                for i, (pts, key) in enumerate(frames):
                    self.assertAlmostEqual(pts, i / FPS, places=3)
                    self.assertEqual(key, i % FPS == 0, i)
                # The front's sound (1024 samples a frame at 48 kHz) as far as the pictures
                # go; the rear has none, nor has its reference.
                if extra["channel"] == "front":
                    want = extra["wholeFrames"] / FPS * 48000 / 1024
                    self.assertLessEqual(abs(sound_frames(recovered) - want), 2)
                    self.assertEqual(out["soundFrames"], sound_frames(recovered))
                    self.assertIsNone(out["soundMissing"])
                else:
                    self.assertIsNone(sound_frames(recovered))
                    self.assertIn("the reference recording has none", out["soundMissing"])
                # Nothing but the recovered file was added beside the original.
                self.assertFalse([n for n in os.listdir(os.path.dirname(original))
                                  if n.startswith(".")])

    def test_metadata_comes_back_as_far_as_the_cut_part_holds_it(self):
        for layout, root, extra in self.cuts():
            if extra["channel"] != "front":
                continue
            with self.subTest(layout=layout, kind=extra["kind"]):
                original = os.path.join(root, extra["path"])
                out = json.loads(run("recover", original).stdout)
                info = json.loads(run("info", out["recovered"]).stdout)[0]
                self.assertTrue(info["result"])
                self.assertEqual((info["pictureWidth"], info["pictureHeight"]), (320, 180))
                rec = extra["recording"]
                # Layout A keeps its tables in the movie header; B and C write theirs after
                # the media data, which only the file cut before its header still holds.
                if layout == "A" or extra["kind"] == "power-cut-mid-frame":
                    self.assertEqual(info["gpsFixes"], [])
                    self.assertEqual(info["gsensorSamples"], [])
                    continue
                want_fixes = [[f["latitude"], f["longitude"]] for f in rec["gps"]]
                # Two readings a second in layout B, one in C.
                want_g = []
                for g in rec["gsensor"]:
                    want_g.append([g["x"], g["y"], g["z"]])
                    if g["halfSecond"] is not None:
                        want_g.append([g["halfSecond"][k] for k in ("x", "y", "z")])
                self.assertEqual(len(info["gpsFixes"]), SECONDS)
                for got, want in zip(info["gpsFixes"], want_fixes):
                    self.assertAlmostEqual(got[0], want[0], places=6)
                    self.assertAlmostEqual(got[1], want[1], places=6)
                for got, want in zip(info["gsensorSamples"], want_g):
                    for a, b in zip(got, want):
                        self.assertAlmostEqual(a, b, places=6)
                self.assertEqual(len(info["gsensorSamples"]), len(want_g))
                self.assertEqual(len(want_g), SECONDS * (2 if layout == "B" else 1))

    def test_metadata_met_only_after_the_pictures_is_kept(self):
        # The media data box left open-ended (size 0, to the end of the file): the camera's
        # metadata then lies after the last picture inside it, found only when the pictures
        # are all written, so the file is written again with its metadata track.
        for layout in "BC":
            root, manifest = self.cards[layout]
            extra = next(e for e in manifest["extras"] if e["kind"] == "power-cut-no-header"
                         and e["channel"] == "front")
            original = os.path.join(root, extra["path"])
            with open(original, "rb") as f:
                data = bytearray(f.read())
            at = data.find(b"mdat") - 4
            data[at:at + 4] = bytes(4)
            open_ended = os.path.join(os.path.dirname(original),
                                      "2014-03-21-18-05-11event_F_01.mp4")
            with open(open_ended, "wb") as f:
                f.write(bytes(data))
            with self.subTest(layout=layout):
                try:
                    want = json.loads(run("recover", original, "--out", self.tmp.name).stdout)
                    got = json.loads(run("recover", open_ended).stdout)
                    for key in ("pictures", "keyPictures", "soundFrames", "metadataChunks"):
                        self.assertEqual(got[key], want[key], key)
                    frames, errors = video_frames(got["recovered"])
                    self.assertEqual((len(frames), errors), (extra["wholeFrames"], ""))
                    self.assertEqual(sound_frames(got["recovered"]), got["soundFrames"])
                    info = [json.loads(run("info", out["recovered"]).stdout)[0]
                            for out in (got, want)]
                    for key, per_second in (("gpsFixes", 1),
                                            ("gsensorSamples", 2 if layout == "B" else 1)):
                        self.assertEqual(len(info[0][key]), SECONDS * per_second, key)
                        self.assertEqual(info[0][key], info[1][key], key)
                finally:
                    for path in (open_ended, open_ended[:-4] + "_recovered.mp4"):
                        if os.path.exists(path):
                            os.remove(path)

    def test_sound_that_passes_for_a_cut_unit_does_not_end_the_walk(self):
        # In this longer recording (seeded) sound bytes between two pictures pass for a slice
        # whose length runs past the end of the file: it is not the cut, and the pictures
        # after it come back too.
        with tempfile.TemporaryDirectory() as root:
            subprocess.run([sys.executable, TOOL, root, "--quiet", "--plain", "--power-cut",
                            "--recordings", "1", "--seconds", "12", "--size", "320x180",
                            "--fps", str(FPS), "--layout", "A", "--seed", "5"], check=True)
            with open(os.path.join(root, "sample-card.json"), encoding="utf-8") as f:
                extra = next(e for e in json.load(f)["extras"]
                             if e["kind"] == "power-cut-no-header" and e["channel"] == "front")
            out = json.loads(run("recover", os.path.join(root, extra["path"])).stdout)
            self.assertEqual((out["pictures"], out["cutInsideNal"]), (extra["wholeFrames"], False))
            frames, errors = video_frames(out["recovered"])
            self.assertEqual((len(frames), errors), (extra["wholeFrames"], ""))

    def test_recovered_pair_plays_together(self):
        # Both channels of the pair cut at different points: the recovered front finds the
        # recovered rear as its partner, not the camera's cut one.
        root, manifest = self.cards["B"]
        pair = [e for e in manifest["extras"] if e["kind"] == "power-cut-mid-frame"]
        outs = {e["channel"]: json.loads(run("recover", os.path.join(root, e["path"])).stdout)
                for e in pair}
        info = json.loads(run("info", outs["front"]["recovered"]).stdout)[0]
        self.assertEqual(info["secondChannelPath"], outs["rear"]["recovered"])
        listed = json.loads(run("scan", root).stdout)["recordings"]
        self.assertIn(outs["front"]["recovered"], [r["filePath"] for r in listed])

    def test_a_cut_movie_header_is_unfinished_and_a_whole_one_plays_with_cut_media(self):
        root, manifest = self.cards["B"]
        finished = os.path.join(root, manifest["recordings"][0]["front"])
        with open(finished, "rb") as f:
            data = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            # The movie header (written last) cut short: not a movie of length 0.
            cut_header = os.path.join(tmp, "2014-03-21-18-05-09event_F_01.mp4")
            with open(cut_header, "wb") as f:
                f.write(data[:-100])
            info = run("info", cut_header, check=False)
            self.assertEqual(info.returncode, 1)
            self.assertIn(f"movie header cut at byte {len(data) - 100}", info.stderr)
            # The movie header first and whole, the media data cut: listed and read as it is.
            moov_first = os.path.join(tmp, "2014-03-21-18-06-09event_F_01.mp4")
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", finished, "-map", "0:v", "-map", "0:a",
                            "-c", "copy", "-movflags", "+faststart", moov_first], check=True)
            with open(moov_first, "rb") as f:
                whole = f.read()
            with open(moov_first, "wb") as f:
                f.write(whole[: len(whole) // 2])
            listed = json.loads(run("scan", tmp).stdout)["recordings"]
            self.assertEqual({r["fileName"]: r["unfinished"] is None for r in listed},
                             {os.path.basename(cut_header): False,
                              os.path.basename(moov_first): True})
            got = json.loads(run("info", moov_first).stdout)[0]
            self.assertTrue(got["result"])
            self.assertEqual(got["durationSeconds"], SECONDS)
            frames, _ = video_frames(moov_first)
            self.assertGreater(len(frames), 0)

    def test_out_folder_and_refusals_leave_nothing_behind(self):
        root, manifest = self.cards["C"]
        cut = os.path.join(root, manifest["extras"][0]["path"])
        with tempfile.TemporaryDirectory() as out_dir:
            out = json.loads(run("recover", cut, "--out", out_dir).stdout)
            self.assertEqual(os.path.dirname(out["recovered"]), out_dir)
            self.assertEqual(os.listdir(out_dir), [os.path.basename(out["recovered"])])
        finished = os.path.join(root, manifest["recordings"][0]["front"])
        with tempfile.TemporaryDirectory() as tmp:
            # No whole picture: the media data stops inside the first frame.
            head = os.path.join(tmp, "2014-03-21-18-05-09event_F_01.mp4")
            with open(cut, "rb") as f:
                data = f.read(2000)
            with open(head, "wb") as f:
                f.write(data)
            cases = [
                (head, "no whole picture"),
                (finished, "plays as it is"),
                (os.path.join(tmp, "missing_F_01.mp4"), "no such file"),
            ]
            for path, reason in cases:
                proc = run("recover", path, "--out", tmp, check=False)
                self.assertEqual(proc.returncode, 1, path)
                self.assertIn(reason, proc.stderr)
                self.assertEqual(len(proc.stderr.strip().splitlines()), 1)
            self.assertEqual(os.listdir(tmp), [os.path.basename(head)])

    def test_a_killed_runs_temporary_is_removed_by_the_next_run_there(self):
        root, manifest = self.cards["C"]
        cut = os.path.join(root, manifest["extras"][0]["path"])
        with tempfile.TemporaryDirectory() as out_dir:
            def killed_part_way():
                # Killed by the kernel at its first write past 16 KiB.
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                resource.setrlimit(resource.RLIMIT_FSIZE, (16 * 1024, 16 * 1024))
            proc = subprocess.run([INSPECT, "recover", cut, "--out", out_dir],
                                  capture_output=True, timeout=120, preexec_fn=killed_part_way)
            self.assertEqual(proc.returncode, -signal.SIGXFSZ)
            left = os.listdir(out_dir)
            self.assertEqual(len(left), 1, left)
            backdate(os.path.join(out_dir, left[0]))
            out = json.loads(run("recover", cut, "--out", out_dir).stdout)
            self.assertEqual(os.listdir(out_dir), [os.path.basename(out["recovered"])])

    def test_the_sound_ends_at_a_frame_that_does_not_decode(self):
        root, manifest = self.cards["B"]
        extra = next(e for e in manifest["extras"] if e["kind"] == "power-cut-no-header"
                     and e["channel"] == "front")
        original = os.path.join(root, extra["path"])
        with open(original, "rb") as f:
            data = bytearray(f.read())
        # Frame k of the sound, found in the cut file by its bytes in a first recovery.
        with tempfile.TemporaryDirectory() as tmp:
            first = json.loads(run("recover", original, "--out", tmp).stdout)["recovered"]
            sizes = [int(n) for n in subprocess.run(
                ["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                 "packet=size", "-of", "csv=p=0", first],
                capture_output=True, text=True, check=True).stdout.split()]
            sound = subprocess.run(["ffmpeg", "-v", "error", "-i", first, "-map", "0:a", "-c",
                                    "copy", "-f", "data", "-"], capture_output=True,
                                   check=True).stdout
        k = 40
        frame = sound[sum(sizes[:k]):sum(sizes[:k + 1])]
        at = data.find(frame)
        self.assertEqual(data.count(frame), 1)
        data[at:at + len(frame)] = b"\xff" * len(frame)
        folder = os.path.dirname(original)
        damaged = os.path.join(folder, "2014-03-21-18-05-10event_F_01.mp4")
        with open(damaged, "wb") as f:
            f.write(bytes(data))
        try:
            out = json.loads(run("recover", damaged).stdout)
            # Nothing after the damage is guessed: the sound stops at frame k, or at the
            # frame before it when that one's end is only known from frame k.
            self.assertIn(out["soundFrames"], (k - 1, k))
            self.assertEqual(sound_frames(out["recovered"]), out["soundFrames"])
            stop = int(out["soundMissing"].rsplit(" ", 1)[1])
            self.assertTrue(at - sizes[k - 1] <= stop <= at, (stop, at))
            # The pictures are all there, and everything written decodes.
            frames, errors = video_frames(out["recovered"])
            self.assertEqual(errors, "")
            self.assertEqual(len(frames), extra["wholeFrames"])
        finally:
            os.remove(damaged)
            if os.path.exists(damaged[:-4] + "_recovered.mp4"):
                os.remove(damaged[:-4] + "_recovered.mp4")

    def test_without_a_reference_the_streams_own_parameter_sets_are_used(self):
        root, manifest = self.cards["A"]
        extra = next(e for e in manifest["extras"] if e["kind"] == "power-cut-mid-frame"
                     and e["channel"] == "front")
        with tempfile.TemporaryDirectory() as tmp:
            # A card holding nothing but the cut file.
            folder = os.path.join(tmp, "CL_BLACKBOX", "MP4_EVENT")
            os.makedirs(folder)
            alone = os.path.join(folder, os.path.basename(extra["path"]))
            shutil.copyfile(os.path.join(root, extra["path"]), alone)
            out = json.loads(run("recover", alone).stdout)
            self.assertIsNone(out["reference"])
            frames, errors = video_frames(out["recovered"])
            self.assertEqual(errors, "")
            self.assertEqual(len(frames), extra["wholeFrames"])
            # The sound's set-up comes from a reference only: the pictures without it.
            self.assertIsNone(sound_frames(out["recovered"]))
            self.assertEqual(out["soundFrames"], 0)
            self.assertIn("no finished recording", out["soundMissing"])

            # Without parameter sets in the stream either, it says why and writes nothing.
            with open(alone, "rb") as f:
                data = bytearray(f.read())
            at = 0
            while True:
                at = data.find(b"\x00\x00\x00\x17\x67", at)  # each 23-byte SPS NAL unit
                if at < 0:
                    break
                data[at + 4] = 0x66  # a type no stream uses there
                at += 5
            bare = os.path.join(folder, "2014-03-21-18-05-10event_F_01.mp4")
            with open(bare, "wb") as f:
                f.write(bytes(data))
            proc = run("recover", bare, check=False)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("no codec set-up", proc.stderr)
            self.assertFalse(os.path.exists(bare[:-4] + "_recovered.mp4"))


if __name__ == "__main__":
    unittest.main()
