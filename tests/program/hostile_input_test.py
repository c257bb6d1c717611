#!/usr/bin/env python3
"""Inputs and outputs that a transcript cannot describe: huge lines, standard
input that is empty, closed or a directory, and standard output whose reader
goes away. Each case must get its sound answer, promptly and in flat memory.
Exits 0 when it does, 1 when not, 77 (skipped) when COMMAND is missing.

usage: hostile_input_test.py CASE [--no-memory-bound] [--crlf] -- COMMAND...
--no-memory-bound: the peak-memory check is left out (sanitizer builds, wine).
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

BANNER = "CONVERSOR DECIMAL - BINARIO - OCTAL - HEXADECIMAL\n"
MENU = ("\n---------------- MENÚ ----------------\n\t0) Salir.\n\t1) Convertir decimal a binario."
        "\n\t2) Convertir decimal a octal.\n\t3) Convertir decimal a hexadecimal."
        "\n--------------------------------------\nElija una opción: ")
LEAVE = "\nVa a abandonar el programa. Pulse INTRO para continuar..."
INVALID = "\nOpción no válida. Pulse INTRO para continuar..."
PROMPT = "\nIntroduzca un número en sistema decimal (cifras del 0 al 9): "
RANGE = "\nNúmero fuera de rango (de -2147483648 a 2147483647)."
FAREWELL = "\nPrograma terminado.\n"
BINARY_5 = ("\nVa a convertir un número en binario. Pulse INTRO para continuar..." + PROMPT + RANGE + PROMPT
            + "Convirtiendo decimal a binario...\n\nRESULTADO:\n5(10 = 101(2\n\nPulse INTRO para continuar...")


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
    harness.waiting_for(f"{marker!r} in the output")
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
    output = b""
    while marker not in output:
        data = os.read(child.stdout.fileno(), 65536)
        if not data:
            break
        output += data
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
    return long_line(command, bounded, chunks, "Pulse INTRO para continuar...", b"0\n\n",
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


def reader_goes_away(command, ignore_sigpipe):
    """`yes 7 | conversor | head -c 1000`: the program must end promptly once
    nobody reads what it writes."""
    preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore_sigpipe else None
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
    expected = -signal.SIGPIPE if not ignore_sigpipe else 1
    if status != expected:
        print(f"exit status {status}, expected {expected}")
        ok = False
    return ok


def case_stdout_reader_gone(command, _):
    return reader_goes_away(command, ignore_sigpipe=False)


def case_stdout_reader_gone_sigpipe_ignored(command, _):
    return reader_goes_away(command, ignore_sigpipe=True)


def main(argv):
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    name = options[0]
    bounded = "--no-memory-bound" not in options
    global CRLF
    CRLF = "--crlf" in options
    case = globals()["case_" + name]
    harness.deadline()
    if harness.missing(command[0]):
        return harness.skipped(command[0])
    return 0 if case(command, bounded) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
