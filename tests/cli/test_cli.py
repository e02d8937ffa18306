"""velorina-inspect seen from outside: the catalogue and metadata of a real sample card
must match what the card writer put in (sample-card.json)."""
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

INSPECT = os.environ.get("VELORINA_INSPECT", "velorina-inspect")
CARD = os.path.join(os.environ.get("VELORINA_TEST_CARDS", ""), "mixed")


def readings(rec):
    """The G-sensor readings of a manifest recording in the order the camera took them: two a
    second in layout B (the second half a second after the first), one in the others."""
    out = []
    for g in rec["gsensor"]:
        out.append([g["x"], g["y"], g["z"]])
        if g["halfSecond"] is not None:
            out.append([g["halfSecond"][k] for k in ("x", "y", "z")])
    return out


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
        # The card's file cut by a power loss is listed as unfinished, with the reason.
        truncated = next(self.path(e["path"]) for e in self.manifest["extras"]
                         if e["kind"] == "truncated")
        unfinished = [r for r in out["recordings"] if r["unfinished"]]
        self.assertEqual([r["filePath"] for r in unfinished], [truncated])
        self.assertEqual(unfinished[0]["unfinished"],
                         f"no movie header; media data cut at byte {os.path.getsize(truncated)}")
        self.assertTrue(unfinished[0]["typeText"].endswith(" (unfinished)"))
        listed = [r["filePath"] for r in out["recordings"] if not r["unfinished"]]
        expected = sorted((self.path(r["front"]) for r in self.recordings),
                          key=lambda p: os.path.basename(p)[:19])
        self.assertEqual(listed, expected)
        self.assertEqual([r["listNumber"] for r in out["recordings"]],
                         list(range(1, len(listed) + 2)))
        by_path = {self.path(r["front"]): r for r in self.recordings}
        types = {"event": (1, "Event"), "normal": (2, "Always"), "motion": (3, "Parking")}
        for r in (r for r in out["recordings"] if not r["unfinished"]):
            want = by_path[r["filePath"]]
            self.assertEqual(r["recordedAt"], want["recordedAt"])
            if want["type"] in types:
                self.assertEqual((r["type"], r["typeText"]), types[want["type"]])

    def test_explicit_other_file_gives_the_message_in_both_languages(self):
        jpeg = next(self.path(e["path"]) for e in self.manifest["extras"]
                    if e["path"].endswith(".jpg"))
        out = json.loads(run("scan", CARD, jpeg).stdout)
        self.assertEqual(out["message"], {"row": 298, "text": "No Read MP4 File"})
        self.assertEqual(len(out["recordings"]), len(self.recordings) + 1)  # + the cut file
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
                speeds = [g["speedKmh"] for g in rec["gps"]]
                self.assertEqual(len(info["speedsKmh"]), len(speeds))
                for got, want in zip(info["speedsKmh"], speeds):
                    self.assertAlmostEqual(got, want, places=6)
                samples = readings(rec)
                if rec["layout"] == "B":
                    self.assertEqual(len(samples), 2 * rec["seconds"])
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
        # Speed in m/s in Garmin's track point extension, after the time as GPX orders it.
        tpx = "{http://www.garmin.com/xmlschemas/TrackPointExtension/v2}"
        speed = points[0].find(f"g:extensions/{tpx}TrackPointExtension/{tpx}speed", ns)
        self.assertAlmostEqual(float(speed.text), rec["gps"][0]["speedKmh"] / 3.6, places=3)
        self.assertEqual([c.tag.split("}")[1] for c in points[0]], ["time", "extensions"])
        self.assertAlmostEqual(at["speedKmh"], rec["gps"][0]["speedKmh"], places=6)

        lines = run("csv", front).stdout.splitlines()
        self.assertEqual(lines[0], "utc,time_s,x_g,y_g,z_g")
        self.assertEqual(len(lines), 1 + len(rec["gsensor"]))

    def test_a_braking_is_one_instant_in_the_track_the_samples_and_at(self):
        """The camera records a braking in one second: the speed drops in that second's fix and
        the G-sensor jolts in that second's reading. The GPX point and the CSV row of that
        second carry the same time, and a position inside the second gives both."""
        ns = {"g": "http://www.topografix.com/GPX/1/1"}
        for rec in self.recordings:
            with self.subTest(front=rec["front"], layout=rec["layout"]):
                front = self.path(rec["front"])
                second = min(range(len(rec["gsensor"])), key=lambda i: rec["gsensor"][i]["y"])
                jolt = rec["gsensor"][second]
                self.assertLess(jolt["y"], -0.4)
                self.assertLess(rec["gps"][second]["speedKmh"], rec["gps"][second - 1]["speedKmh"])

                points = ET.fromstring(run("gpx", front).stdout).findall(".//g:trkpt", ns)
                self.assertEqual(len(points), len(rec["gps"]))
                fix_time = points[second].find("g:time", ns).text
                rows = [r.split(",") for r in run("csv", front).stdout.splitlines()[1:]]
                per_second = len(readings(rec)) // len(rec["gsensor"])
                row = rows[second * per_second]
                self.assertAlmostEqual(float(row[3]), jolt["y"], places=6)
                self.assertEqual(row[0], fix_time)
                self.assertEqual(float(row[1]), second)

                at = json.loads(run("at", front, repr((second + 0.25) / rec["seconds"])).stdout)
                for got, want in zip(at["gsensorSample"], (jolt["x"], jolt["y"], jolt["z"])):
                    self.assertAlmostEqual(got, want, places=6)
                self.assertAlmostEqual(at["gpsFix"][0], rec["gps"][second]["latitude"], places=6)
                self.assertAlmostEqual(at["speedKmh"], rec["gps"][second]["speedKmh"], places=6)

    def test_gpx_times_are_the_same_on_every_pc(self):
        """RMC fixes carry their UTC time: the track is the same in every time zone. Without
        it the camera clock is read in the system's zone, or at --camera-utc-offset."""
        ns = {"g": "http://www.topografix.com/GPX/1/1"}

        def gpx_times(path, tz, *options):
            env = dict(os.environ, TZ=tz)
            proc = subprocess.run([INSPECT, *options, "gpx", path], capture_output=True,
                                  text=True, timeout=60, env=env, check=True)
            return [p.find("g:time", ns).text
                    for p in ET.fromstring(proc.stdout).findall(".//g:trkpt", ns)]

        with_utc = next(r for r in self.recordings if r["layout"] == "B")
        path = self.path(with_utc["front"])
        want = [f["utc"].replace("Z", ".000Z") for f in with_utc["gps"]]
        for tz in ("UTC", "Asia/Seoul", "America/New_York"):
            self.assertEqual(gpx_times(path, tz), want, tz)
        # The G-sensor CSV runs on the same clock, its units in the header.
        env = dict(os.environ, TZ="America/New_York")
        lines = subprocess.run([INSPECT, "csv", path], capture_output=True, text=True,
                               timeout=60, env=env, check=True).stdout.splitlines()
        self.assertEqual(lines[0], "utc,time_s,x_g,y_g,z_g")
        self.assertTrue(lines[1].startswith(with_utc["gps"][0]["utc"][:11]), lines[1])

        no_utc = next(r for r in self.recordings if r["layout"] == "A")
        path = self.path(no_utc["front"])
        seoul = gpx_times(path, "Asia/Seoul")
        self.assertEqual(gpx_times(path, "America/New_York", "--camera-utc-offset", "+09:00"),
                         seoul)
        self.assertNotEqual(gpx_times(path, "America/New_York"), seoul)
        bad = subprocess.run([INSPECT, "--camera-utc-offset", "9 hours", "gpx", path],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(bad.returncode, 2)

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
        self.assertIn("rear-channel", errors[1])
        self.assertIn("not an MP4", errors[2])
        self.assertEqual([i["filePath"] for i in json.loads(proc.stdout)], [good])
        self.assertNotEqual(run("frobnicate", check=False).returncode, 0)

    def test_each_wrong_argument_is_named_with_what_is_wrong(self):
        good = self.path(self.recordings[0]["front"])
        # A position is a number from 0 to 1: anything else is a usage error, not clamped.
        for position in ("half", "nan", "inf", "-0.1", "1.5", "1e9"):
            proc = run("at", good, "--", position, check=False)  # "--": "-0.1" is no option
            self.assertEqual(proc.returncode, 2, position)
            self.assertEqual(proc.stdout, "", position)
            self.assertIn("not a position", proc.stderr, position)
        for position in ("0", "1", "0.5"):
            self.assertEqual(run("at", good, position, check=False).returncode, 0, position)
        with tempfile.TemporaryDirectory() as tmp:
            empty = os.path.join(tmp, "2014-03-21-18-05-09event_F_01.mp4")
            unnamed = os.path.join(tmp, "clip.mp4")
            for name in (empty, unnamed):
                open(name, "wb").close()
            proc = run("info", empty, unnamed, check=False)
            self.assertEqual(proc.returncode, 1)
            errors = proc.stderr.splitlines()
            self.assertIn("an empty file", errors[0])
            self.assertIn("channel letter F", errors[1])
            # A path that is not there: named on stderr, exit 1, the others still listed.
            proc = run("scan", os.path.join(tmp, "gone"), CARD, check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("gone: no such file or folder", proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["recordings"],
                         json.loads(run("scan", CARD).stdout)["recordings"])

    def test_options_anywhere_help_version_and_usage_errors(self):
        front = self.path(self.recordings[0]["front"])
        after = subprocess.run([INSPECT, "scan", "--lang", "ko", CARD], capture_output=True,
                               text=True, timeout=60)
        before = subprocess.run([INSPECT, "--lang", "ko", "scan", CARD], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual((after.returncode, after.stdout), (0, before.stdout))
        self.assertIn("이벤트", after.stdout)
        for args in (["--help"], ["info", front, "--help"]):
            proc = subprocess.run([INSPECT, *args], capture_output=True, text=True, timeout=60)
            self.assertEqual(proc.returncode, 0, args)
            self.assertIn("scan PATH...", proc.stdout)
        proc = subprocess.run([INSPECT, "--version"], capture_output=True, text=True, timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertRegex(proc.stdout, r"^velorina-inspect \d+\.\d+")
        for args in (["--frobnicate", "scan", CARD], ["scan", CARD, "--lang"],
                     ["--lang", "fr", "scan"], ["at", front], ["gpx"], ["frobnicate"], []):
            proc = subprocess.run([INSPECT, *args], capture_output=True, text=True, timeout=60)
            self.assertEqual(proc.returncode, 2, args)
            self.assertEqual(len(proc.stderr.splitlines()), 1, (args, proc.stderr))
            self.assertEqual(proc.stdout, "", args)

    def test_an_error_about_a_file_stays_on_one_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            name = os.path.join(tmp, "2014-03-21-18-05-09event_F_01\nforged: line.mp4")
            proc = run("info", name, check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
        self.assertIn("\\n", proc.stderr)


class NamesThatAreNotUtf8(unittest.TestCase):
    """A card in a folder named by another system (Latin-1 "caf\xe9"): scanned from the folder
    and from its parent, and read by the name's bytes."""

    def test_scan_and_info_keep_the_bytes(self):
        with open(os.path.join(CARD, "sample-card.json"), encoding="utf-8") as f:
            recording = json.load(f)["recordings"][0]
        with tempfile.TemporaryDirectory() as tmp:
            parent = os.fsencode(tmp)
            folder = os.path.join(parent, b"caf\xe9")
            os.mkdir(folder)
            front = os.path.join(folder, os.fsencode(os.path.basename(recording["front"])))
            shutil.copy(os.path.join(os.fsencode(CARD), os.fsencode(recording["front"])), front)
            for where in (parent, folder):
                proc = subprocess.run([os.fsencode(INSPECT), b"scan", where],
                                      capture_output=True, timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                listed = json.loads(proc.stdout)["recordings"]
                self.assertEqual(len(listed), 1, where)
                self.assertIn("/caf%E9/", listed[0]["url"])
            proc = subprocess.run([os.fsencode(INSPECT), b"info", front], capture_output=True,
                                  timeout=60)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(json.loads(proc.stdout)[0]["durationSeconds"],
                             recording["seconds"])


# ---- hostile files ------------------------------------------------------------------------


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def mvhd(time_scale: int, duration: int) -> bytes:
    return box(b"mvhd", bytes(12) + struct.pack(">II", time_scale, duration) + bytes(80))


def video_trak() -> bytes:
    tkhd = box(b"tkhd", bytes(76) + struct.pack(">HHHH", 64, 0, 64, 0))
    co64 = box(b"co64", struct.pack(">II", 0, 1) + struct.pack(">Q", 40))
    return box(b"trak", tkhd + box(b"mdia", box(b"minf", box(b"vmhd", bytes(12)) +
                                                 box(b"stbl", co64))))


def fram(lat: float, lon: float, knots: float) -> bytes:
    return struct.pack("<dd", lat, lon) + bytes(8) + struct.pack("<d", knots) + bytes(14) + b"A" + bytes(41)


class HostileFiles(unittest.TestCase):
    NAME = "2014-03-21-18-05-09event_F_01.mp4"

    def write(self, tmp, payload: bytes, moov: bytes) -> str:
        path = os.path.join(tmp, self.NAME)
        with open(path, "wb") as f:
            f.write(box(b"ftyp", b"isom" + bytes(8)) + box(b"mdat", payload) + box(b"moov", moov))
        return path

    def test_crafted_movie_header_is_answered(self):
        # Signed division of these raised SIGFPE (exit 136).
        with tempfile.TemporaryDirectory() as tmp:
            path = self.write(tmp, b"v" * 8, mvhd(0xFFFFFFFF, 0x80000000) + video_trak())
            info = json.loads(run("info", path).stdout)[0]
        self.assertEqual(info["durationSeconds"], 0)

    def test_huge_chunk_table_is_bounded_and_gpx_times_never_run_backwards(self):
        # Four and a half million chunk words, every one pointing at the same RMC chunk, in a
        # recording that says it lasts 68 years: the tables stop at the cap and each point's
        # time follows the one before.
        sentence = b"G$GPRMC,100529.00,A,3733.50066,S,12700.14349,W,021.3,059.6,210314,,,A*50"
        words = 4_500_000
        table = struct.pack(">II", 0, words) + struct.pack(">I", 28) * words
        meta = box(b"trak", box(b"mdia", box(b"minf", box(b"nmhd", bytes(4)) +
                                              box(b"stbl", box(b"co64", table)))))
        with tempfile.TemporaryDirectory() as tmp:
            path = self.write(tmp, sentence, mvhd(1, 0x7FFFFFFF) + video_trak() + meta)
            info = json.loads(run("info", path).stdout)[0]
            gpx = ET.fromstring(run("gpx", path).stdout)
        self.assertEqual(len(info["gpsFixes"]), 32768)
        self.assertLess(info["gpsFixes"][0][0], 0)  # south
        self.assertLess(info["gpsFixes"][0][1], 0)  # west
        ns = {"g": "http://www.topografix.com/GPX/1/1"}
        times = [p.find("g:time", ns).text for p in gpx.findall(".//g:trkpt", ns)]
        self.assertEqual(len(times), 32768)
        self.assertEqual(times, sorted(times))

    def test_values_that_are_no_numbers_never_reach_gpx_or_json(self):
        records = fram(math.nan, 12701.2, 5) + fram(3733.5, math.inf, 5) + fram(3733.5, 12701.2, math.nan)
        udta = box(b"udta", box(b"fram", records))
        with tempfile.TemporaryDirectory() as tmp:
            path = self.write(tmp, b"v" * 8, mvhd(1000, 3000) + video_trak() + udta)
            info_text = run("info", path).stdout
            gpx_text = run("gpx", path).stdout
        info = json.loads(info_text)[0]
        self.assertEqual(info["gpsFixes"][0], [0, 0])
        self.assertEqual(info["speedsKmh"][2], None)  # unknown, said so
        self.assertNotIn("nan", gpx_text.lower())
        self.assertNotIn("inf", gpx_text.lower())
        points = ET.fromstring(gpx_text).findall(".//{http://www.topografix.com/GPX/1/1}trkpt")
        self.assertEqual(len(points), 1)


if __name__ == "__main__":
    unittest.main()
