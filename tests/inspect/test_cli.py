"""velorina-inspect seen from outside: the catalogue and metadata of a real sample card
must match what the card writer put in (sample-card.json)."""
import json
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

INSPECT = os.environ.get("VELORINA_INSPECT", "velorina-inspect")
CARD = os.path.join(os.environ.get("VELORINA_TEST_CARDS", ""), "mixed")


def run(*args, check=True):
    proc = subprocess.run([INSPECT, "--lang", "en", *args], capture_output=True, text=True,
                          timeout=60)
    if check and proc.returncode != 0:
        raise AssertionError(f"{args}: exit {proc.returncode}: {proc.stderr}")
    return proc


class InspectOnSampleCard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(CARD, "sample-card.json"), encoding="utf-8") as f:
            cls.manifest = json.load(f)
        cls.recordings = cls.manifest["recordings"]

    def path(self, relative):
        return os.path.join(CARD, relative)

    def test_scan_lists_every_front_file_oldest_first(self):
        out = json.loads(run("scan", CARD).stdout)
        # Only "mp4" names are collected from folders: the card's JPEG is not a candidate.
        self.assertIsNone(out["message"])
        listed = [r["filePath"] for r in out["recordings"]]
        expected = sorted((self.path(r["front"]) for r in self.recordings),
                          key=lambda p: os.path.basename(p)[:19])
        self.assertEqual(listed, expected)
        self.assertEqual([r["listNumber"] for r in out["recordings"]],
                         list(range(1, len(listed) + 1)))
        by_path = {self.path(r["front"]): r for r in self.recordings}
        types = {"event": (1, "Event"), "normal": (2, "Always"), "motion": (3, "Parking")}
        for r in out["recordings"]:
            want = by_path[r["filePath"]]
            self.assertEqual(r["recordedAt"], want["recordedAt"])
            if want["type"] in types:
                self.assertEqual((r["type"], r["typeText"]), types[want["type"]])

    def test_explicit_other_file_gives_the_message_in_both_languages(self):
        jpeg = next(self.path(e["path"]) for e in self.manifest["extras"]
                    if e["path"].endswith(".jpg"))
        out = json.loads(run("scan", CARD, jpeg).stdout)
        self.assertEqual(out["message"], {"row": 298, "text": "No Read MP4 File"})
        self.assertEqual(len(out["recordings"]), len(self.recordings))
        out = json.loads(subprocess.run([INSPECT, "--lang", "ko", "scan", CARD, jpeg],
                                        capture_output=True, text=True, check=True).stdout)
        self.assertEqual(out["message"]["text"], "파일을 읽을 수 없습니다.")
        self.assertIn("이벤트", {r["typeText"] for r in out["recordings"]})

    def test_info_round_trips_every_layout(self):
        seen_layouts = set()
        for rec in self.recordings:
            with self.subTest(front=rec["front"], layout=rec["layout"]):
                info = json.loads(run("info", self.path(rec["front"])).stdout)[0]
                seen_layouts.add(rec["layout"])
                self.assertTrue(info["metadataLoaded"])
                self.assertTrue(info["result"])
                self.assertEqual(info["durationSeconds"], rec["seconds"])
                self.assertEqual((info["pictureWidth"], info["pictureHeight"]),
                                 (rec["width"], rec["height"]))
                self.assertEqual(info["channelCount"], 2 if rec["rear"] else 1)
                self.assertEqual(info["secondChannelPath"],
                                 self.path(rec["rear"]) if rec["rear"] else "")
                self.assertGreater(info["videoChunkCount"], 0)
                fixes = [[g["latitude"], g["longitude"]] for g in rec["gps"]]
                samples = [[g["x"], g["y"], g["z"]] for g in rec["gsensor"]]
                self.assertEqual(len(info["gpsFixes"]), len(fixes))
                self.assertEqual(len(info["gsensorSamples"]), len(samples))
                for got, want in zip(info["gpsFixes"] + info["gsensorSamples"],
                                     fixes + samples):
                    for a, b in zip(got, want):
                        self.assertAlmostEqual(a, b, places=6)
                self.assertAlmostEqual(info["sampleTimes"][-1], rec["seconds"])
        self.assertEqual(seen_layouts, {"A", "B", "C"})

    def test_position_lookups_gpx_and_csv(self):
        rec = self.recordings[0]
        front = self.path(rec["front"])
        at = json.loads(run("at", front, "0").stdout)
        self.assertEqual(at["position"], 0)
        self.assertAlmostEqual(at["gpsFix"][0], rec["gps"][0]["latitude"], places=6)
        first = rec["gsensor"][0]
        self.assertAlmostEqual(at["gsensorSample"][1], first["y"], places=6)
        end = json.loads(run("at", front, "1").stdout)
        self.assertAlmostEqual(end["gpsFix"][1], rec["gps"][-1]["longitude"], places=6)

        gpx = ET.fromstring(run("gpx", front).stdout)
        ns = {"g": "http://www.topografix.com/GPX/1/1"}
        points = gpx.findall(".//g:trkpt", ns)
        self.assertEqual(len(points), len(rec["gps"]))
        self.assertAlmostEqual(float(points[0].get("lat")), rec["gps"][0]["latitude"], places=6)
        self.assertTrue(points[0].find("g:time", ns).text.endswith("Z"))

        lines = run("csv", front).stdout.splitlines()
        self.assertEqual(lines[0], "time,x,y,z")
        self.assertEqual(len(lines), 1 + len(rec["gsensor"]))

    def test_bad_arguments_fail_clearly_but_the_rest_is_printed(self):
        rear = next(r["rear"] for r in self.recordings if r["rear"])
        good = self.path(self.recordings[0]["front"])
        with tempfile.TemporaryDirectory() as tmp:
            not_movie = os.path.join(tmp, "2014-03-21-18-05-09event_F_01.mp4")
            with open(not_movie, "wb") as f:
                f.write(b"\0" * 100)
            proc = run("info", os.path.join(tmp, "missing_F_1.mp4"), self.path(rear), not_movie,
                       good, check=False)
        self.assertNotEqual(proc.returncode, 0)
        errors = proc.stderr.strip().splitlines()
        self.assertEqual(len(errors), 3, proc.stderr)
        self.assertIn("no such file", errors[0])
        self.assertIn("front-channel", errors[1])
        self.assertIn("not an MP4", errors[2])
        self.assertEqual([i["filePath"] for i in json.loads(proc.stdout)], [good])
        self.assertNotEqual(run("at", good, "half", check=False).returncode, 0)
        self.assertNotEqual(run("frobnicate", check=False).returncode, 0)


if __name__ == "__main__":
    unittest.main()
