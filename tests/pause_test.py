#!/usr/bin/env python3
"""A conversion pauses about two seconds, between the working message and the
result, with prepared input through a pipe; and the program starts no process.

usage: pause_test.py -- COMMAND...
Exits 0 when both hold, 1 when not, 77 (skipped) when COMMAND is missing.
The process check needs strace and is made only for a native program.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

INPUT = b"1\n\n10\n\n0\n\n"


def timed_chunks(command):
    """Runs the command on INPUT and returns its output as (time, bytes) pairs."""
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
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
    if shutil.which("strace") is None:
        print("strace not found: process check not made")
        return True
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "trace")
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
    command = argv[argv.index("--") + 1:]
    if shutil.which(command[0]) is None:
        print(f"SKIPPED: {command[0]} not found")
        return 77
    ok = check_pause(command)
    native = len(command) == 1
    if native:
        ok = check_no_process(command) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
