#!/usr/bin/env python3
"""A conversion pauses two seconds, between the working message and the
result, with prepared input through a pipe (pause); and the program starts no
process (no_process, which needs strace and a native program).

A busy machine can only lengthen a pause measured by the clock, never shorten
it: so the clock gives the lower bound, from the working message's arrival to
the result's. The upper bound is taken from what the program asks for: with
--requested (a native program), the durations it passes to nanosleep or
clock_nanosleep, read under strace, must add up to 1.9 to 2.5 s. Without it
(wine, whose Sleep strace does not show) the clock gives both bounds, and
the test runs alone (serial, CTest's RUN_SERIAL) so that other tests do not lengthen it.
A pause of three seconds, or of one, fails either way.

usage: pause_test.py pause|no_process [--requested] -- COMMAND... | --list
(no_process takes --requested and does without it.)
Exits 0 when it holds, 1 when not, 77 (skipped) when a tool is missing.
"""
import os
import re
import subprocess
import sys
import tempfile

import harness

INPUT = b"1\n\n10\n\n0\n\n"
SHORTEST, LONGEST = 1.9, 2.5
SLEEP_CALLS = ["nanosleep", "clock_nanosleep"]
REQUEST = re.compile(r"nanosleep\([^{]*\{tv_sec=(\d+), tv_nsec=(-?\d+)\}")


def measure(command):
    """Runs the command on INPUT; returns its status, its output and the time
    from the working message to the result (None if either never came)."""
    child = harness.popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    child.stdin.write(INPUT)
    child.stdin.close()
    output, working_at = harness.read_until(child.stdout, harness.WORKING_BINARY.strip().encode())
    output, result_at = harness.read_until(child.stdout, harness.RESULT_HEADING.strip().encode(),
                                           output)
    output += child.stdout.read()
    status = child.wait()
    pause = result_at - working_at if working_at and result_at else None
    return status, output, pause


def within(what, seconds, shortest, longest):
    print(f"{what}: {seconds:.3f} s")
    if not shortest <= seconds <= longest:
        print(f"expected a pause of two seconds: {what} {shortest} to {longest} s")
        return False
    return True


def check_pause(args):
    requested = "--requested" in args.flags
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "trace")
        command = args.command
        if requested:
            command = ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(SLEEP_CALLS),
                       *command]
        status, output, pause = measure(command)
        if status != 0 or pause is None:
            print(f"unexpected run: status {status}, output {output!r}")
            return False
        if not requested:
            return within("pause between working message and result", pause, SHORTEST, LONGEST)
        with open(log) as f:
            asked = [int(s) + int(ns) / 1e9 for s, ns in REQUEST.findall(f.read())]
    print(f"sleeps asked for: {asked}")
    ok = within("pause between working message and result, at least", pause, SHORTEST,
                float("inf"))
    return within("sleep asked for in all", sum(asked), SHORTEST, LONGEST) and ok


def check_no_process(args):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "trace")
        harness.waiting_for("the program to end under strace")
        status, _ = harness.run(["strace", "-f", "-qq", "-o", log,
                                 "-e", "trace=execve,execveat,fork,vfork,clone,clone3",
                                 *args.command], INPUT, stdout=subprocess.DEVNULL)
        if status != 0:
            print(f"strace or the program failed: status {status}")
            return False
        with open(log) as f:
            calls = [line.strip() for line in f if line.strip()]
    # The one execve is strace starting the program itself.
    started = calls[1:]
    print(f"process calls after start: {len(started)}")
    for c in started:
        print("  " + c)
    return not started


CASES = {
    "pause": harness.Case(check_pause, harness.program,
                          lambda args: "strace" if "--requested" in args.flags else None,
                          serial=True),
    "no_process": harness.Case(check_no_process, harness.program, "strace",
                               test="no_process_started", on=("linux", "posix"),
                               why="strace follows only a program that runs natively"),
}

if __name__ == "__main__":
    # LeakSanitizer cannot run under strace (ptrace), and its check at exit
    # would start a helper task that counts as a process; memcheck looks for
    # leaks instead.
    os.environ["ASAN_OPTIONS"] = "detect_leaks=0"
    sys.exit(harness.main(CASES))
