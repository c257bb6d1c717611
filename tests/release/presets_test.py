#!/usr/bin/env python3
"""Each preset's facts are written once, in CMakePresets.json's vendor
fields (scripts/run/presets.py reads them), and what else names them agrees.

presets_table SOURCE_DIR: every workflow preset is a stage of scripts/check or
  names the file that runs it, which does; a stage has a test step; every
  need names its Debian package, .ci/run installs each of them (from
  .ci/packages, or node and npm by command), and the tests' table of tools
  (tests/tools.json, where there is one) names the same package; the
  compiler the table names is the one CMake is given, by the preset's
  CMAKE_CXX_COMPILER or by the tree's toolchain file.
stage_skips SOURCE_DIR: scripts/check's verdict on a machine that lacks what a
  stage needs: a missing compiler, or one that cannot build a program with
  the sanitizers or GoogleTest's header, makes the stage skipped with a
  reason that names the Debian package; with everything there, none.
stage_progress SOURCE_DIR: what scripts/check shows in a log while a stage
  runs, from the stage's output: a line as it configures, builds and tests,
  then one a test as CTest ends it, with its outcome as CTest names it.

usage: presets_test.py presets_table|stage_skips|stage_progress SOURCE_DIR | --list
"""
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import harness

# What .ci/run asks for by command, not through .ci/packages.
BY_COMMAND = {"nodejs", "npm"}
KINDS = ("command", "compiler", "header", "sanitizer")


def table(source):
    sys.path.insert(0, os.path.join(source, "scripts", "run"))
    import presets  # noqa: E402 - the tree's own reader, from the tree under test
    return presets, presets.Table(top=source)


