"""What every test runner here shares: the program's texts that tests look
for, the one way a runner starts (its arguments, its deadline, its table of
cases, a missing tool reported as a skip with its reason), how children are
run under the deadline and read until a marker, the paths of wine, a real
terminal under tmux, and how Windows line ends are read.

A runner declares its cases in a table and ends with `sys.exit(main(CASES))`;
the table is where CMake learns them from too (`RUNNER --list`).
CTest gives each test a TIMEOUT and passes a somewhat shorter one in
CONVERSOR_TEST_TIMEOUT, so that a hang is stopped here, with the children
killed and a line saying what was being waited for, before CTest's own kill
comes. Every child goes through popen() (or run(), step(), must(), which use
it), so that none outlives that deadline.
"""
import json
import glob
import os
import re
import shutil
import subprocess
import sys
import threading
import time

SKIP = 77

# The program's texts that runners look for are written once, in texts.json
# beside this file, which the JavaScript side and the fuzzers read too; the
# transcripts hold whole runs.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "texts.json"),
          encoding="utf-8") as _texts:
    TEXTS = json.load(_texts)
BANNER = TEXTS["banner"]
MENU = TEXTS["menu"]
CONTINUE = TEXTS["continue"]
LEAVE = TEXTS["leave"]
INVALID = TEXTS["invalid_choice"]
ANNOUNCE_BINARY = TEXTS["announce_binary"]
PROMPT = TEXTS["number_prompt"]
RANGE = TEXTS["out_of_range"]
WORKING_BINARY = TEXTS["working_binary"]
RESULT_HEADING = TEXTS["result_heading"]
FAREWELL = TEXTS["farewell"]
MENU_PROMPT = TEXTS["menu_prompt"]



def result_line(value, digits, base):
    """A conversion's result line, without its line end: 255(10 = FF(16."""
    return TEXTS["result_line"].format(value=value, digits=digits, base=base)


# Any result line, whatever its value, digits and base.
RESULT_LINE = re.compile(re.escape(TEXTS["result_line"]).replace(r"\{value\}", r"-?\d+")
                         .replace(r"\{digits\}", r"-?[0-9A-F]+").replace(r"\{base\}", r"\d+"))


# One whole session as a user types it: 255 in hexadecimal, then leaving;
# and the result line it must show.
SESSION_255 = b"3\n\n255\n\n0\n\n"
RESULT_255 = result_line(255, "FF", 16).encode()


def menu_on_screen(text=MENU):
    """The menu's lines as a terminal shows them: tabs expanded, no blanks at
    the end of a line."""
    return [line.rstrip() for line in text.expandtabs().split("\n")]


_children = []
_waiting_for = ["the program"]
_cleanups = []


def skip(reason):
    """Reports why the test cannot run; the exit status tells CTest it was
    skipped, and the line is what the suite's summary prints."""
    print(f"SKIPPED: {reason}", flush=True)
    return SKIP


# Each tool a test needs, and the Debian package it comes from, written once
# beside this file: a skip names what to install, and scripts/check reads it
# for the stages' compilers too.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools.json"),
          encoding="utf-8") as _tools:
    TOOLS = {k: v for k, v in json.load(_tools).items() if k != "_"}


def install_hint(tool):
    """Where a missing tool comes from, as a skip says it: (apt-get install
    PACKAGE), or what the table says for one that is no Debian package."""
    package = TOOLS.get(os.path.basename(tool))
    if package is None:
        # A path that no package gives is a file of the build.
        return "(not built)" if os.sep in tool or "/" in tool else \
            "(no package known: add it to tests/tools.json)"
    return f"({package})" if package.startswith("npm:") else f"(apt-get install {package})"


def skipped(tool):
    """Reports a missing tool as the reason of a skip, with its package."""
    return skip(f"{tool} not found {install_hint(tool)}".strip())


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


class Args:
    """A runner's command line, in the one form every runner takes:
    [CASE] [--FLAG...] ARGUMENT... [-- COMMAND...]. The command after `--`
    is the program under test, with its emulator if it has one."""

    def __init__(self, argv):
        split = argv.index("--") if "--" in argv else len(argv)
        self.command = argv[split + 1:]
        self.flags = {a for a in argv[:split] if a.startswith("--")}
        self.values = [a for a in argv[:split] if not a.startswith("--")]

    def __getitem__(self, n):
        return self.values[n]


