"""Base videos from ffmpeg, and recordings derived from them by rewriting boxes.

ffmpeg encodes each (channel, seconds, size) once. Its file is ftyp, free, mdat, moov with moov
last, so everything a recording changes lives in moov (or in a second mdat placed in front of
moov) and no media offset ever moves.
"""

from __future__ import annotations

import datetime as dt
import os
import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path

from . import boxes
from .boxes import Box, container, full_payload, leaf
from .layouts import Encoded

FRONT_PATTERN = "testsrc2"
REAR_PATTERN = "rgbtestsrc"
AUDIO_HZ = 1000
X264_THREADS = "2"  # fixed, so the same seed gives the same bytes on any machine
MAC_EPOCH = dt.datetime(1904, 1, 1)


class ToolError(RuntimeError):
    pass


def ffmpeg_command(channel: str, seconds: int, width: int, height: int, fps: int, out: Path) -> list[str]:
    size = f"{width}x{height}"
    if channel == "front":
        video = f"{FRONT_PATTERN}=size={size}:rate={fps}"
    else:
        # Scroll the static bars so the rear picture moves; the mean colour stays the same.
        video = f"{REAR_PATTERN}=size={size}:rate={fps},scroll=vertical=0.01"
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video]
    if channel == "front":
        cmd += ["-f", "lavfi", "-i", f"sine=frequency={AUDIO_HZ}:sample_rate=48000"]
    cmd += ["-t", str(seconds), "-map", "0:v"]
    cmd += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", str(fps)]
    cmd += ["-threads", X264_THREADS]
    # Like a camera's encoder, repeat the parameter sets in front of every key frame: a file
    # cut before its movie header still carries its codec set-up.
    cmd += ["-bsf:v", "dump_extra=freq=keyframe"]
    if channel == "front":
        cmd += ["-map", "1:a", "-c:a", "aac", "-b:a", "64k", "-ac", "1"]
    cmd += ["-map_metadata", "-1", "-fflags", "+bitexact", "-flags", "+bitexact"]
    cmd += ["-movflags", "-faststart", "-f", "mp4", str(out)]
    return cmd


def still_command(width: int, height: int, out: Path) -> list[str]:
    return [
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
        "-i", f"{FRONT_PATTERN}=size={width}x{height}:rate=1", "-frames:v", "1",
        "-q:v", "5", "-fflags", "+bitexact", "-flags", "+bitexact", str(out),
    ]  # fmt: skip


def run(cmd: list[str]) -> None:
    try:
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError as exc:
        raise ToolError(f"{cmd[0]} is not installed") from exc
    if proc.returncode != 0:
        raise ToolError(f"{' '.join(cmd)} failed:\n{proc.stderr.strip()}")


def _stco_to_co64(box: Box) -> Box:
    version_flags, count = struct.unpack_from(">II", box.payload, 0)
    offsets = struct.unpack_from(f">{count}I", box.payload, 8)
    return leaf(b"co64", struct.pack(f">II{count}Q", version_flags, count, *offsets))


@dataclass
class Base:
    """One ffmpeg encode, split into the bytes in front of moov and a cleaned-up moov."""

    head: bytes  # ftyp, free, mdat: copied into every recording unchanged
    moov: Box
    timescale: int
    mdat_start: int  # of the mdat payload
    mdat_end: int

    @classmethod
    def from_file(cls, path: Path) -> Base:
        data = path.read_bytes()
        top = list(boxes.iter_top_level(data))
        types = [t for t, *_ in top]
        if types[-1] != b"moov" or types.count(b"moov") != 1 or types.count(b"mdat") != 1:
            raise ToolError(f"unexpected layout from ffmpeg: {types}")
        _, moov_at, header, moov_size = top[-1]
        _, mdat_at, mdat_header, mdat_size = top[types.index(b"mdat")]
        moov = Box(b"moov", children=boxes.parse(data, moov_at + header, moov_at + moov_size))
        # ffmpeg's own udta would tell the viewer this is layout A.
        moov.remove_all(b"udta")
        for trak in moov.all(b"trak"):
            stbl = trak.path(b"mdia", b"minf", b"stbl")
            stbl.children = [_stco_to_co64(c) if c.type == b"stco" else c for c in stbl.children]
        _sound_track_first(moov)
        mvhd = moov.child(b"mvhd").payload
        timescale = struct.unpack_from(">I", mvhd, 20 if mvhd[0] == 1 else 12)[0]
        return cls(data[:moov_at], moov, timescale, mdat_at + mdat_header, mdat_at + mdat_size)


