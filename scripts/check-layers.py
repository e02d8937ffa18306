#!/usr/bin/env python3
"""Checks that the source folders only include downwards.

Each folder of src/ has a rank; a file may include headers of its own folder and of folders
with a lower rank, never of a folder at its rank or above. Exits 1 and names every include
that breaks the rule.
"""
import pathlib
import re
import sys

# base <- av (FFmpeg's handles, header-only), catalogue, controls <- bus, camera_settings,
#      recovery, evidence <- the playback engine and its channels (playback) <- the panes that
#      follow it and the settings dialog (telemetry, list, settings_dialog) <- the program
RANKS = {
    "base": 0,
    "av": 1,
    "catalogue": 1,
    "controls": 1,
    "bus": 2,
    "camera_settings": 2,
    "recovery": 2,
    "evidence": 2,
    "playback": 3,
    "telemetry": 4,
    "list": 4,
    "settings_dialog": 4,
    "app": 5,
    "cli": 5,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^/"]+)/[^"]+"', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".inc"}:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANKS:
            faults.append(f"{path}: folder '{folder}' has no rank in scripts/check-layers.py")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target == folder:
                continue
            if target not in RANKS:
                faults.append(f"{path}: includes unknown folder '{target}'")
            elif RANKS[target] >= RANKS[folder]:
                faults.append(f"{path}: '{folder}' (rank {RANKS[folder]}) includes "
                              f"'{target}' (rank {RANKS[target]})")
    for fault in faults:
        print(fault)
    print(f"layers: {'broken' if faults else 'hold'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
