#!/usr/bin/env python3
"""A conversion pauses about two seconds, between the working message and the
result, with prepared input through a pipe (pause); and the program starts no
process (no_process, which needs strace and a native program).

usage: pause_test.py pause|no_process -- COMMAND...
Exits 0 when it holds, 1 when not, 77 (skipped) when a tool is missing.
"""
import os
import subprocess
import sys
import tempfile
import time

import harness

INPUT = b"1\n\n10\n\n0\n\n"


def timed_chunks(command):
    """Runs the command on INPUT and returns its output as (time, bytes) pairs."""
    harness.waiting_for("the program's output on a conversion and leaving")
    child = harness.popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    child.stdin.write(INPUT)
    child.stdin.close()
    chunks = []
    while True:
        data = os.read(child.stdout.fileno(), 65536)
        if not data:
            break
        chunks.append((time.monotonic(), data))
    child.wait(timeout=60)
    return child.returncode, chunks


def check_pause(command):
    status, chunks = timed_chunks(command)
    output = b"".join(d for _, d in chunks)
    seen = b""
    working_at = result_at = None
    for at, data in chunks:
        seen += data
        if working_at is None and b"Convirtiendo" in seen:
            working_at = at
        if result_at is None and b"RESULTADO" in seen:
            result_at = at
    if status != 0 or working_at is None or result_at is None:
        print(f"unexpected run: status {status}, output {output!r}")
        return False
    pause = result_at - working_at
    print(f"pause between working message and result: {pause:.2f} s")
    if not 1.9 <= pause <= 4.0:
        print("expected a pause of about two seconds")
        return False
    return True


def check_no_process(command):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "trace")
        harness.waiting_for("the program to end under strace")
        subprocess.run(["strace", "-f", "-qq", "-o", log,
                        "-e", "trace=execve,execveat,fork,vfork,clone,clone3", *command],
                       input=INPUT, stdout=subprocess.DEVNULL, check=True, timeout=60)
        with open(log) as f:
            calls = [line.strip() for line in f if line.strip()]
    # The one execve is strace starting the program itself.
    started = calls[1:]
    print(f"process calls after start: {len(started)}")
    for c in started:
        print("  " + c)
    return not started


def main(argv):
    harness.deadline()
    check = argv[0]
    command = argv[argv.index("--") + 1:]
    tool = harness.missing(command[0], *(["strace"] if check == "no_process" else []))
    if tool:
        return harness.skipped(tool)
    ok = check_pause(command) if check == "pause" else check_no_process(command)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
