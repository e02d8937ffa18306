"""Lay out a camera SD card: folders, file names, special cases and the manifest."""

from __future__ import annotations

import argparse
import datetime as dt
import json
import random
import re
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

from . import layouts, media
from .drive import Drive

MANIFEST_NAME = "sample-card.json"
FIRST_RECORDING = dt.datetime(2014, 3, 21, 18, 5, 9)
FOLDER_OF_TYPE = {
    "event": "CL_BLACKBOX/MP4_EVENT",
    "normal": "CL_BLACKBOX/MP4_INFINITE",
    "motion": "CL_BLACKBOX/MP4_MOTION",
    "manual": "CL_BLACKBOX/MP4_MANUAL",
}
# Most of a card is loop recording; the rest comes in between.
TYPE_CYCLE = ("normal", "event", "normal", "motion", "normal", "manual")
CAPTURE_FOLDER = "CAM_CAPTURE"
SETTING_FOLDER = "setting"
BACKUP_FOLDER = "DCIM.BAK"
MIN_SPACING_S = 20  # > the viewer's 10 s front/rear window, so partners never get mixed up
SETUP_CFG_SIZE = 512

HELP = """\
Write a sample camera SD card into DIR.

Front files show ffmpeg's "testsrc2" pattern (bright colour bars, moving; mean RGB about
120,120,120) and carry a 1 kHz AAC tone and the camera's record of the drive. Rear files show
"rgbtestsrc" scrolling (dark red/green/blue ramps; mean RGB about 30,56,30) and have no sound.
A list of everything written, with the GPS fixes and G-sensor samples the viewer should decode,
goes to DIR/%s.
""" % MANIFEST_NAME


