#!/usr/bin/env python3
"""Inputs and outputs that a transcript cannot describe: huge lines, standard
input that is empty, closed or a directory, and standard output whose reader
goes away (at a chosen prompt, or at any time) or that is a full disk. Each
case must get its sound answer, promptly and in flat memory; a failed write
ends the program with status 1 before it next waits for input.
Exits 0 when it does, 1 when not, 77 (skipped) when COMMAND is missing.

usage: hostile_input_test.py CASE [--no-memory-bound] [--crlf] -- COMMAND... | --list
--no-memory-bound: the peak-memory check is left out (sanitizer builds, wine, qemu).
--crlf: the program writes Windows line ends; CR LF is read as LF.
"""
import os
import signal
import subprocess
import sys
import threading
import time

import harness

MIB = 1 << 20
PEAK_LIMIT_KIB = 16 * 1024

BANNER, MENU, LEAVE, INVALID = harness.BANNER, harness.MENU, harness.LEAVE, harness.INVALID
PROMPT, RANGE, FAREWELL = harness.PROMPT, harness.RANGE, harness.FAREWELL
BINARY_5 = (harness.ANNOUNCE_BINARY + PROMPT + RANGE + PROMPT + harness.WORKING_BINARY
            + harness.RESULT_HEADING + "\n" + harness.result_line(5, "101", 2) + "\n"
            + harness.TEXTS["result_continue"])


def run_with_stdin(command, stdin):
    """Runs command with standard input from a file descriptor and returns its
    status and its whole output."""
    harness.waiting_for("the program to end")
    return harness.run(command, stdin=stdin)


def peak_while_waiting(command, chunks, marker, rest):
    """Writes the chunks to the program's input, waits until its output shows
    marker (it then waits for the next line), reads its peak resident memory,
    then writes rest and closes the input. Returns status, output, peak KiB.

    The peak is the program's own high-water mark, read from /proc while it
    is blocked; the resource usage that wait reports would also count the
    memory of the process it was started from."""
    child = harness.popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def feed():
        try:
            for chunk in chunks:
                child.stdin.write(chunk)
            child.stdin.flush()
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=feed)
    writer.start()
    output, _ = harness.read_until(child.stdout, marker)
    writer.join()
    with open(f"/proc/{child.pid}/status") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    try:
        child.stdin.write(rest)
        child.stdin.close()
    except BrokenPipeError:
        pass
    output += child.stdout.read()
    return child.wait(timeout=60), output, peak


CRLF = False  # set from --crlf


def as_written(output):
    """The output with Windows line ends read as LF, under --crlf."""
    return harness.crlf_as_lf(output)[0] if CRLF else output


def as_sent(text):
    """A text as the program puts it in its output: under --crlf, with CR LF."""
    return text.replace("\n", "\r\n" if CRLF else "\n").encode()


def expect(name, status, output, expected_status, expected_text):
    output = as_written(output)
    ok = True
    if status != expected_status:
        print(f"{name}: exit status {status}, expected {expected_status}")
        ok = False
    if output != expected_text.encode():
        print(f"{name}: unexpected output, {len(output)} bytes: {output[:300]!r} ... {output[-300:]!r}")
        ok = False
    return ok


