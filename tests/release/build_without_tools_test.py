#!/usr/bin/env python3
"""The README's first command works where no test tool is: with GoogleTest,
Google Benchmark and Python hidden from CMake, the default preset configures,
builds a program that converts a number, and brings in no test.

usage: build_without_tools_test.py SOURCE_DIR
"""
import os
import sys
import tempfile

import harness

HIDDEN = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON",
          "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]


def check(args):
    source = args[0]
    with tempfile.TemporaryDirectory() as build:
        # The preset's own build folder is left alone: -B puts this one aside.
        configured = harness.must(["cmake", "-S", source, "--preset", "default", "-B", build,
                                   *HIDDEN], "the configure step")
        harness.must(["cmake", "--build", build], "the build")
        listed = harness.must(["ctest", "--test-dir", build, "-N"], "the list of tests")
        harness.waiting_for("the program")
        _, output = harness.run([os.path.join(build, "conversor")], harness.SESSION_255)
    ok = True
    if harness.RESULT_255 not in output:
        print(f"no conversion: {output[-300:]!r}")
        ok = False
    if "Total Tests: 0" not in listed:
        print("tests were configured without their tools:\n" + listed)
        ok = False
    print("\n".join(line for line in configured.splitlines() if "left out" in line))
    return ok


CASES = {"build_without_test_tools": harness.Case(
    check, "cmake", "ctest", timeout=120, on=("linux", "posix"),
    why="it configures the default preset, a native build: a cross build's tools are the "
        "native build's")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