def video_samples(moov: Box) -> list[tuple[int, int]]:
    """(file offset, size) of every video sample, in order, from the video track's tables."""
    for trak in moov.all(b"trak"):
        minf = trak.path(b"mdia", b"minf")
        if not any(c.type == b"vmhd" for c in minf.children):
            continue
        stbl = minf.child(b"stbl")
        sizes_payload = stbl.child(b"stsz").payload
        fixed, count = struct.unpack_from(">II", sizes_payload, 4)
        sizes = [fixed] * count if fixed else list(struct.unpack_from(f">{count}I", sizes_payload, 12))
        co = stbl.child(b"co64")
        n = struct.unpack_from(">I", co.payload, 4)[0]
        chunks = struct.unpack_from(f">{n}Q", co.payload, 8)
        stsc = stbl.child(b"stsc").payload
        runs = [struct.unpack_from(">III", stsc, 8 + 12 * i) for i in range(struct.unpack_from(">I", stsc, 4)[0])]
        out, k = [], 0
        for ci, offset in enumerate(chunks):
            per = next(r[1] for r in reversed(runs) if r[0] <= ci + 1)
            for _ in range(per):
                out.append((offset, sizes[k]))
                offset += sizes[k]
                k += 1
        return out
    raise ToolError("no video track")


def _sound_track_first(moov: Box) -> None:
    """Order the tracks as the camera does: the sound track before the video track.

    ffmpeg writes video first; the viewer takes the picture size from the second track header
    when a file has more than one track.
    """
    slots = [i for i, c in enumerate(moov.children) if c.type == b"trak"]
    traks = [moov.children[i] for i in slots]

    def is_sound(trak: Box) -> bool:
        minf = trak.path(b"mdia", b"minf")
        return any(c.type == b"smhd" for c in minf.children)

    ordered = [t for t in traks if is_sound(t)] + [t for t in traks if not is_sound(t)]
    for i, trak in zip(slots, ordered):
        moov.children[i] = trak


def _set_times(box: Box, seconds_since_1904: int) -> None:
    """Stamp the creation and modification times of mvhd, tkhd and mdhd."""
    for child in box.children:
        if child.type in (b"mvhd", b"tkhd", b"mdhd"):
            p = bytearray(child.payload)
            if p[0] == 1:
                struct.pack_into(">QQ", p, 4, seconds_since_1904, seconds_since_1904)
            else:
                struct.pack_into(">II", p, 4, seconds_since_1904, seconds_since_1904)
            child.payload = bytes(p)
        elif child.is_container and child.type != b"udta":
            _set_times(child, seconds_since_1904)


def _next_track_id(mvhd: Box) -> tuple[int, int]:
    at = len(mvhd.payload) - 4
    return at, struct.unpack_from(">I", mvhd.payload, at)[0]