def parse_args(argv: list[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(
        prog="make-sample-card", description=HELP, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    p.add_argument("dir", metavar="DIR", type=Path, help="card root (created if missing)")
    p.add_argument("--recordings", type=int, default=12, metavar="N", help="regular recordings (default 12)")
    p.add_argument("--seconds", type=int, default=3, metavar="N", help="length of every recording, at least 2 (default 3)")
    p.add_argument("--size", default="640x360", metavar="WxH", help="video size, even numbers (default 640x360)")
    p.add_argument("--fps", type=int, default=10, help="frame rate (default 10)")
    p.add_argument(
        "--layout",
        choices=("A", "B", "C", "mix"),
        default="mix",
        help="how the front file records the drive: A (udta fram/gxyz), B (metadata track, 'M'/'G' "
        "chunks), C (metadata track, TALMEVISTA chunks); mix cycles A, B, C (default)",
    )
    p.add_argument("--seed", type=int, default=1, help="same seed, same bytes (default 1)")
    p.add_argument("--plain", action="store_true", help="only valid two-channel recordings (benchmarks)")
    p.add_argument("--one-folder", action="store_true", help="put everything straight into DIR")
    p.add_argument(
        "--trip",
        action="store_true",
        help="one drive: each recording starts where the one before ends, so they form one trip "
        "(files of one folder must still start more than 10 s apart, or rear files get mixed up)",
    )
    p.add_argument(
        "--power-cut",
        action="store_true",
        help="also write recordings the camera never finished (power lost while recording): "
        "one pair without its movie header, one pair with both channels cut inside a video "
        "frame at different points",
    )
    p.add_argument("--quiet", action="store_true", help="print nothing on success")
    args = p.parse_args(argv)
    m = re.fullmatch(r"(\d+)x(\d+)", args.size)
    if not m or int(m.group(1)) < 16 or int(m.group(2)) < 16 or int(m.group(1)) % 2 or int(m.group(2)) % 2:
        p.error("--size must be WxH with even numbers of at least 16, e.g. 640x360")
    args.width, args.height = int(m.group(1)), int(m.group(2))
    if args.seconds < 2:
        # One second of layout C is one 32-bit word, which leaves no whole 8-byte entry in its
        # co64 box; ffmpeg then rejects the track. Cameras never write such short files anyway.
        p.error("--seconds must be at least 2")
    if args.recordings < 1:
        p.error("--recordings must be at least 1")
    if args.trip:
        # The viewer pairs a rear file with a front file up to 10 s older in the same folder.
        apart = args.seconds if args.one_folder else 2 * args.seconds
        shared = args.recordings > 1 if args.one_folder else args.recordings > 2
        if shared and apart <= 10:
            p.error("--trip: recordings of one folder would start %d s apart; they must be more "
                    "than 10 s apart (more --seconds, fewer --recordings)" % apart)
    if not 1 <= args.fps <= 60:
        p.error("--fps must be between 1 and 60")
    return args


def stamp(t: dt.datetime) -> str:
    return t.strftime("%Y-%m-%d-%H-%M-%S")


def camera_name(t: dt.datetime, type_: str, channel: str) -> str:
    return f"{stamp(t)}{type_}_{channel}_01.mp4"


@dataclass
class Plan:
    """One camera recording to write."""

    type: str
    at: dt.datetime
    folder: str
    layout: str
    rear: bool = True
    name: str | None = None  # a different front file name (a.MP4)


class CardWriter:
    def __init__(self, args: argparse.Namespace, workdir: Path):
        self.args = args
        self.root: Path = args.dir
        self.workdir = workdir
        self.rng = random.Random(f"card:{args.seed}")
        self.drive = Drive(args.seed)
        self.bases: dict[str, media.Base] = {}
        self.clock = FIRST_RECORDING
        self.drive_clock = FIRST_RECORDING  # where the drive has got to
        self.layout_turn = 0
        self.files = 0
        self.bytes = 0

    # -- plumbing --

    def base(self, channel: str) -> media.Base:
        if channel not in self.bases:
            a = self.args
            out = self.workdir / f"{channel}-{a.seconds}s-{a.width}x{a.height}-{a.fps}fps.mp4"
            media.run(media.ffmpeg_command(channel, a.seconds, a.width, a.height, a.fps, out))
            self.bases[channel] = media.Base.from_file(out)
        return self.bases[channel]

    def folder(self, name: str) -> str:
        return "" if self.args.one_folder else name

    def rel(self, folder: str, name: str) -> str:
        return f"{folder}/{name}" if folder else name

    def write(self, rel: str, pieces: list[bytes], at: dt.datetime | None) -> None:
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        self.bytes += media.write_file(path, pieces, time.mktime(at.timetuple()) if at else None)
        self.files += 1

    def next_time(self) -> dt.datetime:
        """Recordings follow each other; the drive goes on between them."""
        at = self.clock
        if self.args.trip:
            self.clock = at + dt.timedelta(seconds=self.args.seconds)
            return at
        gap = self.rng.choice((0, 0, 0, 0, 15, 40, 120, 600, 3600))
        self.clock = at + dt.timedelta(seconds=max(self.args.seconds, MIN_SPACING_S) + gap)
        return at

    def next_layout(self) -> str:
        if self.args.layout != "mix":
            return self.args.layout
        layout = "ABC"[self.layout_turn % 3]
        self.layout_turn += 1
        return layout

    def plan(self, type_: str, folder: str | None = None, **kw) -> Plan:
        at = self.next_time()
        folder = self.folder(FOLDER_OF_TYPE[type_]) if folder is None else folder
        return Plan(type_, at, folder, self.next_layout(), **kw)

    # -- recordings --

    def front_pieces(self, p: Plan) -> tuple[list[bytes], layouts.Encoded]:
        secs = self.args.seconds
        self.drive.skip(max(0, int((p.at - self.drive_clock).total_seconds())))
        self.drive_clock = p.at + dt.timedelta(seconds=secs)
        enc = layouts.encode(p.layout, self.drive.take(secs), p.at)
        return media.recording_bytes(self.base("front"), secs, p.at, enc), enc

    def recording_entry(self, p: Plan, front: str, rear: str | None, enc: layouts.Encoded) -> dict:
        a = self.args
        return {
            "front": front,
            "rear": rear,
            "folder": p.folder,
            "type": p.type,
            "stamp": stamp(p.at),
            "recordedAt": p.at.isoformat(),
            "layout": p.layout,
            "seconds": a.seconds,
            "width": a.width,
            "height": a.height,
            "fps": a.fps,
            "gps": enc.gps,
            "gsensor": enc.gsensor,
        }

    def write_recording(self, p: Plan) -> dict:
        pieces, enc = self.front_pieces(p)
        front = self.rel(p.folder, p.name or camera_name(p.at, p.type, "F"))
        self.write(front, pieces, p.at)
        rear = None
        if p.rear:
            rear = self.rel(p.folder, camera_name(p.at, p.type, "R"))
            self.write(rear, media.recording_bytes(self.base("rear"), self.args.seconds, p.at, None), p.at)
        return self.recording_entry(p, front, rear, enc)

    # -- the card --

    def write_card(self) -> dict:
        a = self.args
        recordings = []
        for i in range(a.recordings):
            recordings.append(self.write_recording(self.plan(TYPE_CYCLE[i % len(TYPE_CYCLE)])))
        extras = [] if a.plain else self.write_extras(recordings)
        if a.power_cut:
            extras += self.write_power_cuts()
        manifest = {
            "generator": "make-sample-card",
            "formatVersion": 1,
            "seed": a.seed,
            "layoutOption": a.layout,
            "plain": a.plain,
            "powerCut": a.power_cut,
            "oneFolder": a.one_folder,
            "trip": a.trip,
            "seconds": a.seconds,
            "width": a.width,
            "height": a.height,
            "fps": a.fps,
            "frontPattern": media.FRONT_PATTERN,
            "rearPattern": media.REAR_PATTERN,
            "recordings": recordings,
            "extras": extras,
        }
        text = json.dumps(manifest, indent=1, ensure_ascii=True) + "\n"
        self.write(MANIFEST_NAME, [text.encode("ascii")], None)
        return manifest

    def write_extras(self, recordings: list[dict]) -> list[dict]:
        extras = []

        def extra(path: str, kind: str, note: str, recording: dict | None = None) -> None:
            extras.append({"path": path, "kind": kind, "note": note, "recording": recording})

        # A one-channel recording: the rear camera was unplugged.
        recordings.append(self.write_recording(self.plan("normal", rear=False)))

        # A rear file whose front is missing.
        p = self.plan("event")
        rear = self.rel(p.folder, camera_name(p.at, p.type, "R"))
        self.write(rear, media.recording_bytes(self.base("rear"), self.args.seconds, p.at, None), p.at)
        extra(rear, "rear-without-front", "a rear file with no front file within 10 s before it")

        # A valid front recording under a name the camera never writes.
        p = self.plan("normal", rear=False, name="a.MP4")
        rec = self.write_recording(p)
        extra(rec["front"], "uppercase-extension", "a valid front file named a.MP4", rec)

        # A recording in a folder the viewer must not scan: its name has a dot.
        p = self.plan("event", folder=self.rel(self.folder("CL_BLACKBOX"), BACKUP_FOLDER), rear=False)
        rec = self.write_recording(p)
        extra(rec["front"], "dotted-folder", "a valid front file in a folder whose name contains a dot", rec)

        # Power lost while recording: the file stops in the middle of mdat and has no moov.
        p = self.plan("event", rear=False)
        base = self.base("front")
        cut = (base.mdat_start + base.mdat_end) // 2
        path = self.rel(p.folder, camera_name(p.at, p.type, "F"))
        self.write(path, [base.head[:cut]], p.at)
        extra(path, "truncated", "a front file cut in the middle of its mdat; there is no moov")

        # Things that are not recordings.
        p = self.plan("manual")
        jpg = self.rel(self.folder(CAPTURE_FOLDER), f"{stamp(p.at)}manual_F_01.jpg")
        still = self.workdir / "still.jpg"
        if not still.exists():
            media.run(media.still_command(self.args.width, self.args.height, still))
        self.write(jpg, [still.read_bytes()], p.at)
        extra(jpg, "not-mp4", "a JPEG still from the capture button")

        readme = self.rel(self.folder("CL_BLACKBOX"), "readme.txt")
        self.write(readme, [b"Recordings of the dashcam. Do not rename the files.\r\n"], FIRST_RECORDING)
        extra(readme, "not-mp4", "a text file between the recordings")

        # The camera's settings. Placeholder until the real format is defined: 512 zero bytes.
        cfg = self.rel(self.folder(SETTING_FOLDER), "setup.cfg")
        self.write(cfg, [bytes(SETUP_CFG_SIZE)], FIRST_RECORDING)
        extra(cfg, "settings", "placeholder camera settings: 512 zero bytes")
        return extras


    def write_power_cuts(self) -> list[dict]:
        """Recordings cut by a power loss, each listed with what a recovery should get back.

        "power-cut-no-header": everything but the movie header (moov) was written, so the
        media data is whole and, in layouts B and C, so is the metadata after it.
        "power-cut-mid-frame": front and rear both stop inside a video frame, at different
        points (front at 60 %, rear at 35 % of its frames); nothing after the cut is there.
        Each entry gives the cut offset and how many whole video frames lie before it.
        """
        extras = []
        for kind in ("power-cut-no-header", "power-cut-mid-frame"):
            p = self.plan("event")
            pieces, enc = self.front_pieces(p)
            rec = self.recording_entry(p, self.rel(p.folder, camera_name(p.at, p.type, "F")),
                                       self.rel(p.folder, camera_name(p.at, p.type, "R")), enc)
            for channel, fraction, rel in (("front", 0.60, rec["front"]), ("rear", 0.35, rec["rear"])):
                base = self.base(channel)
                data = b"".join(pieces if channel == "front" else
                                media.recording_bytes(base, self.args.seconds, p.at, None))
                samples = media.video_samples(base.moov)
                if kind == "power-cut-no-header":
                    # Everything in front of the movie box: the media data and, in layouts
                    # B and C, the metadata track's own mdat.
                    cut = len(data) - len((pieces if channel == "front" else [base.moov.to_bytes()])[-1])
                    whole = len(samples)
                else:
                    k = int(len(samples) * fraction)
                    offset, size = samples[k]
                    cut = offset + size // 2
                    whole = sum(1 for o, s in samples if o + s <= cut)
                self.write(rel, [data[:cut]], p.at)
                extras.append({
                    "path": rel,
                    "kind": kind,
                    "channel": channel,
                    "note": "a recording cut by a power loss before its movie header was written",
                    "cutAt": cut,
                    "wholeFrames": whole,
                    "frames": len(samples),
                    "recording": rec,
                })
        return extras


def remove_previous_card(root: Path) -> None:
    """Delete the files an earlier run listed in its manifest, so a smaller card leaves no strays.

    Nothing else in DIR is touched.
    """
    manifest = root / MANIFEST_NAME
    try:
        old = json.loads(manifest.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return
    if not isinstance(old, dict) or old.get("generator") != "make-sample-card":
        return
    paths = [r.get(k) for r in old.get("recordings", []) for k in ("front", "rear")]
    paths += [e.get("path") for e in old.get("extras", [])]
    for rel in paths:
        if isinstance(rel, str) and rel and not Path(rel).is_absolute() and ".." not in Path(rel).parts:
            (root / rel).unlink(missing_ok=True)
    manifest.unlink(missing_ok=True)


def main(argv: list[str] | None = None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    started = time.monotonic()
    try:
        args.dir.mkdir(parents=True, exist_ok=True)
        remove_previous_card(args.dir)
        with tempfile.TemporaryDirectory(prefix="sample-card-") as tmp:
            writer = CardWriter(args, Path(tmp))
            writer.write_card()
    except media.ToolError as exc:
        print(f"make-sample-card: {exc}", file=sys.stderr)
        return 1
    if not args.quiet:
        print(
            f"wrote {writer.files} files, {writer.bytes / 1e6:.1f} MB, into {args.dir} "
            f"in {time.monotonic() - started:.1f} s"
        )
    return 0
