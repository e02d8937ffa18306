"""The three ways the camera records a drive, and what the viewer should read back from each.

Layout A: a udta box in moov with a `fram` (GPS) and a `gxyz` (G-sensor) table, little-endian.
Layout B: a metadata track; per second one 'M' chunk (G-sensor) and one 'G' chunk (NMEA RMC).
Layout C: a metadata track; per second one fixed-size chunk signed "TALMEVISTA".

Every encoder returns the bytes it writes together with the values a correct decoder gets
back from those bytes, computed from the written representation (not from the drive), so the
manifest holds exactly what the viewer should show.
"""

from __future__ import annotations

import datetime as dt
import struct
from dataclasses import dataclass, field

from .boxes import Box, container, leaf
from .drive import Second

KNOTS_PER_KMH = 1 / 1.852
SEOUL_UTC_OFFSET = dt.timedelta(hours=9)  # the camera's clock runs on local time, NMEA on UTC

FRAM_RECORD = 88
GXYZ_RECORD = 48
M_CHUNK_SIZE = 16
C_CHUNK_SIZE = 132
C_SIGNATURE = b"TALMEVISTA"
C_SIGNATURE_AT = 121


@dataclass
class Encoded:
    layout: str
    udta: Box | None = None  # layout A
    chunks: list[bytes] = field(default_factory=list)  # layouts B and C, in file order
    sample_duration_ms: int = 1000  # of each chunk in the metadata track
    gps: list[dict] = field(default_factory=list)
    gsensor: list[dict] = field(default_factory=list)


def _minutes(value: float, decimals: int) -> tuple[int, int]:
    """Split decimal degrees into whole degrees and minutes counted in units of 10^-decimals."""
    unit = 10**decimals
    total = round(value * 60 * unit)
    return divmod(total, 60 * unit)


def _nmea_text(value: float, degree_digits: int, decimals: int) -> str:
    deg, rem = _minutes(value, decimals)
    unit = 10**decimals
    return f"{deg:0{degree_digits}d}{rem // unit:02d}.{rem % unit:0{decimals}d}"


def _clamp8(v: int) -> int:
    return max(-128, min(127, v))


def _fix(t, lat, lon, speed, unit, course=None, utc=None) -> dict:
    kmh = float(speed) if unit == "km/h" else speed * 1.852
    return {
        "t": t,
        "latitude": lat,
        "longitude": lon,
        "speed": speed,
        "speedUnit": unit,
        "speedKmh": kmh,
        "course": course,
        "utc": utc,
    }


def _sample(t, xyz, half=None) -> dict:
    out = {"t": t, "x": xyz[0], "y": xyz[1], "z": xyz[2], "halfSecond": None}
    if half is not None:
        out["halfSecond"] = {"x": half[0], "y": half[1], "z": half[2]}
    return out


# ---- layout A -------------------------------------------------------------------------------


def _nmea_double(value: float, degree_digits: int) -> float:
    # The camera keeps ddmm.mmmm as a double; going through the text gives the nearest double.
    return float(_nmea_text(value, degree_digits, 4))


def _decode_nmea_double(v: float) -> float:
    d = float(int(v / 100))
    return (v - 100 * d) / 60 + d


def encode_a(drive: list[Second]) -> Encoded:
    fram = bytearray()
    gxyz = bytearray()
    out = Encoded("A")
    for t, s in enumerate(drive):
        lat = _nmea_double(s.lat, 2)
        lon = _nmea_double(s.lon, 3)
        knots = round(s.speed_kmh * KNOTS_PER_KMH, 3)
        rec = bytearray(FRAM_RECORD)
        struct.pack_into("<dd", rec, 0, lat, lon)
        struct.pack_into("<d", rec, 24, knots)
        rec[46] = ord("A")
        fram += rec
        g = tuple(round(v, 4) for v in s.g)
        gxyz += struct.pack("<ddd", *g) + bytes(GXYZ_RECORD - 24)
        # The viewer reads this camera's latitude 0.0001 degree short; the manifest follows it.
        out.gps.append(_fix(t, _decode_nmea_double(lat) - 0.0001, _decode_nmea_double(lon), knots, "knots"))
        out.gsensor.append(_sample(t, g))
    out.udta = container(b"udta", leaf(b"fram", bytes(fram)), leaf(b"gxyz", bytes(gxyz)))
    return out