def repeated(pattern, total):
    """total bytes of pattern, as 1 MiB chunks."""
    chunk = pattern * (MIB // len(pattern))
    return [chunk] * (total // len(chunk))


def long_line(command, bounded, chunks, marker, rest, expected):
    status, output, peak = peak_while_waiting(command, chunks, marker.encode(), rest)
    ok = expect("answer", status, output, 0, expected)
    print(f"peak resident memory: {peak} KiB")
    if bounded and peak > PEAK_LIMIT_KIB:
        print(f"more than {PEAK_LIMIT_KIB} KiB")
        ok = False
    return ok


def case_long_digit_line(command, bounded):
    chunks = [b"1\n\n"] + repeated(b"7", 64 * MIB) + [b"\n5\n\n"]
    return long_line(command, bounded, chunks, harness.CONTINUE, b"0\n\n",
                     BANNER + MENU + BINARY_5 + MENU + LEAVE + FAREWELL)


def case_long_garbage_line(command, bounded):
    chunks = repeated(b"\x00\xff\xfe garbage \xc3( \x80 -- ++ x", 64 * MIB) + [b"\n"]
    return long_line(command, bounded, chunks, INVALID, b"\n0\n\n",
                     BANNER + MENU + INVALID + MENU + LEAVE + FAREWELL)


def case_stdin_dev_null(command, _):
    with open(os.devnull, "rb") as f:
        status, output = run_with_stdin(command, f)
    return expect("/dev/null", status, output, 0, BANNER + MENU + FAREWELL)


def case_stdin_closed_pipe(command, _):
    read_end, write_end = os.pipe()
    os.close(write_end)
    status, output = run_with_stdin(command, read_end)
    os.close(read_end)
    return expect("closed pipe", status, output, 0, BANNER + MENU + FAREWELL)


def case_stdin_directory(command, _):
    # Reading fails at once: the dialogue ends as at the end of input, and the
    # exit status says the input could not be read.
    folder = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
    status, output = run_with_stdin(command, folder)
    os.close(folder)
    return expect("directory", status, output, 1, BANNER + MENU + FAREWELL)


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def reader_goes_away(command, sigpipe_ignored):
    """`yes 7 | conversor | head -c 1000`: the program must end promptly once
    nobody reads what it writes."""
    preexec = ignore_sigpipe if sigpipe_ignored else None
    harness.waiting_for("the first 1000 bytes of output")
    yes = harness.popen(["yes", "7"], stdout=subprocess.PIPE)
    child = harness.popen(command, stdin=yes.stdout, stdout=subprocess.PIPE, preexec_fn=preexec)
    yes.stdout.close()
    head = child.stdout.read(1000)
    child.stdout.close()
    started = time.monotonic()
    try:
        status = child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        print("still running 10 s after its reader went away")
        return False
    finally:
        yes.kill()
        yes.wait()
    print(f"ended {time.monotonic() - started:.3f} s after the reader went away, status {status}")
    head = as_written(head)
    ok = head.startswith(BANNER.encode() + MENU.encode() + INVALID.encode())
    if not ok:
        print(f"unexpected start of output: {head[:200]!r}")
    # With SIGPIPE the signal ends it; without, the failed write does, and
    # the status reports the failure.
    expected = -signal.SIGPIPE if not sigpipe_ignored else 1
    if status != expected:
        print(f"exit status {status}, expected {expected}")
        ok = False
    return ok


def case_stdout_reader_gone(command, _):
    return reader_goes_away(command, sigpipe_ignored=False)


def case_stdout_reader_gone_sigpipe_ignored(command, _):
    return reader_goes_away(command, sigpipe_ignored=True)


def ends_promptly(child, status_wanted, why):
    """The program ends within 10 s with status_wanted, though its input
    stays open: it must not wait for a line nobody will see asked for."""
    started = time.monotonic()
    try:
        status = child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        print(f"still running 10 s after {why}: it waits for input instead of leaving")
        return False
    finally:
        child.stdin.close()
    print(f"ended {time.monotonic() - started:.3f} s after {why}, status {status}")
    if status != status_wanted:
        print(f"exit status {status}, expected {status_wanted}")
        return False
    return True


def output_fails_after(command, typed, marker, then_typed):
    """Output is a pipe whose reader goes away once marker has come (SIGPIPE
    ignored, so the write fails instead of killing); then the user types a
    line. The next flush fails, and the program must leave with status 1 at
    once; before, everything up to marker was written."""
    child = harness.popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          preexec_fn=ignore_sigpipe)
    child.stdin.write(typed)
    child.stdin.flush()
    output, _ = harness.read_until(child.stdout, as_sent(marker))
    child.stdout.close()
    child.stdin.write(then_typed)
    child.stdin.flush()
    ok = ends_promptly(child, 1, f"the reader went away at {marker.strip()[:30]!r}")
    expected = (BANNER + MENU + (marker if marker != MENU else "")).encode()
    if as_written(output) != expected:
        print(f"unexpected output: {as_written(output)[-300:]!r}")
        ok = False
    return ok


def case_stdout_fails_before_number(command, _):
    # The announcement is answered; the number prompt cannot be shown.
    return output_fails_after(command, b"1\n", harness.ANNOUNCE_BINARY, b"\n")


def case_stdout_fails_before_enter(command, _):
    # An invalid choice; its "press Enter" cannot be shown.
    return output_fails_after(command, b"", MENU, b"7\n")


def case_stdout_fails_at_farewell(command, _):
    # Leaving: only the farewell, written as the program ends, fails.
    return output_fails_after(command, b"0\n", LEAVE, b"\n")


def case_stdout_dev_full(command, _):
    # Output to a full disk: nothing can be shown, so nothing is asked for.
    with open("/dev/full", "wb") as full:
        child = harness.popen(command, stdin=subprocess.PIPE, stdout=full)
    return ends_promptly(child, 1, "start with its output on /dev/full")


POSIX_HOST = ("linux", "posix", "qemu", "wine")
NO_POSIX_HOST = ("standard input a directory, /dev/full and a child's signal disposition "
                 "need a POSIX host")


def case(run, on=harness.SYSTEMS, why=""):
    """A table entry: run(command, bounded) with the options read first."""
    def check(args):
        global CRLF
        CRLF = "--crlf" in args.flags
        return run(args.command, "--no-memory-bound" not in args.flags)
    return harness.Case(check, harness.program, on=on, why=why)


CASES = {
    "long_digit_line": case(case_long_digit_line),
    "long_garbage_line": case(case_long_garbage_line),
    "stdin_dev_null": case(case_stdin_dev_null),
    "stdin_closed_pipe": case(case_stdin_closed_pipe),
    "stdin_directory": case(case_stdin_directory, POSIX_HOST, NO_POSIX_HOST),
    "stdout_reader_gone_sigpipe_ignored": case(case_stdout_reader_gone_sigpipe_ignored,
                                               POSIX_HOST, NO_POSIX_HOST),
    "stdout_fails_before_number": case(case_stdout_fails_before_number, POSIX_HOST, NO_POSIX_HOST),
    "stdout_fails_before_enter": case(case_stdout_fails_before_enter, POSIX_HOST, NO_POSIX_HOST),
    "stdout_fails_at_farewell": case(case_stdout_fails_at_farewell, POSIX_HOST, NO_POSIX_HOST),
    "stdout_dev_full": case(case_stdout_dev_full, POSIX_HOST, NO_POSIX_HOST),
    "stdout_reader_gone": case(case_stdout_reader_gone, ("linux", "posix", "qemu"),
                               "a Windows program gets no SIGPIPE"),
}

# A case written without its entry would never run: the listing refuses it,
# so that the build that reads the listing fails.
UNLISTED = sorted(name for name in globals()
                  if name.startswith("case_") and name[len("case_"):] not in CASES)
assert not UNLISTED, f"hostile cases with no entry in CASES: {', '.join(UNLISTED)}"

if __name__ == "__main__":
    sys.exit(harness.main(CASES, prefix="hostile."))
