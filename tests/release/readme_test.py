#!/usr/bin/env python3
"""The README's shell blocks work as a user runs them: every ```sh block, top
to bottom, one line a command, in a fresh copy of the source tree. Its first
two commands are the ones the project promises, at the top.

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
import shutil
import subprocess
import sys
import tempfile

import harness

PROMISED = ["cmake --preset default && cmake --build --preset default && build/default/conversor",
            "bash scripts/check"]
SUITE = "bash scripts/check"
# The tools a command of these presets needs beyond the native build's.
PRESET_TOOLS = {
    "--preset windows": ["x86_64-w64-mingw32-g++-posix", "rsvg-convert", "icotool", "wixl",
                         "msibuild", "faketime"],
    "--preset web": ["emcc", "node", "npm"],
    "--preset arm64": ["aarch64-linux-gnu-g++", "dpkg-architecture"],
    "--preset armhf": ["arm-linux-gnueabihf-g++", "dpkg-architecture"],
}


def commands(readme):
    """The commands of the ```sh blocks, in order; a line ending in a
    backslash goes on with the next."""
    with open(readme, encoding="utf-8") as f:
        blocks = re.findall(r"^```sh\n(.*?)^```", f.read(), re.M | re.S)
    found = []
    for block in blocks:
        for line in block.replace("\\\n", " ").splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                found.append(line)
    return found


def check(args):
    readme, source = args.values
    lines = commands(readme)
    ok = True
    left_out = None
    promised = [line for line in lines if line in PROMISED]
    if promised[:2] != PROMISED:
        print(f"the README's promised commands are not its first ones: {PROMISED}")
        ok = False
    with tempfile.TemporaryDirectory() as scratch:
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
        for line in lines:
            if line == SUITE:
                print(f"$ {line}   (not run: the suite itself)")
                continue
            tool = next((harness.missing(*tools) for preset, tools in PRESET_TOOLS.items()
                         if preset in line and harness.missing(*tools)), None)
            if tool:
                print(f"$ {line}   (not run: {tool} not found)")
                left_out = tool
                continue
            command = re.sub(r"\bapt-get ", "apt-get -s ", line).replace("/usr/local", prefix)
            command = re.sub(r"(?<![\w/])~(?=/|\s|$)", home, command)
            print(f"$ {line}")
            harness.waiting_for(line)
            child = harness.popen(["sh", "-c", command], cwd=tree, env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
            output, _ = child.communicate(harness.SESSION_255)
            shown = output.decode(errors="replace")
            if child.returncode != 0:
                print(f"status {child.returncode}:\n{shown[-1500:]}")
                ok = False
                break
            if harness.MENU_PROMPT.strip() in shown and not harness.RESULT_LINE.search(shown):
                print(f"the program showed no conversion:\n{shown[-600:]}")
                ok = False
        left = [os.path.join(d, n) for d, _, names in os.walk(prefix) for n in names]
        left += [d for d, _, _ in os.walk(prefix) if d != prefix and d not in debian]
        if left:
            print(f"left installed after the README's way back: {left}")
            ok = False
    if ok and left_out:
        return harness.skipped(left_out)
    return ok


CASES = {"readme": harness.Case(check, "apt-get")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
