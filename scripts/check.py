#!/usr/bin/env python3
"""Builds and runs the whole test suite, one workflow preset a stage: with g++
and with clang, warnings as errors (the g++ build also runs the transcripts
under valgrind's memcheck and checks the release files), with the sanitizers,
the fuzzers, the coverage of src/ by the behaviour tests, the Windows program
under wine, the Raspberry Pi's programs and .debs under qemu-user, and the web
page in Chromium, Firefox and WebKit. For each stage it prints the failed tests
with their output's end, the skipped ones with their reasons, and its counts;
then the totals, and each failed stage with its log.

usage: scripts/check [STAGE...]      (CONVERSOR_JOBS: see scripts/stage.py)
"""
import shutil
import subprocess
import sys

import stage

# Each stage, and the compiler without which it cannot even build (then it
# is reported skipped, with that reason).
STAGES = {
    "ci-gcc": None,
    "ci-clang": None,
    "asan": None,
    "fuzz": None,
    "coverage": None,
    "windows": "x86_64-w64-mingw32-g++-posix",
    "arm64": "aarch64-linux-gnu-g++",
    "armhf": "arm-linux-gnueabihf-g++",
    "web": "emcc",
}


def coverage():
    """scripts/coverage, whose verdict is one test's."""
    log = stage.TOP / "build" / "coverage.check.log"
    with open(log, "w") as out:
        status = subprocess.run([sys.executable, str(stage.TOP / "scripts" / "coverage")],
                                stdout=out, stderr=subprocess.STDOUT).returncode
    text = log.read_text(errors="replace")
    shown = [line for line in text.splitlines()
             if line.startswith(("unreachable", "NOT RUN", "coverage of", "FAILED", "    ",
                                 "skipped", "SKIPPED"))]
    print("\n".join(shown))
    outcome = {0: "passed", 77: "skipped"}.get(status, "failed")
    return outcome, log


def main(names):
    names = names or list(STAGES)
    unknown = [n for n in names if n not in STAGES]
    if unknown:
        print(f"no such stage: {' '.join(unknown)} (the stages: {' '.join(STAGES)})")
        return 2
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    failed = []
    for name in names:
        print(f"== {name}", flush=True)
        compiler = STAGES[name]
        if compiler and shutil.which(compiler) is None:
            print(f"skipped {name}: {compiler} not found")
            totals["skipped"] += 1
            continue
        if name == "coverage":
            outcome, log = coverage()
            totals[outcome] += 1
            if outcome == "failed":
                failed.append(f"coverage (log: {log})")
            continue
        run = stage.workflow(name)
        run.report()
        for outcome in totals:
            totals[outcome] += len(run.named(outcome))
        if not run.ok:
            if not run.built or not run.tests:
                totals["failed"] += 1
            failed.append(f"{name} ({run.verdict().split(': ', 1)[1]}; log: {run.log})")
    print()
    for f in failed:
        print(f"FAILED stage {f}")
    print(f"check: {totals['passed']} passed, {totals['failed']} failed, "
          f"{totals['skipped']} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
