"""velorina-inspect snapshot seen from outside: each channel's picture is the frame the ffmpeg
program decodes at that time (not the nearest key frame), at the recording's size, and the
moment written beside it is what "velorina-inspect at" says of that play position. Nothing is
written for a time the recording does not hold, no file already there is replaced or written
through, and a full disk is told as such."""
import fcntl
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from output_folders import as_other_user, backdate, digest, foreign_folder, full_disk, \
    plant_links

INSPECT = os.environ.get("VELORINA_INSPECT", "velorina-inspect")
TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-sample-card")
FPS = 10


def run(*args, check=True, **kwargs):
    proc = subprocess.run([INSPECT, "--lang", "en", *args], capture_output=True, text=True,
                          timeout=60, **kwargs)
    if check and proc.returncode != 0:
        raise AssertionError(f"{args}: exit {proc.returncode}: {proc.stderr}")
    return proc


def psnr(a, b):
    out = subprocess.run(["ffmpeg", "-nostdin", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null",
                          "-"], capture_output=True, text=True, check=True).stderr
    value = re.search(r"average:(\S+)", out).group(1)
    return float("inf") if value == "inf" else float(value)


def frame(path, n, out):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", f"select=eq(n\\,{n})",
                    "-frames:v", "1", "-y", out], check=True)
    return out


def png_texts(path):
    with open(path, "rb") as f:
        data = f.read()
    texts, i = {}, 8
    while i < len(data):
        length, kind = struct.unpack(">I4s", data[i:i + 8])
        if kind == b"tEXt":
            key, _, value = data[i + 8:i + 8 + length].partition(b"\0")
            texts[key.decode()] = value.decode("latin-1")
        i += 12 + length
    return texts


def png_size(path):
    with open(path, "rb") as f:
        return struct.unpack(">II", f.read(24)[16:24])


