"""velorina-inspect snapshot seen from outside: each channel's picture is the frame the ffmpeg
program decodes at that time (not the nearest key frame), at the recording's size, and the
moment written beside it is what "velorina-inspect at" says of that play position."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

INSPECT = os.environ.get("VELORINA_INSPECT", "velorina-inspect")
TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-sample-card")
FPS = 10


def run(*args):
    proc = subprocess.run([INSPECT, "--lang", "en", *args], capture_output=True, text=True,
                          timeout=60)
    if proc.returncode != 0:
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
                                 ("2.9", "+00m02.900s", 29), ("3.99", "+00m03.990s", 39)]:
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


if __name__ == "__main__":
    unittest.main()
