#!/usr/bin/env python3
"""Feeds a prepared input to the program through a pipe and compares its whole
standard output with the expected transcript, byte for byte.

usage: run_transcript.py [--crlf] INPUT EXPECTED -- COMMAND...

--crlf: the program writes Windows line ends; CR LF in its output is read as
LF, and nothing else is loosened.
Exits 0 on a match, 1 on a difference, 77 (skipped) when the command's first
word cannot be found.
"""
import shutil
import subprocess
import sys


def main(argv):
    crlf = "--crlf" in argv
    args = [a for a in argv if a != "--crlf"]
    split = args.index("--")
    input_path, expected_path = args[:split]
    command = args[split + 1:]
    if shutil.which(command[0]) is None:
        print(f"SKIPPED: {command[0]} not found")
        return 77

    with open(input_path, "rb") as f:
        given = f.read()
    with open(expected_path, "rb") as f:
        expected = f.read()

    run = subprocess.run(command, input=given, stdout=subprocess.PIPE, timeout=120)
    output = run.stdout.replace(b"\r\n", b"\n") if crlf else run.stdout

    ok = True
    if crlf and output.count(b"\n") != run.stdout.count(b"\r\n"):
        print("a line ends in LF alone, not CR LF")
        ok = False
    if run.returncode != 0:
        print(f"exit status {run.returncode}, expected 0")
        ok = False
    if output != expected:
        at = next((i for i, (a, b) in enumerate(zip(output, expected)) if a != b),
                  min(len(output), len(expected)))
        print(f"output differs from {expected_path} at byte {at}")
        print(f"expected: {expected[max(0, at - 60):at + 60]!r}")
        print(f"actual:   {output[max(0, at - 60):at + 60]!r}")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