class SnapshotOfBothChannels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        card = os.path.join(cls.tmp.name, "card")
        subprocess.run([sys.executable, TOOL, card, "--quiet", "--plain", "--one-folder",
                        "--recordings", "1", "--seconds", "4", "--size", "320x180", "--fps",
                        str(FPS), "--layout", "B", "--seed", "9"], check=True)
        with open(os.path.join(card, "sample-card.json"), encoding="utf-8") as f:
            r = json.load(f)["recordings"][0]
        cls.front, cls.rear = os.path.join(card, r["front"]), os.path.join(card, r["rear"])
        cls.stamp = r["stamp"].replace("-", "")[:8] + "_" + r["stamp"].replace("-", "")[8:14]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_pictures_are_the_frames_at_that_time_with_the_moment_beside_them(self):
        # (seconds, name part, frame number shown then)
        for seconds, part, n in [("0", "+00m00.000s", 0), ("1.35", "+00m01.350s", 13),
                                 ("2.9", "+00m02.900s", 29), ("3.99", "+00m03.990s", 39),
                                 ("4", "+00m04.000s", 39)]:  # the end: the last picture
            with self.subTest(seconds=seconds), tempfile.TemporaryDirectory() as out:
                result = json.loads(run("snapshot", "--out", out, self.front, seconds).stdout)
                names = [f"{self.stamp}_F{part}.png", f"{self.stamp}_R{part}.png",
                         f"{self.stamp}_{part}.json"]
                self.assertEqual(result["written"], [os.path.join(out, n) for n in names])
                self.assertEqual(sorted(os.listdir(out)), sorted(names))
                for picture, source in zip(result["written"][:2], (self.front, self.rear)):
                    self.assertEqual(png_size(picture), (320, 180))
                    self.assertGreater(psnr(picture, frame(source, n, out + "/ref.png")), 40)
                    # The next picture differs: the time picks one frame, not a neighbour.
                    if n < 39:
                        self.assertLess(psnr(picture, frame(source, n + 1, out + "/ref.png")),
                                        40)
                with open(result["written"][2], encoding="utf-8") as f:
                    moment = json.load(f)
                self.assertEqual(moment, result["moment"])
                at = json.loads(run("at", self.front, repr(moment["position"])).stdout)
                self.assertEqual(moment["gsensorSample"], at["gsensorSample"])
                self.assertEqual(moment["gpsFix"], at["gpsFix"])
                self.assertEqual(moment["speedKmh"], at["speedKmh"])
                self.assertEqual(moment["seconds"], float(seconds))
                self.assertEqual(moment["recording"], self.front)
                self.assertEqual(moment["rearRecording"], self.rear)
                texts = png_texts(result["written"][0])
                self.assertAlmostEqual(float(texts["speedKmh"]), moment["speedKmh"], places=9)
                self.assertEqual(json.loads(texts["gsensorSample"]), moment["gsensorSample"])
                self.assertEqual(texts["cameraTime"], moment["cameraTime"])

    def names(self, part, number=""):
        return [f"{self.stamp}_F{part}{number}.png", f"{self.stamp}_R{part}{number}.png",
                f"{self.stamp}_{part}{number}.json"]

    def test_a_time_the_recording_does_not_hold_is_refused_and_nothing_is_written(self):
        for seconds in ["99", "4.01", "-0.5"]:
            with self.subTest(seconds=seconds), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out")
                proc = run("snapshot", "--out", out, self.front, "--", seconds, check=False)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
                self.assertIn(seconds, proc.stderr)
                self.assertEqual(proc.stdout, "")
                self.assertFalse(os.path.exists(out))

    def test_files_already_there_are_kept_and_the_new_ones_share_a_number(self):
        # Another card's stills of the same names, all three or only the sidecar's.
        for taken in [self.names("+00m01.500s"), self.names("+00m01.500s")[2:]]:
            with self.subTest(taken=taken), tempfile.TemporaryDirectory() as out:
                before = {}
                for name in taken:
                    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
                        f.write(f"another card's {name}")
                    before[name] = (os.stat(os.path.join(out, name)).st_ino,
                                    digest(os.path.join(out, name)))
                written = json.loads(run("snapshot", "--out", out, self.front, "1.5").stdout)
                self.assertEqual(written["written"], [os.path.join(out, n) for n in
                                                      self.names("+00m01.500s", " (2)")])
                for name, (inode, content) in before.items():
                    self.assertEqual(os.stat(os.path.join(out, name)).st_ino, inode)
                    self.assertEqual(digest(os.path.join(out, name)), content)
                self.assertEqual(png_size(written["written"][0]), (320, 180))
                # Once more: the next free number.
                again = json.loads(run("snapshot", "--out", out, self.front, "1.5").stdout)
                self.assertEqual(again["written"], [os.path.join(out, n) for n in
                                                    self.names("+00m01.500s", " (3)")])

    def test_links_planted_in_the_folder_are_not_written_through(self):
        with tempfile.TemporaryDirectory() as tmp:
            victim = os.path.join(tmp, "ours.txt")
            with open(victim, "w", encoding="utf-8") as f:
                f.write("a file of ours\n")
            os.chmod(victim, 0o644)
            out = foreign_folder(tmp)
            names = self.names("+00m01.500s")
            # The temporary names an earlier version used, and the final names.
            plant_links(out, [f".{n}.part" for n in names] + names[:1], victim)
            written = json.loads(run("snapshot", "--out", out, self.front, "1.5").stdout)
            with open(victim, encoding="utf-8") as f:
                self.assertEqual(f.read(), "a file of ours\n")
            self.assertEqual(written["written"], [os.path.join(out, n) for n in
                                                  self.names("+00m01.500s", " (2)")])
            for name in [f".{n}.part" for n in names] + names[:1]:
                self.assertEqual(os.readlink(os.path.join(out, name)), victim)
            self.assertEqual(sorted(n for n in os.listdir(out) if n.endswith(".part")),
                             sorted(f".{n}.part" for n in names), "a temporary left behind")

    def test_old_unlocked_temporaries_of_its_own_kind_are_removed_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as out:
            def make(name, old=True):
                path = os.path.join(out, name)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("x")
                if old:
                    backdate(path)
                return path
            leftover = make(f".{self.names('+00m02.000s')[0]}.Ab3xZ9.part")
            kept = [make(".20140321_180509_+00m02.000s.json.q7Rt2k.part", old=False),  # new
                    make(".notes.part"), make("notes.txt"),
                    make(".a.mp4.Zz9Zz9.partial")]
            locked = make(".busy.mp4.Lk0000.part")
            kept.append(locked)
            if os.geteuid() == 0:
                theirs = make(".theirs.mp4.Th3irs.part")
                os.chown(theirs, 65534, 65534)
                kept.append(theirs)
            with open(locked, "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)  # a run still writing it
                run("snapshot", "--out", out, self.front, "1.5")
            self.assertFalse(os.path.exists(leftover))
            for path in kept:
                self.assertTrue(os.path.exists(path), path)

    def test_a_full_disk_is_told_with_the_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "small")
            os.mkdir(out)
            with full_disk(out, 16) as limit:
                proc = run("snapshot", "--out", out, self.front, "1.5", check=False,
                           preexec_fn=limit)
                self.assertEqual(proc.returncode, 1, proc.stdout)
                self.assertRegex(proc.stderr, "No space left on device" if limit is None
                                 else "File too large")
                self.assertIn(f"into {out}:", proc.stderr)
                self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    unittest.main()
