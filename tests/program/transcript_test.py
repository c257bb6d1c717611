#!/usr/bin/env python3
"""Feeds a prepared input to the program through a pipe and compares its whole
standard output with the expected transcript, byte for byte.

usage: transcript_test.py transcript|memcheck [--crlf] INPUT EXPECTED -- COMMAND...
       transcript_test.py --list

--crlf: the program writes Windows line ends; CR LF in its output is read as
LF, and nothing else is loosened.
memcheck: the program runs under valgrind's memcheck, which must find no
error and no leak. Valgrind's log must show that it really ran.
Exits 0 on a match, 1 on a difference, 77 (skipped) when the command's first
word, or valgrind, cannot be found.
"""
import os
import sys
import tempfile

import harness

MEMCHECK = ["valgrind", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=all",
            "--errors-for-leak-kinds=all"]


def memcheck_verdict(log_path):
    """What valgrind's log says, or why it cannot be trusted."""
    with open(log_path, errors="replace") as f:
        log = f.read()
    if "Memcheck, a memory error detector" not in log:
        return False, f"valgrind's log has no memcheck header: {log[:300]!r}"
    summary = [line for line in log.splitlines() if "ERROR SUMMARY:" in line]
    if not summary or "ERROR SUMMARY: 0 errors" not in summary[-1]:
        return False, "memcheck found errors:\n" + log
    return True, summary[-1].split("== ", 1)[-1]


def check(args, memcheck=False):
    crlf = "--crlf" in args.flags
    input_path, expected_path = args.values
    command = args.command
    with open(input_path, "rb") as f:
        given = f.read()
    with open(expected_path, "rb") as f:
        expected = f.read()

    with tempfile.TemporaryDirectory() as folder:
        log_path = os.path.join(folder, "memcheck.log")
        if memcheck:
            command = MEMCHECK + [f"--log-file={log_path}"] + command
        harness.waiting_for(f"the program to end on {os.path.basename(input_path)}")
        status, output = harness.run(command, given)
        ok = True
        if memcheck:
            clean, said = memcheck_verdict(log_path)
            print(said)
            ok = clean

    if crlf:
        output, lf_alone = harness.crlf_as_lf(output)
        if lf_alone:
            print("a line ends in LF alone, not CR LF")
            ok = False
    if status != 0:
        print(f"exit status {status}, expected 0")
        ok = False
    if output != expected:
        at = next((i for i, (a, b) in enumerate(zip(output, expected)) if a != b),
                  min(len(output), len(expected)))
        print(f"output differs from {expected_path} at byte {at}")
        print(f"expected: {expected[max(0, at - 60):at + 60]!r}")
        print(f"actual:   {output[max(0, at - 60):at + 60]!r}")
        ok = False
    return ok


FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "transcripts")


def transcripts():
    """Each NAME.in and NAME.out of the folder: a test of each run."""
    names = sorted(f[:-3] for f in os.listdir(FOLDER) if f.endswith(".in"))
    return [(name, [f"{FOLDER}/{name}.in".replace(os.sep, "/"),
                    f"{FOLDER}/{name}.out".replace(os.sep, "/")]) for name in names]


# Each transcript is run twice: as it is, and under valgrind's memcheck, which
# sees only a program run natively.
CASES = {
    "transcript": harness.Case(check, harness.program, timeout=90, labels=("transcript",),
                               each=transcripts),
    "memcheck": harness.Case(lambda args: check(args, memcheck=True), harness.program,
                             "valgrind", timeout=120, labels=("memcheck",), each=transcripts,
                             on=("linux", "posix"),
                             why="valgrind runs only a program of this machine's own, "
                                 "not one under qemu or wine, nor a Windows program",
                             unless={"sanitizers": "valgrind and the sanitizers do not mix"}),
}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
