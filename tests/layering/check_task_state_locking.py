#!/usr/bin/env python3
"""Clang's thread-safety analysis checks the task state's waiting list: in
task_state_locking_case.cpp it must refuse every line marked "needs the lock"
and nothing else, so that dropping an annotation (or a lock) shows.

Usage: check_task_state_locking.py CLANG++ SOURCE_DIR
"""
import os
import re
import subprocess
import sys

MARK = "// needs the lock"


def main() -> int:
    clang, source_dir = sys.argv[1], sys.argv[2]
    case = os.path.join(os.path.dirname(os.path.abspath(__file__)), "task_state_locking_case.cpp")
    with open(case, encoding="utf-8") as f:
        marked = {n for n, line in enumerate(f, start=1) if MARK in line}
    result = subprocess.run(
        [clang, "-std=c++20", "-fsyntax-only", "-Wthread-safety", "-Werror",
         "-I", os.path.join(source_dir, "src"), case],
        capture_output=True, text=True, check=False)
    refused = set()
    for line in result.stderr.splitlines():
        if ": error: " not in line:
            continue
        m = re.match(r".*task_state_locking_case\.cpp:(\d+):\d+: error: .*-Wthread-safety", line)
        if not m:
            print(f"not a locking error of the case: {line}")
            return 1
        refused.add(int(m.group(1)))
    if result.returncode == 0 or refused != marked:
        print(result.stderr)
        print(f"lines refused: {sorted(refused)}; lines marked: {sorted(marked)}")
        return 1
    print(f"the analysis refuses the {len(marked)} unlocked uses and only those")
    return 0


if __name__ == "__main__":
    sys.exit(main())
