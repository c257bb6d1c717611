#!/usr/bin/env python3
"""The README's shell blocks work as a user runs them: every ```sh block, top
to bottom, one line a command, typed into one shell that starts in a fresh
copy of the source tree, as a reader follows the page. Its first two
commands are the ones the project promises, at the top. Every block must
leave the shell in the folder where it found it: a block that moves it (a
`cd` not undone) fails the test there, as it would strand the reader's next
block.

A command that starts the program gets a session on its standard input and
must show a conversion. What would change this machine is kept off it:
apt-get only simulates (-s), wherever it stands in a line; /usr/local
stands for a scratch folder, and ~ for another. The scratch /usr/local
starts with the folders a fresh Debian 12 has there, and once the README's
way back has run it must hold those alone: no file, and no folder the
install made. `bash scripts/check` is the suite
this test belongs to, run by .ci/run: not here.

usage: readme_test.py README SOURCE_DIR
Exits 77 (skipped) when apt-get is missing, or when a command was left out
for want of the tools its preset needs (the rest is run all the same).
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import harness

PROMISED = ["cmake --preset default && cmake --build --preset default && build/default/conversor",
            "bash scripts/check"]
SUITE = "bash scripts/check"


def preset_tools_of(source):
    """The programs each preset's command needs beyond those of the native
    build, as the presets' table (scripts/run/presets.py) says: for each
    `--preset NAME` a command may hold, that preset's."""
    sys.path.insert(0, os.path.join(source, "scripts", "run"))
    import presets  # noqa: E402 - the tree's own table, from the tree under test
    table = presets.Table(top=source)
    native = set(table.commands("default"))
    tools = {}
    for name, preset in table.configure.items():
        extra = [c for c in table.commands(name) if c not in native]
        if not preset.get("hidden") and extra:
            tools[re.compile(rf"--preset[ =]{re.escape(name)}(?![\w-])")] = extra
    # The site's icons are drawn at build time, on request.
    tools[re.compile(r"--target[ =]site(?![\w-])")] = ["rsvg-convert"]
    return tools


def blocks(readme):
    """The ```sh blocks, in order, each the list of its commands; a line
    ending in a backslash goes on with the next."""
    with open(readme, encoding="utf-8") as f:
        found = re.findall(r"^```sh\n(.*?)^```", f.read(), re.M | re.S)
    return [[line.strip() for line in block.replace("\\\n", " ").splitlines()
             if line.strip() and not line.strip().startswith("#")]
            for block in found]


class Shell:
    """One sh for the whole README, as a reader's terminal has one: a `cd`
    made by one command holds for the next. Each command reads the session
    from a file and writes into another; all the shell itself writes is one
    line after each command, with its status and the shell's folder."""

    def __init__(self, folder, scratch, env):
        self.session = os.path.join(scratch, "session")
        self.output = os.path.join(scratch, "output")
        with open(self.session, "wb") as f:
            f.write(harness.SESSION_255)
        self.child = harness.popen(["sh"], cwd=folder, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        self.unread = b""

    def run(self, command):
        """Runs one command line; returns its status (None if the shell
        ended), all it wrote, and the folder the shell is then in."""
        status, errors = harness.run(["sh", "-n", "-c", command], stderr=subprocess.STDOUT)
        if status != 0:
            return status, errors.decode(errors="replace"), None
        # A group, not a subshell: what the command does to the shell stays.
        self.child.stdin.write(f"{{ {command}\n}} <{shlex.quote(self.session)} "
                               f">{shlex.quote(self.output)} 2>&1\n"
                               "printf '%s %s\\n' \"$?\" \"$PWD\"\n".encode())
        self.child.stdin.flush()
        self.unread, came = harness.read_until(self.child.stdout, b"\n", self.unread)
        with open(self.output, "rb") as f:
            shown = f.read().decode(errors="replace")
        if came is None:
            return None, shown, None
        line, self.unread = self.unread.split(b"\n", 1)
        status, folder = line.decode().split(" ", 1)
        return int(status), shown, folder

    def close(self):
        self.child.stdin.close()
        self.child.wait()


def check(args):
    readme, source = args.values
    found = blocks(readme)
    preset_tools = preset_tools_of(source)
    ok = True
    left_out = None
    promised = [line for block in found for line in block if line in PROMISED]
    if promised[:2] != PROMISED:
        print(f"the README's promised commands are not its first ones: {PROMISED}")
        ok = False
    with tempfile.TemporaryDirectory() as scratch:
        scratch = os.path.realpath(scratch)
        tree = os.path.join(scratch, "conversor")
        shutil.copytree(source, tree, symlinks=True, ignore=shutil.ignore_patterns(
            "build", ".git", "__pycache__", "node_modules"))
        prefix = os.path.join(scratch, "usr-local")
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        # What Debian 12's base-files makes in /usr/local, among others.
        debian = {os.path.join(prefix, *f.split("/")) for f in ("bin", "share", "share/man")}
        for folder in debian:
            os.makedirs(folder, exist_ok=True)
        # The suite runs this beside other tests: the build takes a few cores.
        env = dict(os.environ)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        shell = Shell(tree, scratch, env)
        folder = tree
        stop = False
        for block in found:
            for line in block:
                if line == SUITE:
                    print(f"$ {line}   (not run: the suite itself)")
                    continue
                tool = next((harness.missing(*tools) for preset, tools in preset_tools.items()
                             if preset.search(line) and harness.missing(*tools)), None)
                if tool:
                    print(f"$ {line}   (not run: {tool} not found)")
                    left_out = tool
                    continue
                command = re.sub(r"\bapt-get ", "apt-get -s ", line).replace("/usr/local", prefix)
                command = re.sub(r"(?<![\w/])~(?=/|\s|$)", home, command)
                print(f"$ {line}")
                harness.waiting_for(line)
                status, shown, folder = shell.run(command)
                if status != 0:
                    print(f"{'the shell ended' if status is None else f'status {status}'}:\n"
                          f"{shown[-1500:]}")
                    ok = False
                    stop = True
                    break
                if harness.MENU_PROMPT.strip() in shown and not harness.RESULT_LINE.search(shown):
                    print(f"the program showed no conversion:\n{shown[-600:]}")
                    ok = False
            if stop:
                break
            if folder != tree:
                shown = folder.replace(prefix, "/usr/local").replace(home, "~")
                print(f"this block left the shell in {shown}, not in the source tree where "
                      "it found it: the next block would run there")
                ok = False
                break
        shell.close()
        left = [os.path.join(d, n) for d, _, names in os.walk(prefix) for n in names]
        left += [d for d, _, _ in os.walk(prefix) if d != prefix and d not in debian]
        if left:
            print(f"left installed after the README's way back: {left}")
            ok = False
    if ok and left_out:
        return harness.skipped(left_out)
    return ok


CASES = {"readme": harness.Case(check, "apt-get", timeout=600, on=("linux", "posix"),
                                why="the README's commands are run on the machine that reads it: "
                                    "a cross build's are the native build's")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
