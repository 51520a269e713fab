#!/usr/bin/env python3
"""Fails unless the guard of local statics linked into kestrel.dll is the
library's own (StaticInitGuard_win32.cpp), read from the link map: the
runtime's guard keeps a mutex and a condition variable for good, which would
outlive every unload, and nothing else would notice the swap.

Usage: check_dll_guard.py LINK_MAP
"""
import re
import sys

GUARD_SYMBOLS = ("__cxa_guard_acquire", "__cxa_guard_release", "__cxa_guard_abort")
OURS = "StaticInitGuard_win32.cpp.obj"
# An input section line (" .text  ADDRESS  SIZE  OBJECT") and a symbol line.
SECTION = re.compile(r"^ \.text\S*\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S+)$")
SYMBOL = re.compile(r"^\s+0x[0-9a-f]+\s+(\S+)$")
RUNTIME_GUARD = re.compile(r"lib(?:std|sup)c\+\+\.a\(guard\.o\)")


def providers(lines):
    """Each guard symbol's object file, as the map places it."""
    found, current = {}, None
    for line in lines:
        section = SECTION.match(line)
        if section:
            current = section.group(1)
            continue
        symbol = SYMBOL.match(line)
        if symbol and symbol.group(1) in GUARD_SYMBOLS:
            found[symbol.group(1)] = current
    return found


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    faults = []
    found = providers(lines)
    for name in GUARD_SYMBOLS:
        where = found.get(name)
        if where is None or not where.endswith(OURS):
            faults.append(f"{name} comes from {where or 'nowhere'}, not {OURS}")
    faults += [f"the runtime's guard is linked in: {l.strip()}" for l in lines
               if RUNTIME_GUARD.search(l)][:3]
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("kestrel.dll carries its own guard of local statics")
    return 0


if __name__ == "__main__":
    sys.exit(main())