def named_in(path, name, kinds):
    """Whether the file names the preset: as it is, or, for release-KIND, as
    the release-$kind the release files' loop makes of a kind listed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if re.search(rf"(?<![\w$-]){re.escape(name)}(?![\w-])", text):
        return True
    return name.startswith("release-") and name[len("release-"):] in kinds \
        and "release-$kind" in text


def toolchain_compiler(source, toolchain):
    """CMAKE_CXX_COMPILER as a toolchain file sets it."""
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "show.cmake")
        with open(script, "w") as f:
            f.write(f'include("{toolchain}")\nmessage(STATUS "compiler=${{CMAKE_CXX_COMPILER}}")\n')
        status, output = harness.run(["cmake", "-P", script], cwd=folder)
    found = re.search(r"compiler=(\S*)", output.decode(errors="replace"))
    return found.group(1) if status == 0 and found else None


def check_table(args):
    source = args[0]
    _, presets = table(source)
    ok = True

    def fail(text):
        nonlocal ok
        print(text)
        ok = False

    with open(os.path.join(source, "packaging", "release-files.txt"), encoding="utf-8") as f:
        kinds = {line.split()[0] for line in f if line.strip() and not line.startswith("#")}
    for name, workflow in presets.workflows.items():
        facts = workflow.get("vendor", {}).get("conversor", {})
        if facts.get("stage"):
            if not any(step["type"] == "test" for step in workflow["steps"]):
                fail(f"stage {name}: its workflow has no test step")
            continue
        runner = facts.get("runBy")
        if not runner:
            fail(f"workflow preset {name}: no stage of scripts/check runs it, and it names "
                 "no file that does (vendor.conversor.stage or runBy)")
        elif not os.path.isfile(os.path.join(source, runner)):
            fail(f"workflow preset {name}: run by {runner}, which is not there")
        elif not named_in(os.path.join(source, runner), name, kinds):
            fail(f"workflow preset {name}: run by {runner}, which does not name it")
    print(f"stages: {' '.join(presets.stages())}")

    with open(os.path.join(source, ".ci", "packages"), encoding="utf-8") as f:
        installed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    with open(os.path.join(source, ".ci", "run"), encoding="utf-8") as f:
        run = f.read()
    for package in BY_COMMAND:
        if package not in run:
            fail(f".ci/run no longer asks for {package} by command")
    for name in presets.configure:
        for need in presets.needs(name):
            kind = [k for k in KINDS if k in need]
            if len(kind) != 1 or not need.get("package"):
                fail(f"preset {name}: a need is not one of {KINDS} with its package: {need}")
    for package in presets.packages():
        if package not in installed | BY_COMMAND:
            fail(f"{package}: a preset needs it, and .ci/packages does not list it")
    # The tests' own table of where each tool comes from, where the tree has one.
    tools_file = os.path.join(source, "tests", "tools.json")
    if os.path.isfile(tools_file):
        with open(tools_file, encoding="utf-8") as f:
            tools = json.load(f)
        said = {}
        for name in presets.configure:
            for need in presets.needs(name):
                tool = need.get("command") or need.get("compiler") or need.get("name")
                said[tool] = need["package"]
        for tool, package in sorted(said.items()):
            if tool in tools and tools[tool] != package:
                fail(f"{tool}: the presets say it comes from {package}, tests/tools.json "
                     f"from {tools[tool]}")

    for name, preset in presets.configure.items():
        if preset.get("hidden"):
            continue
        compiler = presets.compiler(name)
        given = presets.setting(name, "CMAKE_CXX_COMPILER")
        toolchain = presets.setting(name, "toolchainFile") or ""
        if toolchain.startswith("${sourceDir}/"):
            path = toolchain.replace("${sourceDir}", os.path.abspath(source), 1)
            given = toolchain_compiler(source, path)
            if not given:
                fail(f"preset {name}: {path} names no C++ compiler that cmake -P can read")
                continue
        if given and given != compiler:
            fail(f"preset {name}: the table names {compiler}, CMake is given {given}")
    return ok


# Each case: the stage, the programs found on PATH (a compiler that builds
# every probe or none), and the reason scripts/check must give (None: it runs).
SKIPS = [
    ("ci-clang", {}, "clang++ not found (apt-get install clang)"),
    ("asan", {}, "clang++ not found (apt-get install clang)"),
    ("asan", {"clang++": 1}, "the sanitizers' runtime not found, GoogleTest not found "
                             "(apt-get install libclang-rt-14-dev libgtest-dev)"),
    ("fuzz", {"clang++": 1}, "libFuzzer not found, the sanitizers' runtime not found "
                             "(apt-get install libclang-rt-14-dev)"),
    ("fuzz", {"clang++": 0}, None),
    ("ci-gcc", {"g++": 1}, "GoogleTest not found (apt-get install libgtest-dev)"),
    ("ci-gcc", {"g++": 0}, None),
    ("arm64", {}, "aarch64-linux-gnu-g++ not found, dpkg-architecture not found "
                  "(apt-get install g++-aarch64-linux-gnu dpkg-dev)"),
]


def check_skips(args):
    source = args[0]
    sys.path.insert(0, os.path.join(source, "scripts", "run"))
    import check  # noqa: E402 - scripts/check's own decision
    ok = True
    for stage, programs, expected in SKIPS:
        with tempfile.TemporaryDirectory() as folder:
            # The tools every stage needs, as they are here, and the programs
            # of the case: a compiler that exits with the status given.
            for tool in ("cmake", "ninja", "python3"):
                os.symlink(shutil.which(tool), os.path.join(folder, tool))
            for program, status in programs.items():
                path = os.path.join(folder, program)
                with open(path, "w") as f:
                    f.write(f"#!/bin/sh\nexit {status}\n")
                os.chmod(path, 0o755)
            said = check.lacking(stage, path=folder)
        shown = ", ".join(f"{p} exits {s}" for p, s in programs.items()) or "no compiler"
        print(f"{stage} ({shown}): {said or 'runs'}")
        if said != expected:
            print(f"  expected: {expected or 'runs'}")
            ok = False
    return ok


# What a stage writes as it runs (CMake's, Ninja's and CTest's lines, one of
# each outcome CTest names), and what scripts/check shows of it in a log.
OUTPUT = [
    ("-- The CXX compiler identification is GNU 12.2.0", ["stage: configuring"]),
    ("-- Configuring done", []),
    ("[1/9] Building CXX object CMakeFiles/conversor.dir/src/main.cpp.o", ["stage: building"]),
    ("[9/9] Linking CXX executable conversor", []),
    ("Test project /tmp/build", ["stage: testing"]),
    ("    Start 1: ok", []),
    ("1/7 Test #1: ok ...............................   Passed    0.02 sec",
     ["  1/7 passed   ok (0.0 s)"]),
    ("2/7 Test #2: bad.one ..........................***Failed    1.50 sec",
     ["  2/7 failed   bad.one (1.5 s)"]),
    ("3/7 Test #5: gone .............................***Not Run   0.00 sec",
     ["  3/7 not run  gone (0.0 s)"]),
    ("4/7 Test #4: skip .............................***Skipped   0.00 sec",
     ["  4/7 skipped  skip (0.0 s)"]),
    ("5/7 Test #6: crash ............................***Exception: SegFault  0.01 sec",
     ["  5/7 exception: segfault crash (0.0 s)"]),
    ("6/7 Test #3: slow .............................***Timeout  90.02 sec",
     ["  6/7 timeout  slow (90.0 s)"]),
    (" 7/7 Test #10: Digits.Table ...................   Passed    0.04 sec",
     ["  7/7 passed   Digits.Table (0.0 s)"]),
    ("100% tests passed, 0 tests failed out of 7", []),
]


def check_progress(args):
    sys.path.insert(0, os.path.join(args[0], "scripts", "run"))
    import check  # noqa: E402 - scripts/check's own reading of a stage's output

    class Log(io.StringIO):
        def isatty(self):
            return False
    ok = True
    out = Log()
    progress = check.Progress("stage", out)
    for line, expected in OUTPUT:
        before = len(out.getvalue())
        progress(line + "\n")
        shown = out.getvalue()[before:].splitlines()
        if shown != expected:
            print(f"{line!r}\n  shown:    {shown}\n  expected: {expected}")
            ok = False
    print(out.getvalue(), end="")
    return ok


CASES = {
    "presets_table": harness.Case(check_table, "cmake", timeout=30, on=("linux", "posix"),
                                  why="the tree's own checks, made once, on the build machine"),
    "stage_skips": harness.Case(check_skips, "cmake", timeout=30, on=("linux", "posix"),
                                why="the tree's own checks, made once, on the build machine"),
    "stage_progress": harness.Case(check_progress, timeout=30, on=("linux", "posix"),
                                   why="the tree's own checks, made once, on the build machine"),
}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