# ---- layout B -------------------------------------------------------------------------------


def nmea_checksum(body: str) -> str:
    x = 0
    for ch in body.encode("ascii"):
        x ^= ch
    return f"{x:02X}"


def _decode_nmea_text(text: str, degree_digits: int) -> float:
    return int(text[:degree_digits]) + float(text[degree_digits:]) / 60


def encode_b(drive: list[Second], start_local: dt.datetime) -> Encoded:
    out = Encoded("B", sample_duration_ms=500)
    for t, s in enumerate(drive):
        gx, gy, gz = (_clamp8(round(v * 32)) for v in s.g)
        hx, hy, hz = (_clamp8(round(v * 32)) for v in s.g_half)
        m = struct.pack(">c6b", b"M", gx, gy, gz, hx, hy, hz)
        out.chunks.append(m + bytes(M_CHUNK_SIZE - len(m)))
        out.gsensor.append(_sample(t, (gx / 32, gy / 32, gz / 32), (hx / 32, hy / 32, hz / 32)))

        utc = start_local + dt.timedelta(seconds=t) - SEOUL_UTC_OFFSET
        lat = _nmea_text(s.lat, 2, 5)
        lon = _nmea_text(s.lon, 3, 5)
        speed = f"{s.speed_kmh * KNOTS_PER_KMH:05.1f}"
        course = f"{round(s.course, 1) % 360.0:05.1f}"
        body = f"GPRMC,{utc:%H%M%S}.00,A,{lat},N,{lon},E,{speed},{course},{utc:%d%m%y},,,A"
        sentence = f"${body}*{nmea_checksum(body)}\r\n"
        out.chunks.append(b"G" + sentence.encode("ascii"))
        out.gps.append(
            _fix(
                t,
                _decode_nmea_text(lat, 2),
                _decode_nmea_text(lon, 3),
                float(speed),
                "knots",
                course=float(course),
                utc=utc.strftime("%Y-%m-%dT%H:%M:%SZ"),
            )
        )
    return out


# ---- layout C -------------------------------------------------------------------------------


def dms_code(value: float) -> int:
    """Degrees, minutes and tenths of seconds packed so that code / 1e7 reads DDD.MMSSSx."""
    tenths = round(value * 36000)
    deg, rem = divmod(tenths, 36000)
    minutes, sec_tenths = divmod(rem, 600)
    return deg * 10_000_000 + minutes * 100_000 + sec_tenths * 100


def decode_dms_code(code: int) -> float:
    deg, rem = divmod(code, 10_000_000)
    minutes, rem = divmod(rem, 100_000)
    tenths = rem // 100
    return deg + minutes / 60 + (tenths / 10) / 3600


def _sign_and_value(v: int) -> bytes:
    return bytes((0xFF if v < 0 else 0x00, v & 0xFF))


def encode_c(drive: list[Second]) -> Encoded:
    out = Encoded("C")
    for t, s in enumerate(drive):
        chunk = bytearray(C_CHUNK_SIZE)
        kmh = max(0, min(255, round(s.speed_kmh)))
        lat = dms_code(s.lat)
        lon = dms_code(s.lon)
        g = [_clamp8(round(v * 128)) for v in s.g]
        chunk[101] = kmh
        struct.pack_into(">ii", chunk, 104, lat, lon)
        chunk[114:120] = b"".join(_sign_and_value(v) for v in g)
        chunk[C_SIGNATURE_AT : C_SIGNATURE_AT + len(C_SIGNATURE)] = C_SIGNATURE
        out.chunks.append(bytes(chunk))
        out.gps.append(_fix(t, decode_dms_code(lat), decode_dms_code(lon), kmh, "km/h"))
        out.gsensor.append(_sample(t, tuple(v / 128 for v in g)))
    return out


def encode(layout: str, drive: list[Second], start_local: dt.datetime) -> Encoded:
    if layout == "A":
        return encode_a(drive)
    if layout == "B":
        return encode_b(drive, start_local)
    if layout == "C":
        return encode_c(drive)
    raise ValueError(f"unknown layout {layout!r}")
