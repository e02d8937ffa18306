"""A plausible drive around Seoul: one GPS fix and one G-sensor sample per second.

Everything here is in physical units (decimal degrees, km/h, g). The layouts module
turns it into what the camera writes and into what the viewer should read back.
"""

from __future__ import annotations

import math
import random
from dataclasses import dataclass

START_LAT = 37.5665
START_LON = 126.9780
METRES_PER_DEGREE = 111_320.0
HOME_RADIUS_M = 12_000.0  # the driver turns back towards the start beyond this


@dataclass(frozen=True)
class Second:
    """What the car did during one second of video."""

    lat: float  # decimal degrees, north
    lon: float  # decimal degrees, east
    speed_kmh: float
    course: float  # degrees clockwise from north
    g: tuple[float, float, float]  # x lateral, y longitudinal (braking is negative), z vertical
    g_half: tuple[float, float, float]  # the same, half a second later


class Drive:
    """A continuous drive; each call to take() returns the next stretch of it."""

    def __init__(self, seed: int):
        self._rng = random.Random(f"drive:{seed}")
        self._lat = START_LAT
        self._lon = START_LON
        self._course = self._rng.uniform(0.0, 360.0)
        self._speed = self._rng.uniform(38.0, 50.0)
        self._turn_left = 0  # seconds of the current turn still to drive
        self._turn_rate = 0.0  # degrees per second
        self._until_turn = self._rng.randint(8, 40)

    def skip(self, seconds: int) -> None:
        """Drive on without recording (the gap between two recordings), at most a few minutes."""
        for _ in range(min(seconds, 300)):
            self._step(brake=False)

    def take(self, seconds: int) -> list[Second]:
        """The next `seconds` seconds, with one hard braking somewhere in the middle."""
        brake_at = seconds // 2
        out = []
        for i in range(seconds):
            out.append(self._step(brake=(i == brake_at)))
        return out

    def _distance_from_start(self) -> float:
        dy = (self._lat - START_LAT) * METRES_PER_DEGREE
        dx = (self._lon - START_LON) * METRES_PER_DEGREE * math.cos(math.radians(START_LAT))
        return math.hypot(dx, dy)

    def _plan_turn(self) -> None:
        rng = self._rng
        angle = rng.choice((90.0, 90.0, 45.0, 120.0))
        direction = rng.choice((-1.0, 1.0))
        if self._distance_from_start() > HOME_RADIUS_M:
            # Turn the way that points the car back home.
            home = math.degrees(math.atan2(START_LON - self._lon, START_LAT - self._lat)) % 360.0
            delta = (home - self._course + 540.0) % 360.0 - 180.0
            direction = 1.0 if delta > 0 else -1.0
            angle = min(abs(delta), 150.0)
        # A turn takes its time: at most 10 degrees a second, under 0.3 g sideways at 60 km/h.
        self._turn_left = max(2, round(angle / rng.uniform(6.0, 10.0)))
        self._turn_rate = direction * angle / self._turn_left
        self._until_turn = rng.randint(15, 90)

    def _step(self, brake: bool) -> Second:
        rng = self._rng
        if self._turn_left == 0:
            self._until_turn -= 1
            if self._until_turn <= 0:
                self._plan_turn()
        turning = self._turn_left > 0
        rate = self._turn_rate if turning else rng.uniform(-1.5, 1.5)  # a road is never quite straight
        if turning:
            self._turn_left -= 1

        old_speed = self._speed
        if brake:
            new_speed = max(30.0, old_speed - rng.uniform(8.0, 12.0))
        else:
            target = 40.0 if turning else 52.0
            new_speed = old_speed + max(-3.0, min(3.0, (target - old_speed) * 0.3 + rng.uniform(-1.5, 1.5)))
        new_speed = max(30.0, min(60.0, new_speed))

        speed_ms = new_speed / 3.6
        lateral = speed_ms * math.radians(rate) / 9.81
        longitudinal = (new_speed - old_speed) / 3.6 / 9.81
        if brake:
            longitudinal = -rng.uniform(0.55, 0.85)
        g = (
            lateral + rng.gauss(0.0, 0.02),
            longitudinal + rng.gauss(0.0, 0.02),
            1.0 + rng.gauss(0.0, 0.015),
        )
        g_half = (
            lateral + rng.gauss(0.0, 0.02),
            (longitudinal * 0.5 if brake else longitudinal) + rng.gauss(0.0, 0.02),
            1.0 + rng.gauss(0.0, 0.015),
        )

        here = Second(self._lat, self._lon, new_speed, self._course % 360.0, g, g_half)

        # Move on to where the car will be one second later.
        self._course = (self._course + rate) % 360.0
        self._speed = new_speed
        step = speed_ms
        heading = math.radians(self._course)
        self._lat += step * math.cos(heading) / METRES_PER_DEGREE
        self._lon += step * math.sin(heading) / (METRES_PER_DEGREE * math.cos(math.radians(self._lat)))
        return here
