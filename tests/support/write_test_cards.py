#!/usr/bin/env python3
"""Writes the sample cards the tests share: TOOL OUT_DIR."""
import subprocess
import sys

tool, out = sys.argv[1], sys.argv[2]
subprocess.run([sys.executable, tool, out + "/mixed", "--seconds", "2", "--size", "320x180",
                "--seed", "7"], check=True)
