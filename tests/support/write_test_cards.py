#!/usr/bin/env python3
"""Writes the sample cards the tests share: TOOL OUT_DIR."""
import subprocess
import sys

tool, out = sys.argv[1], sys.argv[2]
subprocess.run([sys.executable, tool, out + "/mixed", "--seconds", "2", "--size", "320x180",
                "--seed", "7"], check=True)
# Long enough that a test can press keys while one recording plays.
subprocess.run([sys.executable, tool, out + "/long", "--recordings", "3", "--seconds", "40",
                "--size", "320x180", "--plain", "--seed", "11"], check=True)
# One drive cut into two recordings that follow each other (a trip), for the change from one
# to the next.
subprocess.run([sys.executable, tool, out + "/trip", "--recordings", "2", "--seconds", "3",
                "--size", "640x360", "--fps", "30", "--plain", "--trip", "--seed", "5"],
               check=True)
