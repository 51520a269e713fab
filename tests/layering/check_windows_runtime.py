#!/usr/bin/env python3
"""Fails when code of src/ that is built for Windows breaks a rule of the
static runtime that kestrel.dll links in (docs/windows-runtime.md):

- no std::mutex, std::recursive_mutex, std::timed_mutex,
  std::recursive_timed_mutex, std::shared_mutex, std::shared_timed_mutex or
  std::condition_variable_any: the runtime does not release some of them at an
  unload (kestrel::Mutex, kestrel::RecursiveMutex and kestrel::CondVar do);
- no std::call_once or std::once_flag: a function-local static does the same
  under the library's own guard;
- no thread_local of a type that may not be trivially destructible: such an
  object is destroyed after its storage was freed when its thread ends. A
  pointer, a number, a character buffer, an enumeration of the file pass; any
  other type needs a
  static_assert(std::is_trivially_destructible_v<Type>) in the same file.

Built for Windows is every file of src/ but the other platforms' own
(*_posix.cpp, *_posix.h, *_iconv.cpp, *_inih.cpp) and the Qt windows, which
that build leaves out; platform/Mutex_posix.h builds the replacements on the
std:: types there.

Usage: check_windows_runtime.py SOURCE_DIR
"""
import pathlib
import re
import sys

OTHER_PLATFORMS = ("_posix.cpp", "_posix.h", "_iconv.cpp", "_inih.cpp")
QT_INCLUDE = re.compile(r"^\s*#\s*include\s+<Q[A-Za-z]*[>/]", re.M)

LOCKS = re.compile(r"\bstd::(recursive_timed_mutex|recursive_mutex|timed_mutex|shared_timed_mutex"
                   r"|shared_mutex|mutex|condition_variable_any|call_once|once_flag)\b")
THREAD_LOCAL = re.compile(
    r"\bthread_local\s+(?:static\s+)?(?:const\s+)?(?P<type>[\w:]+(?:<[^;=]*>)?)\s*"
    r"(?P<pointer>\*\s*(?:const\s*)?)*(?P<name>\w+)\s*(?P<array>\[[^\]]*\])?")
TRIVIAL = re.compile(
    r"^(?:std::)?(?:bool|char|signed|unsigned|short|int|long|float|double|wchar_t|char16_t"
    r"|char32_t|u?int(?:8|16|32|64|ptr)_t|size_t|ptrdiff_t|intptr_t|DWORD|WPARAM|LPARAM|HWND"
    r"|HANDLE)$")


def built_for_windows(rel, text):
    return not rel.endswith(OTHER_PLATFORMS) and not QT_INCLUDE.search(text)


def without_comments(line):
    return line.split("//", 1)[0]


def asserted_trivial(text, type_name):
    """An enumeration of the same file, or a type the file asserts trivial."""
    enum = r"\benum\s+(?:class\s+|struct\s+)?" + re.escape(type_name) + r"\b"
    pattern = r"static_assert\(\s*std::is_trivially_destructible_v<\s*" + re.escape(type_name)
    return re.search(enum, text) is not None or re.search(pattern, text) is not None


def check_file(rel, text):
    faults = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = without_comments(raw)
        where = f"{rel}:{number}"
        for m in LOCKS.finditer(line):
            faults.append(f"{where}: std::{m.group(1)} in code built for Windows "
                          "(kestrel::Mutex, RecursiveMutex, CondVar or a local static instead)")
        for m in THREAD_LOCAL.finditer(line):
            type_name = m.group("type")
            if m.group("pointer") or TRIVIAL.match(type_name) or asserted_trivial(text, type_name):
                continue
            faults.append(f"{where}: thread_local {type_name} {m.group('name')} may not be "
                          "trivially destructible (a pointer, a number or a buffer instead, or a "
                          f"static_assert(std::is_trivially_destructible_v<{type_name}>))")
    return faults


def check(src):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        text = path.read_text(encoding="utf-8")
        if built_for_windows(rel, text):
            faults.extend(check_file(rel, text))
    return faults


def main():
    faults = check(pathlib.Path(sys.argv[1]) / "src")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} line(s) break the Windows runtime's rules")
        return 1
    print("code built for Windows keeps the static runtime's rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