def camera_co64(offsets: list[int]) -> Box:
    """The metadata track's chunk table as this camera writes it: one 32-bit word per chunk.

    The entry count holds the number of 8-byte entries the words fill (words // 2), so a reader
    that takes the box for a standard co64 stays inside it; the viewer reads all the words
    between the count and the end of the box.
    """
    return leaf(b"co64", struct.pack(f">II{len(offsets)}I", 0, len(offsets) // 2, *offsets))


def metadata_trak(track_id: int, movie_timescale: int, seconds: int, when: int, enc: Encoded, offsets: list[int]) -> Box:
    n = len(enc.chunks)
    duration_ms = seconds * 1000
    movie_duration = seconds * movie_timescale
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    tkhd = full_payload(0, 1, struct.pack(">IIIII8xhhh2x", when, when, track_id, 0, movie_duration, 0, 0, 0) + matrix + struct.pack(">II", 0, 0))
    mdhd = full_payload(0, 0, struct.pack(">IIIIHH", when, when, 1000, duration_ms, 0x55C4, 0))  # 'und'
    hdlr = full_payload(0, 0, struct.pack(">I4s12x", 0, b"meta") + b"CameraMetadata\0")
    dref = full_payload(0, 0, struct.pack(">I", 1)) + struct.pack(">I4sI", 12, b"url ", 1)
    # TextMetaDataSampleEntry: 6 reserved bytes, data reference index, encoding, MIME type.
    entry_body = bytes(6) + struct.pack(">H", 1) + b"\0" + b"application/octet-stream\0"
    stsd = full_payload(0, 0, struct.pack(">I", 1)) + struct.pack(">I4s", 8 + len(entry_body), b"mett") + entry_body
    stts = full_payload(0, 0, struct.pack(">III", 1, n, enc.sample_duration_ms))
    stsc = full_payload(0, 0, struct.pack(">IIII", 1, 1, 1, 1))
    stsz = full_payload(0, 0, struct.pack(f">II{n}I", 0, n, *(len(c) for c in enc.chunks)))
    return container(
        b"trak",
        leaf(b"tkhd", tkhd),
        container(
            b"mdia",
            leaf(b"mdhd", mdhd),
            leaf(b"hdlr", hdlr),
            container(
                b"minf",
                leaf(b"nmhd", full_payload(0, 0, b"")),
                container(b"dinf", leaf(b"dref", dref)),
                container(
                    b"stbl",
                    leaf(b"stsd", stsd),
                    leaf(b"stts", stts),
                    leaf(b"stsc", stsc),
                    leaf(b"stsz", stsz),
                    camera_co64(offsets),
                ),
            ),
        ),
    )


def recording_bytes(base: Base, seconds: int, recorded_at: dt.datetime, enc: Encoded | None) -> list[bytes]:
    """The pieces of one recording file: the base's head, maybe a metadata mdat, then moov."""
    when = int((recorded_at - MAC_EPOCH).total_seconds())
    moov = base.moov.copy()
    _set_times(moov, when)
    pieces = [base.head]
    if enc is not None and enc.udta is not None:
        moov.children.append(enc.udta.copy())
    elif enc is not None:
        payload = b"".join(enc.chunks)
        start = len(base.head) + 8
        offsets = []
        pos = start
        for c in enc.chunks:
            offsets.append(pos)
            pos += len(c)
        if pos > 0xFFFFFFFF:
            raise ToolError("the metadata track would lie beyond 4 GiB, which the camera cannot write")
        pieces.append(struct.pack(">I4s", 8 + len(payload), b"mdat") + payload)
        mvhd = moov.child(b"mvhd")
        at, track_id = _next_track_id(mvhd)
        p = bytearray(mvhd.payload)
        struct.pack_into(">I", p, at, track_id + 1)
        mvhd.payload = bytes(p)
        last_trak = max(i for i, c in enumerate(moov.children) if c.type == b"trak")
        moov.children.insert(last_trak + 1, metadata_trak(track_id, base.timescale, seconds, when, enc, offsets))
    pieces.append(moov.to_bytes())
    return pieces


def write_file(path: Path, pieces: list[bytes], mtime: float | None = None) -> int:
    with open(path, "wb") as f:
        for p in pieces:
            f.write(p)
    if mtime is not None:
        os.utime(path, (mtime, mtime))
    return sum(len(p) for p in pieces)
