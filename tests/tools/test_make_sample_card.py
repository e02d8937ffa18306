"""Tests of tools/make-sample-card.

The card is checked with tools that share nothing with the writer: ffprobe, exiftool and a
box walker written here. Each decoder below follows the camera's rules as the viewer applies
them, so the manifest is checked against the bytes, not against the writer's own arithmetic.
"""

from __future__ import annotations

import datetime as dt
import json
import math
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parents[2] / "tools" / "make-sample-card"
SECONDS = 2
WIDTH, HEIGHT = 320, 180
CARD_ARGS = ["--seconds", str(SECONDS), "--size", f"{WIDTH}x{HEIGHT}", "--recordings", "6", "--seed", "7"]
NAME = re.compile(r"^(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)(event|normal|motion|manual)_([FR])_(\d\d)\.mp4$")
FOLDER_OF_TYPE = {
    "event": "CL_BLACKBOX/MP4_EVENT",
    "normal": "CL_BLACKBOX/MP4_INFINITE",
    "motion": "CL_BLACKBOX/MP4_MOTION",
    "manual": "CL_BLACKBOX/MP4_MANUAL",
}


def write_card(root: Path, *args: str) -> dict:
    subprocess.run(
        [sys.executable, str(TOOL), str(root), "--quiet", *args],
        check=True,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    return json.loads((root / "sample-card.json").read_text())


def have(program: str) -> bool:
    return shutil.which(program) is not None


# ---- a box walker of our own -------------------------------------------------------------


class Box:
    def __init__(self, data: bytes, type_: str, at: int, header: int, size: int):
        self.data, self.type, self.at, self.header, self.size = data, type_, at, header, size

    @property
    def body(self) -> bytes:
        return self.data[self.at + self.header : self.at + self.size]

    @property
    def body_at(self) -> int:
        return self.at + self.header

    def children(self) -> list[Box]:
        return walk(self.data, self.at + self.header, self.at + self.size)

    def find(self, *path: str) -> Box | None:
        box: Box | None = self
        for t in path:
            box = next((c for c in box.children() if c.type == t), None) if box else None
        return box


def walk(data: bytes, start: int = 0, end: int | None = None) -> list[Box]:
    end = len(data) if end is None else end
    out, pos = [], start
    while pos + 8 <= end:
        size, type_ = struct.unpack_from(">I4s", data, pos)
        header = 8
        if size == 1:
            (size,) = struct.unpack_from(">Q", data, pos + 8)
            header = 16
        elif size == 0:
            size = end - pos
        if size < header:
            raise AssertionError(f"box {type_!r} at {pos} has size {size}")
        out.append(Box(data, type_.decode("latin-1"), pos, header, size))
        pos += size
    return out


def movie(path: Path) -> tuple[bytes, list[Box], Box]:
    data = path.read_bytes()
    top = walk(data)
    moov = next(b for b in top if b.type == "moov")
    return data, top, moov


def handler(trak: Box) -> str:
    return trak.find("mdia", "hdlr").body[8:12].decode("latin-1")


def tracks(moov: Box) -> dict[str, Box]:
    return {handler(t): t for t in moov.children() if t.type == "trak"}


def all_types(box: Box) -> list[str]:
    out = []
    for c in box.children():
        out.append(c.type)
        if c.type in ("moov", "trak", "mdia", "minf", "stbl", "dinf", "edts", "udta"):
            out += all_types(c)
    return out


def camera_words(trak: Box) -> tuple[int, list[int], int]:
    """The metadata track's chunk table: (entry count field, 32-bit words, box size)."""
    co64 = trak.find("mdia", "minf", "stbl", "co64")
    body = co64.body
    count = struct.unpack_from(">I", body, 4)[0]
    words = list(struct.unpack_from(f">{(len(body) - 8) // 4}I", body, 8))
    return count, words, co64.size


# ---- decoders that follow the camera's rules --------------------------------------------


def decode_a(moov: Box) -> tuple[list, list]:
    fram = moov.find("udta", "fram").body
    gxyz = moov.find("udta", "gxyz").body
    fixes, samples = [], []
    for i in range(len(fram) // 88):
        rec = fram[i * 88 : (i + 1) * 88]
        lat_v, lon_v = struct.unpack_from("<dd", rec, 0)
        (knots,) = struct.unpack_from("<d", rec, 24)
        assert rec[46:47] == b"A", rec
        d = math.trunc(lat_v / 100)
        lat = (lat_v - 100 * d) / 60 + d - 0.0001
        d = math.trunc(lon_v / 100)
        lon = (lon_v - 100 * d) / 60 + d
        fixes.append((lat, lon, knots * 1.852))
    for i in range(len(gxyz) // 48):
        samples.append(struct.unpack_from("<ddd", gxyz, i * 48))
    return fixes, samples


def nmea_degrees(text: str, hemisphere: str) -> float:
    head = 2 if hemisphere in "NS" else 3
    value = int(text[:head]) + float(text[head:]) / 60
    return -value if hemisphere in "SW" else value


def decode_b(data: bytes, words: list[int]) -> tuple[list, list]:
    fixes, samples = [], []
    for w in words:
        if data[w : w + 1] == b"M":
            samples.append(tuple(v / 32 for v in struct.unpack_from(">3b", data, w + 1)))
        elif data[w : w + 1] == b"G":
            end = data.index(b"\r\n", w)
            sentence = data[w + 1 : end].decode("ascii")
            body, checksum = sentence[1:].split("*")
            x = 0
            for ch in body.encode():
                x ^= ch
            assert sentence.startswith("$GPRMC,") and checksum == f"{x:02X}", sentence
            f = body.split(",")
            assert f[2] == "A", sentence
            fixes.append((nmea_degrees(f[3], f[4]), nmea_degrees(f[5], f[6]), float(f[7]) * 1.852))
        else:
            raise AssertionError(f"chunk at {w} starts with {data[w:w + 1]!r}")
    return fixes, samples


def dms(code: int) -> float:
    text = "%f" % (code / 1e7)  # DDD.MMSSSx
    degrees, digits = text.split(".")
    return int(degrees) + int(digits[0:2]) / 60 + (int(digits[2:5]) / 10) / 3600


def decode_c(data: bytes, words: list[int]) -> tuple[list, list]:
    fixes, samples = [], []
    for w in words:
        chunk = data[w : w + 131]
        assert chunk[121:131] == b"TALMEVISTA", chunk
        lat, lon = struct.unpack_from(">ii", chunk, 104)
        fixes.append((dms(lat), dms(lon), float(chunk[101])))
        xyz = []
        for at in (114, 116, 118):
            sign, v = chunk[at], struct.unpack_from(">b", chunk, at + 1)[0]
            if (sign == 0xFF and v >= 0) or (sign == 0x00 and v < 0):
                v = -v
            xyz.append(v / 128)
        samples.append(tuple(xyz))
    return fixes, samples


def decode_front(path: Path) -> tuple[str, list, list]:
    data, _, moov = movie(path)
    if moov.find("udta") is not None:
        return ("A", *decode_a(moov))
    _, words, _ = camera_words(tracks(moov)["meta"])
    if data[words[0] + 121 : words[0] + 131] == b"TALMEVISTA":
        return ("C", *decode_c(data, words))
    return ("B", *decode_b(data, words))


def metres(a: tuple[float, float], b: tuple[float, float]) -> float:
    dy = (b[0] - a[0]) * 111_320
    dx = (b[1] - a[1]) * 111_320 * math.cos(math.radians(a[0]))
    return math.hypot(dx, dy)


def probe(path: Path) -> tuple[dict, str]:
    proc = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,duration", "-of", "json", str(path)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    return json.loads(proc.stdout or "{}"), proc.stderr


def exif_boxes(path: Path) -> list[tuple[str, int]]:
    """(path of the box, its payload size) for every box exiftool reports, in order."""
    out = subprocess.run(["exiftool", "-v3", str(path)], stdout=subprocess.PIPE, text=True, check=True).stdout
    stack: list[str] = []
    boxes = []
    for line in out.splitlines():
        m = re.match(r"^\s*((?:\| )*)- Tag '(.{4})' \((\d+) bytes", line)
        if m:
            depth = len(m.group(1)) // 2
            del stack[depth:]
            stack.append(m.group(2))
            boxes.append(("/".join(stack), int(m.group(3))))
    return boxes


def mean_rgb(path: Path) -> tuple[int, int, int]:
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", str(path), "-ss", "0.5", "-frames:v", "1",
         "-vf", "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        stdout=subprocess.PIPE, check=True,
    ).stdout  # fmt: skip
    return tuple(raw[:3])


# ---- the tests --------------------------------------------------------------------------


@unittest.skipUnless(have("ffmpeg"), "ffmpeg is not installed")
class MixedCardTest(unittest.TestCase):
    """One small card with every layout and every special file, shared by the tests."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="sample-card-test-")
        cls.root = Path(cls.tmp.name) / "card"
        cls.manifest = write_card(cls.root, *CARD_ARGS)
        cls.recordings = cls.manifest["recordings"]
        cls.extras = {e["kind"]: e for e in cls.manifest["extras"]}
        cls.fronts = [r for r in cls.recordings] + [e["recording"] for e in cls.manifest["extras"] if e["recording"]]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def one_of_layout(self, layout: str) -> dict:
        return next(r for r in self.recordings if r["layout"] == layout and r["rear"])

    def test_card_holds_the_special_files(self):
        self.assertLessEqual(
            {"rear-without-front", "uppercase-extension", "dotted-folder", "truncated", "not-mp4", "settings"},
            set(self.extras),
        )
        for e in self.manifest["extras"]:
            self.assertTrue((self.root / e["path"]).is_file(), e["path"])

        self.assertEqual("a.MP4", Path(self.extras["uppercase-extension"]["path"]).name)
        dotted = Path(self.extras["dotted-folder"]["path"])
        self.assertIn(".", dotted.parent.name)
        for kind in ("uppercase-extension", "dotted-folder"):
            _, _, moov = movie(self.root / self.extras[kind]["path"])
            self.assertIsNotNone(tracks(moov).get("vide"), kind)

        data = (self.root / self.extras["truncated"]["path"]).read_bytes()
        top = walk(data)
        self.assertNotIn("moov", [b.type for b in top])
        mdat = next(b for b in top if b.type == "mdat")
        self.assertGreater(mdat.at + mdat.size, len(data), "mdat should run past the end of the file")

        self.assertEqual(512, (self.root / self.extras["settings"]["path"]).stat().st_size)
        not_mp4 = [e["path"] for e in self.manifest["extras"] if e["kind"] == "not-mp4"]
        self.assertTrue(not_mp4)
        self.assertFalse(any(p.lower().endswith("mp4") for p in not_mp4 + ["sample-card.json"]))
        self.assertTrue(any(p.startswith("CAM_CAPTURE/") for p in not_mp4))

        self.assertTrue(any(r["rear"] is None for r in self.recordings), "no one-channel recording")

    def test_recordings_are_named_and_filed_like_the_camera(self):
        stamps = []
        for r in self.recordings:
            front = NAME.match(Path(r["front"]).name)
            self.assertIsNotNone(front, r["front"])
            self.assertEqual(("F", r["type"], r["stamp"]), (front[3], front[2], front[1]))
            self.assertEqual(FOLDER_OF_TYPE[r["type"]], str(Path(r["front"]).parent))
            self.assertEqual(r["recordedAt"], dt.datetime.strptime(r["stamp"], "%Y-%m-%d-%H-%M-%S").isoformat())
            if r["rear"]:
                rear = NAME.match(Path(r["rear"]).name)
                self.assertEqual(("R", front[1], front[2]), (rear[3], rear[1], rear[2]))
                self.assertEqual(Path(r["front"]).parent, Path(r["rear"]).parent)
            stamps.append(r["recordedAt"])
        self.assertEqual(sorted(stamps), stamps)
        self.assertEqual(len(set(stamps)), len(stamps))
        self.assertEqual({"event", "normal", "motion", "manual"}, {r["type"] for r in self.recordings})
        self.assertEqual({"A", "B", "C"}, {r["layout"] for r in self.recordings})

        # The viewer pairs a front with a rear 0..10 s after it in the same folder: no front or
        # rear may find a partner other than the one the manifest names.
        listed = {r["front"]: r["rear"] for r in self.recordings}
        on_disk = [p.relative_to(self.root) for p in self.root.rglob("*.mp4")]
        by_folder: dict[Path, list] = {}
        for p in on_disk:
            m = NAME.match(p.name)
            if m:
                when = dt.datetime.strptime(m[1], "%Y-%m-%d-%H-%M-%S")
                by_folder.setdefault(p.parent, []).append((when, m[3], str(p)))
        for files in by_folder.values():
            for when, channel, path in files:
                if channel != "F" or path not in listed:
                    continue
                partners = [q for w, c, q in files if c == "R" and 0 <= (w - when).total_seconds() <= 10]
                self.assertEqual([listed[path]] if listed[path] else [], partners, path)
        orphan = self.extras["rear-without-front"]["path"]
        self.assertNotIn(orphan, listed.values())

    @unittest.skipUnless(have("ffprobe"), "ffprobe is not installed")
    def test_ffprobe_reads_fronts_and_rears(self):
        for layout in "ABC":
            r = self.one_of_layout(layout)
            with self.subTest(layout=layout):
                front, err = probe(self.root / r["front"])
                self.assertEqual("", err)
                codecs = {s.get("codec_name"): s for s in front["streams"]}
                self.assertIn("aac", codecs)
                self.assertEqual((WIDTH, HEIGHT), (codecs["h264"]["width"], codecs["h264"]["height"]))
                self.assertAlmostEqual(SECONDS, float(codecs["h264"]["duration"]), delta=0.15)

                rear, err = probe(self.root / r["rear"])
                self.assertEqual("", err)
                self.assertEqual(["h264"], [s["codec_name"] for s in rear["streams"]])
                self.assertEqual((WIDTH, HEIGHT), (rear["streams"][0]["width"], rear["streams"][0]["height"]))
                self.assertAlmostEqual(SECONDS, float(rear["streams"][0]["duration"]), delta=0.15)

    @unittest.skipUnless(have("exiftool"), "exiftool is not installed")
    def test_exiftool_sees_each_layouts_boxes(self):
        for layout in "ABC":
            r = self.one_of_layout(layout)
            with self.subTest(layout=layout):
                boxes = exif_boxes(self.root / r["front"])
                paths = [p for p, _ in boxes]
                sizes = dict(boxes)
                top = [p for p in paths if "/" not in p]
                self.assertEqual(1, top.count("moov"))
                self.assertEqual("moov", top[-1])
                self.assertFalse([p for p in paths if p.endswith("stco")])
                if layout == "A":
                    self.assertEqual(88 * SECONDS, sizes["moov/udta/fram"])
                    self.assertEqual(48 * SECONDS, sizes["moov/udta/gxyz"])
                    self.assertEqual(2, paths.count("moov/trak/mdia/minf/stbl/co64"))
                else:
                    self.assertFalse([p for p in paths if "udta" in p])
                    self.assertIn("moov/trak/mdia/minf/nmhd", paths)
                    self.assertEqual(3, paths.count("moov/trak/mdia/minf/stbl/co64"))
                    self.assertEqual(2, top.count("mdat"))

                rear = [p for p, _ in exif_boxes(self.root / r["rear"])]
                self.assertFalse([p for p in rear if "udta" in p or "nmhd" in p or "stco" in p])

                valid = subprocess.run(
                    ["exiftool", "-validate", "-warning", "-error", "-a", str(self.root / r["front"])],
                    stdout=subprocess.PIPE, text=True, check=True,
                ).stdout  # fmt: skip
                self.assertRegex(valid, r"Validate\s*:\s*OK")

    def test_media_tracks_use_co64_pointing_into_the_video_mdat(self):
        files = [r[k] for r in self.recordings for k in ("front", "rear") if r[k]]
        for rel in files:
            with self.subTest(file=rel):
                data, top, moov = movie(self.root / rel)
                self.assertEqual("moov", top[-1].type)
                mdat = next(b for b in top if b.type == "mdat")
                media = {h: t for h, t in tracks(moov).items() if h in ("vide", "soun")}
                self.assertEqual({"vide", "soun"} if "_F_" in rel else {"vide"}, set(media))
                for h, trak in media.items():
                    stbl = trak.find("mdia", "minf", "stbl")
                    self.assertIsNone(stbl.find("stco"))
                    body = stbl.find("co64").body
                    (count,) = struct.unpack_from(">I", body, 4)
                    self.assertEqual(8 + 8 * count, len(body))
                    offsets = struct.unpack_from(f">{count}Q", body, 8)
                    self.assertEqual(sorted(offsets), list(offsets))
                    self.assertTrue(all(mdat.body_at <= o < mdat.at + mdat.size for o in offsets), h)
                    if h == "vide":
                        # Each sample of the video is length-prefixed H.264; its first NAL fits.
                        (nal,) = struct.unpack_from(">I", data, offsets[0])
                        self.assertLess(nal, mdat.size)
                        self.assertEqual(0, data[offsets[0] + 4] & 0x80)

    def test_metadata_track_words_are_the_chunk_offsets(self):
        for r in self.fronts:
            if r["layout"] == "A":
                continue
            with self.subTest(front=r["front"], layout=r["layout"]):
                data, top, moov = movie(self.root / r["front"])
                trak = tracks(moov)["meta"]
                self.assertIsNotNone(trak.find("mdia", "minf", "nmhd"))
                count, words, size = camera_words(trak)
                self.assertEqual(16 + 4 * len(words), size)
                self.assertLessEqual(16 + 8 * count, size, "an 8-byte reader would run past the box")
                self.assertGreater(count, 0)
                second_mdat = [b for b in top if b.type == "mdat"][1]
                self.assertLess(second_mdat.at, top[-1].at)
                self.assertEqual(second_mdat.body_at, words[0])
                self.assertEqual(sorted(set(words)), words)
                self.assertTrue(all(second_mdat.body_at <= w < second_mdat.at + second_mdat.size for w in words))
                if r["layout"] == "B":
                    self.assertEqual(b"MG" * SECONDS, bytes(data[w] for w in words))
                else:
                    self.assertEqual(SECONDS, len(words))
                    self.assertTrue(all(data[w + 121 : w + 131] == b"TALMEVISTA" for w in words))

    def test_manifest_holds_what_a_decoder_reads(self):
        for r in self.fronts:
            with self.subTest(front=r["front"], layout=r["layout"]):
                layout, fixes, samples = decode_front(self.root / r["front"])
                self.assertEqual(r["layout"], layout)
                self.assertEqual(SECONDS, len(r["gps"]))
                self.assertEqual(SECONDS, len(r["gsensor"]))
                self.assertEqual(len(fixes), len(r["gps"]))
                self.assertEqual(len(samples), len(r["gsensor"]))
                for got, want in zip(fixes, r["gps"]):
                    self.assertAlmostEqual(want["latitude"], got[0], delta=1e-9)
                    self.assertAlmostEqual(want["longitude"], got[1], delta=1e-9)
                    self.assertAlmostEqual(want["speedKmh"], got[2], delta=1e-9)
                for got, want in zip(samples, r["gsensor"]):
                    self.assertEqual(got, (want["x"], want["y"], want["z"]))

    def test_drive_is_plausible(self):
        starts = set()
        for r in self.fronts:
            with self.subTest(front=r["front"]):
                fixes = [(f["latitude"], f["longitude"]) for f in r["gps"]]
                kmh = [f["speedKmh"] for f in r["gps"]]
                starts.add(fixes[0])
                for lat, lon in fixes:
                    self.assertLess(abs(lat - 37.5665), 0.3)
                    self.assertLess(abs(lon - 126.9780), 0.3)
                self.assertTrue(all(29 <= v <= 61 for v in kmh), kmh)
                for i in range(len(fixes) - 1):
                    # One fix a second: the gap between fixes is the distance driven in it.
                    self.assertAlmostEqual(kmh[i] / 3.6, metres(fixes[i], fixes[i + 1]), delta=6)
                g = r["gsensor"]
                self.assertTrue(all(0.9 <= s["z"] <= 1.1 for s in g), g)
                self.assertLess(min(s["y"] for s in g), -0.4, "no braking")
                self.assertTrue(all(abs(s["x"]) < 0.5 for s in g), g)
        self.assertEqual(len(self.fronts), len(starts), "two recordings start at the same place")

    def test_front_is_bright_and_rear_is_dark(self):
        r = self.one_of_layout("B")
        front = mean_rgb(self.root / r["front"])
        rear = mean_rgb(self.root / r["rear"])
        self.assertGreater(sum(front) / 3, 90, front)
        self.assertLess(sum(rear) / 3, 70, rear)

    def test_same_seed_gives_the_same_bytes_and_another_seed_another_drive(self):
        with tempfile.TemporaryDirectory() as tmp:
            again = Path(tmp) / "again"
            write_card(again, *CARD_ARGS)
            mine = sorted(p.relative_to(self.root) for p in self.root.rglob("*") if p.is_file())
            theirs = sorted(p.relative_to(again) for p in again.rglob("*") if p.is_file())
            self.assertEqual(mine, theirs)
            for rel in mine:
                self.assertEqual((self.root / rel).read_bytes(), (again / rel).read_bytes(), str(rel))

            other = write_card(Path(tmp) / "other", *CARD_ARGS[:-1], "8")
            self.assertNotEqual(self.recordings[0]["gps"], other["recordings"][0]["gps"])


@unittest.skipUnless(have("ffmpeg"), "ffmpeg is not installed")
class OptionsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="sample-card-test-")
        self.addCleanup(self.tmp.cleanup)
        self.root = Path(self.tmp.name) / "card"

    def test_plain_one_folder_card_has_only_pairs_in_one_layout(self):
        manifest = write_card(
            self.root, "--plain", "--one-folder", "--layout", "C", "--recordings", "3", "--seconds", "2", "--size", "160x90"
        )
        files = sorted(p.name for p in self.root.iterdir())
        pairs = [(r["front"], r["rear"]) for r in manifest["recordings"]]
        self.assertEqual(3, len(pairs))
        self.assertEqual(sorted([f for pair in pairs for f in pair] + ["sample-card.json"]), files)
        self.assertEqual([], manifest["extras"])
        self.assertEqual({"C"}, {r["layout"] for r in manifest["recordings"]})
        self.assertEqual(["C"] * 3, [decode_front(self.root / f)[0] for f, _ in pairs])

    def test_power_cut_recordings_stop_where_the_manifest_says(self):
        manifest = write_card(
            self.root, "--plain", "--one-folder", "--power-cut", "--layout", "B", "--recordings", "1",
            "--seconds", "2", "--size", "160x90", "--fps", "10",
        )
        cuts = {(e["kind"], e["channel"]): e for e in manifest["extras"]}
        self.assertEqual(
            set(cuts),
            {(k, c) for k in ("power-cut-no-header", "power-cut-mid-frame") for c in ("front", "rear")},
        )
        for (kind, channel), e in cuts.items():
            with self.subTest(kind=kind, channel=channel):
                data = (self.root / e["path"]).read_bytes()
                self.assertEqual(e["cutAt"], len(data))
                top = walk(data)
                self.assertNotIn("moov", [b.type for b in top])
                media = next(b for b in top if b.type == "mdat")
                if kind == "power-cut-no-header":
                    # The media data is whole: only the movie header is missing.
                    self.assertLessEqual(media.at + media.size, len(data))
                    self.assertEqual(e["wholeFrames"], e["frames"])
                else:
                    self.assertGreater(media.at + media.size, len(data))
                    self.assertLess(e["wholeFrames"], e["frames"])
        # Both channels of a pair stop at different points.
        self.assertNotEqual(
            cuts["power-cut-mid-frame", "front"]["wholeFrames"], cuts["power-cut-mid-frame", "rear"]["wholeFrames"]
        )
        # The front's metadata track (layout B) follows the whole media data.
        front = walk((self.root / cuts["power-cut-no-header", "front"]["path"]).read_bytes())
        self.assertEqual(2, [b.type for b in front].count("mdat"))

    def test_trip_recordings_follow_each_other_without_a_gap(self):
        manifest = write_card(self.root, "--plain", "--trip", "--recordings", "3", "--seconds", "6", "--size", "160x90")
        starts = [dt.datetime.fromisoformat(r["recordedAt"]) for r in manifest["recordings"]]
        self.assertTrue(manifest["trip"])
        self.assertEqual([6, 6], [(b - a).total_seconds() for a, b in zip(starts, starts[1:])])
        # Each front file's video lasts until the next one starts.
        for r in manifest["recordings"]:
            streams = probe(self.root / r["front"])[0].get("streams", [])
            video = [float(x["duration"]) for x in streams if x.get("codec_name") == "h264"]
            self.assertEqual(1, len(video))
            self.assertAlmostEqual(6, video[0], delta=0.2)

    def test_a_smaller_card_replaces_the_files_of_the_last_one(self):
        write_card(self.root, "--recordings", "4", "--seconds", "2", "--size", "160x90")
        (self.root / "mine.txt").write_text("not the tool's")
        manifest = write_card(self.root, "--plain", "--recordings", "1", "--seconds", "2", "--size", "160x90")
        mp4 = sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*") if p.is_file())
        r = manifest["recordings"][0]
        self.assertEqual(sorted([r["front"], r["rear"], "mine.txt", "sample-card.json"]), mp4)

    def test_bad_arguments_are_refused_before_anything_is_written(self):
        for args in (["--size", "321x180"], ["--size", "big"], ["--layout", "D"], ["--seconds", "1"], ["--recordings", "0"],
                     ["--trip", "--one-folder", "--recordings", "2", "--seconds", "5"]):
            with self.subTest(args=args):
                proc = subprocess.run(
                    [sys.executable, str(TOOL), str(self.root), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE
                )
                self.assertEqual(2, proc.returncode)
                self.assertFalse(self.root.exists())


if __name__ == "__main__":
    unittest.main()
