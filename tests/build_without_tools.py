#!/usr/bin/env python3
"""The README's first command works where no test tool is: with GoogleTest,
Google Benchmark and Python hidden from CMake, the default preset configures,
builds a program that converts a number, and brings in no test.

usage: build_without_tools.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

import harness

HIDDEN = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON",
          "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]


def step(command, data=None):
    harness.waiting_for(" ".join(command))
    run = subprocess.run(command, input=data, capture_output=True)
    if run.returncode != 0:
        print(f"{' '.join(command)}: status {run.returncode}\n"
              + run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace"))
        sys.exit(1)
    return run.stdout.decode(errors="replace")


def main(argv):
    harness.deadline()
    source = argv[0]
    with tempfile.TemporaryDirectory() as build:
        # The preset's own build folder is left alone: -B puts this one aside.
        configured = step(["cmake", "-S", source, "--preset", "default", "-B", build, *HIDDEN])
        step(["cmake", "--build", build])
        listed = step(["ctest", "--test-dir", build, "-N"])
        output = step([os.path.join(build, "conversor")], b"3\n\n255\n\n0\n\n")
    ok = True
    if "255(10 = FF(16" not in output:
        print(f"no conversion: {output[-300:]!r}")
        ok = False
    if "Total Tests: 0" not in listed:
        print("tests were configured without their tools:\n" + listed)
        ok = False
    print("\n".join(line for line in configured.splitlines() if "left out" in line))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
