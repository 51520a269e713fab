#!/usr/bin/env python3
"""The Windows runtime check on a tree of files that each break one rule, and
on files it must let through.

Usage: check_windows_runtime_test.py  (beside check_windows_runtime.py)
"""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_windows_runtime  # noqa: E402

BREAKING = {
    "common/Plain.h": "std::mutex mutex_;",
    "common/Recursive.h": "std::recursive_mutex mutex_;",
    "db/Waits.cpp": "std::condition_variable_any cv;",
    "task/Once.cpp": "static std::once_flag once;\nstd::call_once(once, [] {});",
    "forward/Text.cpp": "thread_local std::string t_text;",
    "forward/Vector.cpp": "thread_local std::vector<int> t_values{1, 2};",
    "platform/Timed_win32.cpp": "std::timed_mutex m;",
}
PASSING = {
    # The other platforms' files and the Qt windows are not built for Windows.
    "platform/Messages_posix.cpp": "std::mutex mu;\nthread_local std::string t_error;",
    "monitor/Window.cpp": "#include <QWidget>\nstd::mutex mu;",
    # The other platforms' headers: the wrappers on the standard library's locks.
    "platform/Mutex_posix.h": "std::mutex mutex_;\nstd::recursive_mutex r_;",
    # Values with nothing to destroy, a comment, a type shown trivial.
    "platform/Values_win32.cpp": "thread_local int t_count = 0;\n"
    "thread_local std::exception_ptr* t_pending = nullptr;\n"
    "thread_local char t_buffer[512];\n"
    "thread_local const std::uint32_t id = 1;\n"
    "// never a std::mutex here\n",
    "platform/Flag_win32.cpp": "enum class Pumping : signed char { kNo, kYes };\n"
    "thread_local Pumping t_pumping = Pumping::kNo;",
    "forward/Random.cpp": "static_assert(std::is_trivially_destructible_v<std::mt19937>);\n"
    "thread_local std::mt19937 generator{1};",
}


class CheckWindowsRuntime(unittest.TestCase):
    def faults(self, files):
        with tempfile.TemporaryDirectory() as root:
            src = pathlib.Path(root)
            for rel, text in files.items():
                (src / rel).parent.mkdir(parents=True, exist_ok=True)
                (src / rel).write_text(text + "\n", encoding="utf-8")
            return check_windows_runtime.check(src)

    def test_each_breaking_file_is_named(self):
        faults = self.faults(BREAKING)
        for rel in BREAKING:
            self.assertTrue(any(f.startswith(rel + ":") for f in faults), f"{rel}: {faults}")
        # call_once and once_flag are two faults of the one file.
        self.assertEqual(sum(f.startswith("task/Once.cpp:") for f in faults), 2, faults)

    def test_files_that_keep_the_rules_pass(self):
        self.assertEqual(self.faults(PASSING), [])


if __name__ == "__main__":
    unittest.main()
