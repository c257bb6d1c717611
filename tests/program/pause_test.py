#!/usr/bin/env python3
"""A conversion pauses two seconds, between the working message and the
result, with prepared input through a pipe (pause); and the program starts no
process (no_process, which needs strace and a native program).

The pause is measured from the working message's arrival to the result's.
Over many runs, up to 16 side by side and on two cores, it came between 1.99
and 2.01 s natively and between 1.99 and 2.04 s under wine; the bounds leave
a busy machine room and fail a pause of three seconds, or of one.

usage: pause_test.py pause|no_process -- COMMAND...
Exits 0 when it holds, 1 when not, 77 (skipped) when a tool is missing.
"""
import os
import subprocess
import sys
import tempfile

import harness

INPUT = b"1\n\n10\n\n0\n\n"
SHORTEST, LONGEST = 1.9, 2.5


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


def check_pause(command):
    status, output, pause = measure(command)
    if status != 0 or pause is None:
        print(f"unexpected run: status {status}, output {output!r}")
        return False
    print(f"pause between working message and result: {pause:.3f} s")
    if not SHORTEST <= pause <= LONGEST:
        print(f"expected a pause of two seconds, {SHORTEST} to {LONGEST} s as measured here")
        return False
    return True


def check_no_process(command):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "trace")
        harness.waiting_for("the program to end under strace")
        status, _ = harness.run(["strace", "-f", "-qq", "-o", log,
                                 "-e", "trace=execve,execveat,fork,vfork,clone,clone3", *command],
                                INPUT, stdout=subprocess.DEVNULL)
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


# Each check, with the tool it needs beside the program.
CHECKS = {
    "pause": (check_pause, None),
    "no_process": (check_no_process, "strace"),
}


def main(argv):
    harness.deadline()
    check, tool = CHECKS[argv[0]]
    command = argv[argv.index("--") + 1:]
    absent = harness.missing(command[0], *([tool] if tool else []))
    if absent:
        return harness.skipped(absent)
    return 0 if check(command) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
