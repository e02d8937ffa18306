"""velorina-inspect clip seen from outside: ffprobe and ffmpeg check each written clip against
the recordings it was cut from, and a failure leaves nothing in the output folder. A clip never
replaces or writes through what is already in the folder."""
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from datetime import datetime

from output_folders import backdate, digest, foreign_folder, plant_links

INSPECT = os.environ.get("VELORINA_INSPECT", "velorina-inspect")
TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-sample-card")
FPS = 10
SECONDS = 4
FRAME = 1.0 / FPS
GPX = "{http://www.topografix.com/GPX/1/1}"


def run(*args, check=True, **kwargs):
    proc = subprocess.run([INSPECT, "--lang", "en", *args], capture_output=True, text=True,
                          timeout=120, **kwargs)
    if check and proc.returncode != 0:
        raise AssertionError(f"{args}: exit {proc.returncode}: {proc.stderr}")
    return proc


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "stream=codec_type,codec_name:format=duration", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    return (sorted((s["codec_type"], s["codec_name"]) for s in info["streams"]),
            float(info["format"]["duration"]))


def frames(path):
    """(pts_time, md5) of every picture as a player shows it (edit lists applied)."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v",
                          "-f", "framemd5", "-"], capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.splitlines():
        if line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split(",")]
        # stream, dts, pts, duration, size, md5 (time base 1/FPS after the decoder)
        rows.append((parts[2], parts[5]))
    tb = next(l for l in out.splitlines() if l.startswith("#tb 0"))
    num, den = tb.split(":")[1].strip().split("/")
    return [(int(pts) * int(num) / int(den), md5) for pts, md5 in rows]


def psnr(a, b):
    out = subprocess.run(["ffmpeg", "-nostdin", "-i", a, "-i", b, "-lavfi", "psnr", "-f", "null",
                          "-"], capture_output=True, text=True, check=True).stderr
    value = re.search(r"average:(\S+)", out).group(1)
    return float("inf") if value == "inf" else float(value)


def pictures_between(path, start, end):
    return [md5 for t, md5 in frames(path) if start - 1e-6 <= t < end - 1e-6]


class ClipOnFollowingRecordings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.card = os.path.join(cls.tmp.name, "card")
        subprocess.run([sys.executable, TOOL, cls.card, "--quiet", "--plain", "--one-folder",
                        "--recordings", "2", "--seconds", str(SECONDS), "--size", "320x180",
                        "--fps", str(FPS), "--layout", "B", "--seed", "7"], check=True)
        with open(os.path.join(cls.card, "sample-card.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        # The second recording starts as the first one ends: the camera's next file.
        first, second = manifest["recordings"]
        digits = first["stamp"].replace("-", "")
        cls.first_stamp = digits[:8] + "_" + digits[8:14]
        cls.pairs = [(first["front"], first["rear"])]
        h, m, s = (int(v) for v in first["stamp"].split("-")[3:6])
        s += SECONDS
        follow = "-".join(first["stamp"].split("-")[:3] + [f"{h:02d}", f"{m + s // 60:02d}",
                                                            f"{s % 60:02d}"])
        renamed = []
        for name in (second["front"], second["rear"]):
            new = name.replace(second["stamp"], follow)
            os.rename(os.path.join(cls.card, name), os.path.join(cls.card, new))
            renamed.append(new)
        cls.pairs.append(tuple(renamed))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def src(self, n, channel):
        return os.path.join(self.card, self.pairs[n][0 if channel == "F" else 1])

    def clip(self, n, start, end, out, check=True):
        return run("clip", "--out", out, self.src(n, "F"), "--", str(start), str(end),
                   check=check)

    def test_each_channel_starts_at_the_in_point_and_holds_the_range(self):
        # (recording, from, to, pieces of (recording, from, to) the pictures come from)
        cases = [
            (0, 1.3, 3.2, [(0, 1.3, 3.2)]),          # in point between two key pictures
            (0, 2.0, 4.0, [(0, 2.0, 4.0)]),          # on a key picture, up to the end
            (0, 2.5, 6.3, [(0, 2.5, 4.0), (1, 0.0, 2.3)]),  # into the next recording
            (1, -1.0, 1.0, [(0, 3.0, 4.0), (1, 0.0, 1.0)]),  # from the one before
        ]
        for n, start, end, pieces in cases:
            with self.subTest(recording=n, start=start, end=end), \
                    tempfile.TemporaryDirectory() as out:
                written = json.loads(self.clip(n, start, end, out).stdout)["written"]
                self.assertEqual(sorted(os.listdir(out)), sorted(map(os.path.basename, written)))
                self.assertEqual(len(written), 4)
                for channel, streams in (("F", [("audio", "aac"), ("video", "h264")]),
                                         ("R", [("video", "h264")])):
                    path = next(w for w in written if f"_{channel}" in os.path.basename(w))
                    got_streams, duration = probe(path)
                    self.assertEqual(got_streams, streams)
                    self.assertLessEqual(abs(duration - (end - start)), FRAME + 1e-3)
                    shown = frames(path)
                    self.assertAlmostEqual(shown[0][0], 0.0, places=3)
                    # The pictures are the recordings' own, from the in point on.
                    want = []
                    for m, a, b in pieces:
                        # the picture on screen at a began at or before a
                        a = int(a * FPS + 1e-6) / FPS
                        want += pictures_between(self.src(m, channel), a, b)
                    self.assertEqual([md5 for _, md5 in shown], want)

    def test_side_by_side_shows_both_channels_over_the_range(self):
        with tempfile.TemporaryDirectory() as out:
            written = json.loads(run("clip", "--side-by-side", "--out", out, self.src(0, "F"),
                                     "2.5", "6.3").stdout)["written"]
            both = next(w for w in written if "_FR+" in os.path.basename(w))
            streams, duration = probe(both)
            self.assertEqual(streams, [("video", "h264")])
            self.assertLessEqual(abs(duration - 3.8), FRAME + 1e-3)
            # Front on the left and rear on the right, each the recording's picture at that
            # moment of the clip (above the drive's line), through a lossy encoder.
            for clip_t, n, t in ((0.0, 0, 2.5), (2.0, 1, 0.5)):
                shot = os.path.join(out, f"both{clip_t}.png")
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-ss", str(clip_t), "-i",
                                both, "-frames:v", "1", "-y", shot], check=True)
                for channel, crop in (("F", "320:140:0:0"), ("R", "320:140:320:0")):
                    ref = os.path.join(out, f"ref{channel}.png")
                    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-ss", str(t), "-i",
                                    self.src(n, channel), "-frames:v", "1", "-vf",
                                    "crop=320:140:0:0", "-y", ref], check=True)
                    got = os.path.join(out, f"got{channel}.png")
                    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", shot, "-vf",
                                    f"crop={crop}", "-y", got], check=True)
                    self.assertGreater(psnr(got, ref), 30, (clip_t, channel))

    def test_drive_data_of_the_range_on_the_clip_time_line(self):
        with tempfile.TemporaryDirectory() as out:
            written = json.loads(self.clip(1, -1.5, 2.0, out).stdout)["written"]
            csv = next(w for w in written if w.endswith(".csv"))
            with open(csv, encoding="utf-8") as f:
                rows = [line.split(",") for line in f.read().splitlines()[1:]]
            # The samples as the viewer reads them, moved onto the clip's time line.
            want = []
            for n, start, end, shift in ((0, 2.5, 4.0, -2.5), (1, 0.0, 2.0, 1.5)):
                for row in run("csv", self.src(n, "F")).stdout.splitlines()[1:]:
                    t, *xyz = (float(v) for v in row.split(",")[1:])
                    if start <= t < end:
                        want.append((t + shift, xyz))
            self.assertEqual([float(r[1]) for r in rows], [t for t, _ in want])
            self.assertEqual([[float(v) for v in r[2:]] for r in rows], [xyz for _, xyz in want])
            # The fixes of each recording's own track that fall in the range, in order.
            points = []
            for n, start, end in ((0, 2.5, 4.0), (1, 0.0, 2.0)):
                track = ET.fromstring(run("gpx", self.src(n, "F")).stdout).iter(f"{GPX}trkpt")
                times = [(p, datetime.fromisoformat(p.find(f"{GPX}time").text.rstrip("Z")))
                         for p in track]
                points += [(p.get("lat"), p.get("lon")) for p, t in times
                           if start <= (t - times[0][1]).total_seconds() < end]
            gpx = next(w for w in written if w.endswith(".gpx"))
            clip = [(p.get("lat"), p.get("lon")) for p in ET.parse(gpx).iter(f"{GPX}trkpt")]
            self.assertEqual(clip, points)
            self.assertEqual(len(points), 3)

    def test_ranges_it_cannot_cut_are_refused_and_nothing_is_written(self):
        for n, start, end, reason in [(0, 3, 3, "empty"), (0, -1, 2, "before"),
                                      (1, 2, 6, "after the last recording")]:
            with self.subTest(start=start, end=end), tempfile.TemporaryDirectory() as out:
                proc = self.clip(n, start, end, out, check=False)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(reason, proc.stderr)
                self.assertEqual(os.listdir(out), [])

    def test_unreadable_rear_file_leaves_nothing_behind(self):
        with tempfile.TemporaryDirectory() as tmp:
            card = os.path.join(tmp, "card")
            os.mkdir(card)
            front, rear = self.pairs[0]
            shutil.copy(os.path.join(self.card, front), card)
            with open(os.path.join(self.card, rear), "rb") as f:
                data = f.read()
            with open(os.path.join(card, rear), "wb") as f:
                f.write(data[: len(data) // 3])  # lost its end (and its movie header)
            out = os.path.join(tmp, "out")
            proc = run("clip", "--out", out, os.path.join(card, front), "1", "3", check=False)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(rear, proc.stderr)
            self.assertIn("nothing was written", proc.stderr)
            self.assertEqual(os.listdir(out), [])

    def test_full_disk_leaves_nothing_behind(self):
        with tempfile.TemporaryDirectory() as out:
            small = os.path.join(out, "small")
            os.mkdir(small)
            mounted = os.geteuid() == 0 and subprocess.run(
                ["mount", "-t", "tmpfs", "-o", "size=96k", "tmpfs", small],
                capture_output=True).returncode == 0
            try:
                def limit():
                    # No tmpfs to mount: a file size limit stands in for the full disk (the
                    # signal it raises is ignored, so the write fails as on a full disk).
                    if not mounted:
                        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                        resource.setrlimit(resource.RLIMIT_FSIZE, (96 * 1024, 96 * 1024))
                proc = run("clip", "--out", small, self.src(0, "F"), "0", "4", check=False,
                           preexec_fn=limit)
                self.assertEqual(proc.returncode, 1, proc.stdout)
                self.assertRegex(proc.stderr, "No space left on device|File too large")
                self.assertEqual(os.listdir(small), [])
            finally:
                if mounted:
                    subprocess.run(["umount", small], check=True)

    def clip_names(self, number=""):
        stem = f"{self.first_stamp}_{{}}+00m01.000s_+00m03.000s"
        return [stem.format(c) + f"{number}.mp4" for c in ("F", "R")] + \
            [stem.format("") + f"{number}.{e}" for e in ("gpx", "csv")]

    def test_another_cards_files_of_the_same_names_are_kept(self):
        # All four names taken by another card's clip, or only its CSV: all four files of
        # this clip get the same number, and the files there stay as they were.
        for taken in [self.clip_names(), self.clip_names()[3:]]:
            with self.subTest(taken=taken), tempfile.TemporaryDirectory() as out:
                before = {}
                for name in taken:
                    path = os.path.join(out, name)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(f"another card's {name}")
                    before[path] = (os.stat(path).st_ino, digest(path))
                written = json.loads(self.clip(0, 1, 3, out).stdout)["written"]
                self.assertEqual(sorted(written), sorted(os.path.join(out, n) for n in
                                                         self.clip_names(" (2)")))
                for path, (inode, content) in before.items():
                    self.assertEqual((os.stat(path).st_ino, digest(path)), (inode, content))
                self.assertEqual(probe(written[0])[0], [("audio", "aac"), ("video", "h264")])

    def test_links_planted_in_the_folder_are_not_written_through(self):
        with tempfile.TemporaryDirectory() as tmp:
            victim = os.path.join(tmp, "ours.txt")
            with open(victim, "w", encoding="utf-8") as f:
                f.write("a file of ours\n")
            out = foreign_folder(tmp)
            names = self.clip_names() + [self.clip_names()[0].replace("_F+", "_FR+")]
            # The temporary names an earlier version used, and a final name.
            planted = [f".{n}.part" for n in names] + names[:1]
            plant_links(out, planted, victim)
            written = json.loads(run("clip", "--side-by-side", "--out", out, self.src(0, "F"),
                                     "1", "3").stdout)["written"]
            with open(victim, encoding="utf-8") as f:
                self.assertEqual(f.read(), "a file of ours\n")
            self.assertEqual(len(written), 5)
            self.assertTrue(all(" (2)." in w for w in written), written)
            self.assertEqual(sorted(n for n in os.listdir(out) if n.startswith(".")),
                             sorted(f".{n}.part" for n in names))

    def test_a_killed_runs_temporary_is_removed_by_the_next_run_there(self):
        with tempfile.TemporaryDirectory() as out:
            def killed_part_way():
                # Killed by the kernel at its first write past 64 KiB.
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))
            proc = run("clip", "--out", out, self.src(0, "F"), "0", "4", check=False,
                       preexec_fn=killed_part_way)
            self.assertEqual(proc.returncode, -signal.SIGXFSZ)
            left = os.listdir(out)
            self.assertEqual(len(left), 1, left)
            self.assertTrue(left[0].startswith("."), left)
            # A run that may still be writing is left alone: only one not changed for a while
            # and held by no run is a leftover.
            self.clip(0, 1, 3, out)
            self.assertIn(left[0], os.listdir(out))
            backdate(os.path.join(out, left[0]))
            written = json.loads(self.clip(0, 1, 3, out).stdout)["written"]
            self.assertEqual(sorted(os.listdir(out)), sorted(
                self.clip_names() + [os.path.basename(w) for w in written]))


if __name__ == "__main__":
    unittest.main()
