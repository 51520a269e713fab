#!/usr/bin/env python3
"""Fails when an include between the folders of src/ goes up a floor, or when
Qt reaches the core.

Each folder stands on a floor; a file may include its own folder and any
folder on a lower floor, never one on its own floor or above. Qt headers, and
the headers that bring Qt with them, may only be included from the window
libraries themselves.

Usage: check_include_floors.py SOURCE_DIR
"""
import pathlib
import re
import sys

FLOORS = {
    "platform": 0,
    "common": 1,
    "host": 2,
    "ui": 2,
    "dbf": 3,
    "messaging": 3,
    "db": 3,
    "config": 4,
    "monitor": 4,
    "tuxedo": 4,
    "forward": 5,
    "task": 6,
}

# The window libraries: the only files that may see Qt.
WINDOW_PREFIXES = (
    "ui/",
    "monitor/",
    "config/Configure",
    "task/QtTaskHooks",
)
# Files of the window folders that belong to the core: the statistics, and
# the graph's logic that both front ends (Qt and Win32) share.
CORE_EXCEPTIONS = (
    "monitor/MonitorStats.",
    "monitor/Canvas.",
    "monitor/FontDrawer.",
    "monitor/JpegWriter",
    "monitor/MonitorHelpText.",
    "monitor/MonitorMapMenu.",
    "monitor/MonitorMapUnit.",
    "monitor/MonitorSeries.",
    "monitor/MonitorTime.",
    "monitor/PixelBuffer.",
    "monitor/TextFormat.",
    "monitor/WholeFile.",
)

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<(Q[A-Za-z]*)[>/]")


def is_window_file(rel):
    return rel.startswith(WINDOW_PREFIXES) and not rel.startswith(CORE_EXCEPTIONS)


def includes_of(path):
    return path.read_text(encoding="utf-8").splitlines()


def headers_with_qt(src):
    """The headers of src/ that include Qt, directly or through another header."""
    direct = {}
    for path in src.rglob("*.h"):
        lines = includes_of(path)
        rel = path.relative_to(src).as_posix()
        direct[rel] = (any(SYSTEM_INCLUDE.match(l) for l in lines),
                       [f"{m.group(1)}/{m.group(2)}" for m in map(PROJECT_INCLUDE.match, lines) if m])
    with_qt = {h for h, (qt, _) in direct.items() if qt}
    grew = True
    while grew:
        grew = False
        for h, (_, targets) in direct.items():
            if h not in with_qt and any(t in with_qt for t in targets):
                with_qt.add(h)
                grew = True
    return with_qt


def check(src):
    faults = []
    qt_headers = headers_with_qt(src)
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        folder = rel.split("/", 1)[0]
        if folder not in FLOORS:
            faults.append(f"{rel}: folder '{folder}' has no floor")
            continue
        window = is_window_file(rel)
        for number, line in enumerate(includes_of(path), 1):
            where = f"{rel}:{number}"
            qt = SYSTEM_INCLUDE.match(line)
            if qt and not window:
                faults.append(f"{where}: the core includes Qt <{qt.group(1)}>")
            m = PROJECT_INCLUDE.match(line)
            if not m:
                continue
            target_folder, target = m.group(1), f"{m.group(1)}/{m.group(2)}"
            if target_folder not in FLOORS:
                continue  # not a folder of src/ (tests' own support headers)
            if target in qt_headers and is_window_file(target) and not window:
                faults.append(f"{where}: the core includes {target}, which brings Qt")
            if target_folder != folder and FLOORS[target_folder] >= FLOORS[folder]:
                faults.append(
                    f"{where}: {folder} (floor {FLOORS[folder]}) includes {target} "
                    f"(floor {FLOORS[target_folder]})")
    return faults


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the floors of src/")
        return 1
    print("includes between the folders of src/ run one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
