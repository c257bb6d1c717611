"""What every test runner here shares: how a missing tool is reported, how a
child that hangs is stopped, and how Windows line ends are read.

A runner calls deadline() first. CTest gives each test a TIMEOUT and passes a
somewhat shorter one in CONVERSOR_TEST_TIMEOUT, so that a hang is stopped here,
with the children killed and a line saying what was being waited for, before
CTest's own kill comes.
"""
import os
import shutil
import subprocess
import sys
import threading

SKIP = 77

_children = []
_waiting_for = ["the program"]
_cleanups = []


def skipped(tool):
    """Reports a missing tool; the exit status tells CTest the test was skipped."""
    print(f"SKIPPED: {tool} not found")
    return SKIP


def missing(*tools):
    """The first of tools that cannot be found (on PATH, or as a path), or None."""
    for tool in tools:
        if shutil.which(tool) is None:
            return tool
    return None


def _expired():
    print(f"TIMEOUT: no answer in {os.environ.get('CONVERSOR_TEST_TIMEOUT')} s while waiting for "
          f"{_waiting_for[-1]}", flush=True)
    for child in _children:
        try:
            child.kill()
        except OSError:
            pass
    for cleanup in _cleanups:
        cleanup()
    os._exit(1)


def deadline(default=60):
    """Ends the runner, as a failure, once its time is up."""
    seconds = int(os.environ.get("CONVERSOR_TEST_TIMEOUT", default))
    os.environ["CONVERSOR_TEST_TIMEOUT"] = str(seconds)
    # A timer thread, not SIGALRM, so that the runners work on Windows too.
    timer = threading.Timer(seconds, _expired)
    timer.daemon = True
    timer.start()


def waiting_for(what):
    """Names what the runner waits for, for the message of a timeout."""
    _waiting_for.append(what)


def at_timeout(cleanup):
    """Runs cleanup (with no arguments) if the deadline passes."""
    _cleanups.append(cleanup)


def popen(command, **options):
    """subprocess.Popen, with the child killed when the deadline passes."""
    child = subprocess.Popen(command, **options)
    _children.append(child)
    return child


def run(command, data=None, **options):
    """Runs command to its end with data on its standard input; returns its
    status and its standard output."""
    if data is not None:
        options["stdin"] = subprocess.PIPE
    child = popen(command, stdout=subprocess.PIPE, **options)
    output, _ = child.communicate(data)
    return child.returncode, output


def step(command, what, **options):
    """Runs a step the test depends on (a build, an installer), waiting for it
    by name; returns its status and its output, standard error included, as
    text."""
    waiting_for(what)
    child = popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **options)
    output, _ = child.communicate()
    return child.returncode, output.decode(errors="replace")


def must(command, what, **options):
    """step(), for a step without which the test cannot go on: a failure
    ends the runner as a failed test, with the step's output."""
    status, output = step(command, what, **options)
    if status != 0:
        print(f"{' '.join(command)}: status {status}\n{output}")
        sys.exit(1)
    return output


def crlf_throughout(path):
    """Whether a file's lines all end in CR LF, as Notepad and the Windows
    console expect."""
    with open(path, "rb") as f:
        data = f.read()
    return b"\r\n" in data and not crlf_as_lf(data)[1]


def crlf_as_lf(output):
    """Windows line ends read as LF; also says whether some line ended in LF
    alone, which a Windows program in text mode never writes."""
    lf_alone = output.count(b"\n") != output.count(b"\r\n")
    return output.replace(b"\r\n", b"\n"), lf_alone