# The systems a build's tests run on, as tests/CMakeLists.txt names them:
# Linux natively, another POSIX system natively (macOS), a Linux program for
# another processor run under qemu-user, a Windows program cross-built and run
# under wine, and Windows natively. PLACES adds the web page's build (whose
# tests name their browser engine) and the sanitized builds, which a test may
# be left out of whatever their system.
SYSTEMS = ("linux", "posix", "qemu", "wine", "windows")
PLACES = SYSTEMS + ("web", "sanitizers")


class Case:
    """One entry of a runner's table, and the one place that declares its
    test: the check, which takes the Args and returns whether it held (or an
    exit status), and the tools it needs, as names or as functions of the
    Args (the command's first word, a wine path). timeout is the test's time
    limit, in CTest and when run by hand (the runner's own deadline is ten
    seconds less); labels are CTest's labels beside its folder's; on, the
    places it runs on (of SYSTEMS, and "web"), and why, the reason it is left
    out of the other systems; unless, {PLACE: reason} for a place it is left out
    of whatever its system (sanitizers); test, the test's name when it is not
    the runner's prefix and the case's; serial, that CTest runs it alone; each,
    a function giving (NAME, [ARGUMENT...]) for a case run once an item (the
    test NAME.ITEM, with the item's arguments first)."""

    def __init__(self, check, *needs, timeout=60, labels=(), on=SYSTEMS, why="", test=None,
                 serial=False, unless=None, each=None):
        unknown = (set(on) | set(unless or {})) - set(PLACES)
        assert not unknown, f"unknown places {unknown}"
        assert set(SYSTEMS) <= set(on) or why, "a case left out somewhere says why"
        assert all((unless or {}).values()), "a case left out somewhere says why"
        self.check, self.needs, self.timeout = check, needs, timeout
        self.labels, self.on, self.why, self.test, self.serial = labels, on, why, test, serial
        self.unless, self.each = unless or {}, each

    def where(self):
        """The places the test belongs to, in the listing's form: a place
        where it runs, or PLACE=REASON where it is left out."""
        places = [s if s in self.on else f"{s}={self.why}" for s in SYSTEMS]
        places += [p for p in self.on if p not in SYSTEMS]
        places += [f"{p}={why}" for p, why in self.unless.items()]
        return "|".join(places)


def row(name, timeout, labels, where, command, flags=(), environment=()):
    """One test in the one listing form that every table prints and CMake's
    conversor_listed_tests reads (see cmake/tests.cmake): its name, time
    limit, labels, flags, environment, where it runs and is left out, and its
    command's words, apart by tabs; "-" for an empty list."""
    fields = [name, str(timeout), ",".join(labels) or "-", ",".join(flags) or "-",
              ",".join(environment) or "-", where, *command]
    # A semicolon would split CMake's list of fields.
    assert not any(c in field for field in fields for c in "\t\n;"), fields
    assert all(fields), fields
    return "\t".join(fields)


def listing(cases, prefix="", runner=None):
    """The table as CMake reads it at configure time (`RUNNER --list`), one
    test a line (row()): each case run as `RUNNER CASE [ITEM ARGUMENT...]
    ARGUMENT...`, with @PYTHON@ for Python and @ARGS@ for the arguments that
    the build gives the runner."""
    runner = os.path.abspath(runner or sys.argv[0]).replace(os.sep, "/")
    lines = []
    for name, case in cases.items():
        test = case.test or prefix + name
        items = case.each() if case.each else [(None, [])]
        for item, arguments in items:
            lines.append(row(f"{test}.{item}" if item else test, case.timeout, case.labels,
                             case.where(), ["@PYTHON@", runner, name, *arguments, "@ARGS@"],
                             flags=("serial",) if case.serial else ()))
    return "\n".join(lines)


def main(cases, argv=None, prefix=""):
    """The one opening of every runner: the case named by the first argument
    (a table of one case takes none), its deadline, a skip with its reason
    when a tool it needs is missing; then its check, whose truth becomes the
    exit status: 0 when it holds, 1 when not, 77 when skipped. `--list`
    prints the table instead (see listing); prefix begins each test's name."""
    argv = sys.argv[1:] if argv is None else argv
    if argv == ["--list"]:
        print(listing(cases, prefix))
        return 0
    if argv and argv[0] in cases:
        case, argv = cases[argv[0]], argv[1:]
    elif len(cases) == 1:
        case = next(iter(cases.values()))
    else:
        print(f"usage: {os.path.basename(sys.argv[0])} {'|'.join(cases)} ARGUMENT... | --list")
        return 2
    args = Args(argv)
    deadline(case.timeout - 10)
    for need in case.needs:
        tool = need(args) if callable(need) else need
        if tool and missing(tool):
            return skipped(tool)
    result = case.check(args)
    if result is True or result is False:
        return 0 if result else 1
    return result


