#!/usr/bin/env python3
"""Checks a Windows DLL's export and import tables with mingw-w64's objdump.

  check_dll_tables.py OBJDUMP DLL SYSTEM32 [--exports NAME...]

The DLL must export exactly the given names (when --exports is given) and
import only DLLs that the system itself has in SYSTEM32 (so no compiler
runtime such as libstdc++-6.dll or libwinpthread-1.dll).
"""
import os
import re
import subprocess
import sys


def tables(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    imports = re.findall(r"^\s*DLL Name: (\S+)", text, re.M)
    exports = []
    match = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)(?:\n\s*\n|\Z)", text, re.S)
    if match:
        exports = re.findall(r"\[\s*\d+\]\s+(\S+)", match.group(1))
    return exports, imports


def main():
    objdump, dll, system32 = sys.argv[1:4]
    rest = sys.argv[4:]
    wanted = rest[1:] if rest[:1] == ["--exports"] else None
    exports, imports = tables(objdump, dll)
    system = {name.lower() for name in os.listdir(system32)}
    failures = []
    if wanted is not None and sorted(exports) != sorted(wanted):
        failures.append(f"exports {exports}, expected exactly {wanted}")
    foreign = [name for name in imports if name.lower() not in system]
    if foreign:
        failures.append(f"imports {foreign}, which the system does not have")
    if not imports:
        failures.append("no import table found")
    for failure in failures:
        print(f"{os.path.basename(dll)}: {failure}")
    if not failures:
        print(f"{os.path.basename(dll)}: exports {exports}; imports {imports}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