def program(args):
    """The command's first word: the program under test, or its emulator."""
    return args.command[0] if args.command else None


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
    status and its standard output (unless options send it elsewhere)."""
    if data is not None:
        options["stdin"] = subprocess.PIPE
    options.setdefault("stdout", subprocess.PIPE)
    child = popen(command, **options)
    output, _ = child.communicate(data)
    return child.returncode, output


def run_apart(command, **options):
    """Runs command to its end; returns its status, its standard output and its
    standard error, apart."""
    child = popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)
    output, errors = child.communicate()
    return child.returncode, output, errors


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


def read_until(stream, marker, output=b""):
    """Reads a child's output (a pipe) until marker has come, or the output
    ends; returns all that was read, output included, and when the marker
    came (None if it never did). The read blocks: the deadline ends a wait
    for a marker that never comes."""
    waiting_for(f"{marker!r} in the output")
    while marker not in output:
        data = os.read(stream.fileno(), 65536)
        if not data:
            return output, None
        output += data
    return output, time.monotonic()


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


# Wine: where its prefix is, and how a program under it names a file of ours.

def wine_prefix():
    """The folder of wine's prefix: WINEPREFIX, or wine's own default."""
    return os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))


def wine_drive_c():
    return os.path.join(wine_prefix(), "drive_c")


def windows_path(path):
    """A path of this machine as a program under wine names it: on drive Z:,
    the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


EXIT_STATUS = re.compile(r"\[exit status (\d+)\]")


def terminal_socket(pid=None, number=None):
    """The name of a runner's tmux server: runner pid (and a number, for a
    runner that starts several), so that a run stopped from outside can end
    the servers its runners left (stop_terminals)."""
    name = f"conversor-test-{os.getpid() if pid is None else pid}"
    return name if number is None else f"{name}-{number}"


def stop_terminals(pid):
    """Ends every tmux server that the runner pid started."""
    folder = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), f"tmux-{os.getuid()}")
    name = terminal_socket(pid)
    for socket in glob.glob(os.path.join(folder, name)) + glob.glob(os.path.join(folder, name + "-*")):
        subprocess.run(["tmux", "-L", os.path.basename(socket), "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


class Terminal:
    """A real terminal: a tmux server of the test's own, one window of 80 by
    24 running a shell command, keys typed into it and its screen read back.
    The shell there shows the command's exit status when it ends (tmux's own
    record of it comes too late at times) and the window stays, so that it
    can be read; the server is ended at close(). socket names the server
    (terminal_socket() by default)."""

    def __init__(self, command, env=None, socket=None):
        self.socket = socket or terminal_socket()
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color",
                        **(env or {}))
        at_timeout(self.close)
        self.tmux("new-session", "-d", "-x", "80", "-y", "24",
                  f'{command}; echo "[exit status $?]"',
                  ";", "set-option", "-w", "remain-on-exit", "on")

    def tmux(self, *args):
        status, output = run(["tmux", "-u", "-f", "/dev/null", "-L", self.socket, *args],
                             env=self.env)
        if status != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: status {status}")
        return output.decode("utf-8", errors="replace")

    def lines(self, history=False):
        extra = ["-S", "-"] if history else []
        text = self.tmux("capture-pane", "-p", *extra)
        return [line.rstrip() for line in text.split("\n")]

    def keys(self, *keys):
        """Presses keys by tmux's names: Enter, C-z."""
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_until(self, holds, what, seconds=10):
        """Polls the screen until holds(lines) is true. A screen is read while
        the program may still be writing it, so a check of one reading could
        see a prompt left from before a clear, or a half-drawn screen."""
        waiting_for(what)
        limit = time.monotonic() + seconds
        while time.monotonic() < limit:
            if holds(self.lines()):
                return True
            time.sleep(0.05)
        print(f"no {what}; the screen:\n" + "\n".join(self.lines()))
        return False

    def wait_for(self, text, seconds=10):
        return self.wait_until(lambda lines: any(text in line for line in lines),
                               f"{text!r} on the screen", seconds)

    def exit_status(self, seconds=10):
        """Waits for the window's command to end by itself; returns its exit
        status, or None if it is still running."""
        found = []

        def shown(lines):
            found[:] = [m.group(1) for m in map(EXIT_STATUS.search, lines) if m]
            return bool(found)
        if not self.wait_until(shown, "the terminal's command to end", seconds):
            return None
        return int(found[0])

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
