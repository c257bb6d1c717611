#!/usr/bin/env python3
"""Dialogues typed with real key events into the page, and the same keys
typed into the native program in a real terminal (tmux, 80 by 24): at every
step the page's screen must read as the terminal's. Among them a Backspace
over an accented letter, lines typed ahead during the pause, a paste of
several lines (copied to the browser's clipboard and pasted with Ctrl+V),
and Ctrl+D. After each dialogue the page must start the program again on
Enter.

usage: typed_test.py SOURCE_DIR PAGE DRIVER ENGINE
ENGINE is the browser engine driver.js runs the page in: chromium, firefox
or webkit. The native program is built from SOURCE_DIR with the host's
compiler. Exits 0 when the screens agree, 1 when not, 77 (skipped) when
tmux, a C++ compiler, node, or the engine's browser or driver is missing.
"""
import json
import os
import shlex
import sys
import tempfile
import time

import harness

COLS, ROWS = 80, 24
# What the steps wait for: the program's texts, as a line of the screen
# shows them (no line ends, no blank at the end).
TEXT = {key: value.strip() for key, value in harness.TEXTS.items() if isinstance(value, str)}
MENU = TEXT["menu_prompt"]
# The page's own note after the program's end.
START_AGAIN = harness.TEXTS["page"]["start_again"]

# A step: wait until the screen shows `wait` (and no longer `gone`), take the
# screen, then paste `paste` (tmux's paste in the terminal, Ctrl+V in the
# page) or type `keys` (tmux's key names).
DIALOGUES = {
    # é deleted whole: what is left is "2", the octal choice, not a byte of é.
    # The Enter and the 9 typed during the pause wait in order: the result's
    # Enter, then an invalid choice at the next menu.
    "backspace_and_type_ahead": [
        {"wait": MENU, "keys": ["é", "BSpace", "2", "Enter"]},
        {"wait": TEXT["announce_octal"], "keys": ["Enter"]},
        {"wait": TEXT["number_prompt"], "keys": ["1", "ñ", "BSpace", "00", "Enter"]},
        {"wait": TEXT["working_octal"], "keys": ["Enter", "9", "Enter"]},
        {"wait": TEXT["invalid_choice"], "keys": ["Enter"]},
        {"wait": MENU, "gone": TEXT["invalid_choice"], "keys": ["0", "Enter"]},
        {"wait": TEXT["leave"], "keys": ["Enter"]},
        {"wait": TEXT["farewell"]},
    ],
    # Lines pasted at once act as typed lines: blank lines and a choice at
    # the menu; then, during the pause, the result's Enter and the next choice.
    # (Keys are typed only where the program waits, or sleeps: a terminal's
    # echo and the program's output would otherwise meet in either order.)
    "paste_of_lines": [
        {"wait": MENU, "paste": "\n\n1\n"},
        {"wait": TEXT["announce_binary"], "keys": ["Enter"]},
        {"wait": TEXT["number_prompt"], "keys": ["10", "Enter"]},
        {"wait": TEXT["working_binary"], "paste": "\n3\n"},
        {"wait": TEXT["announce_hexadecimal"], "gone": TEXT["result_heading"],
         "keys": ["Enter"]},
        {"wait": TEXT["number_prompt"], "gone": TEXT["result_heading"], "keys": ["C-d"]},
        {"wait": TEXT["farewell"]},
    ],
    # Ctrl+D after text gives the text without a line end; on an empty line it
    # ends the input, and the program says its farewell.
    "ctrl_d": [
        {"wait": MENU, "keys": ["1", "Enter"]},
        {"wait": TEXT["continue"], "keys": ["Enter"]},
        {"wait": TEXT["number_prompt"], "keys": ["12", "C-d", "C-d"]},
        {"wait": TEXT["farewell"]},
    ],
    "ctrl_d_on_an_emptied_line": [
        {"wait": MENU, "keys": ["5", "BSpace", "C-d"]},
        {"wait": TEXT["farewell"]},
    ],
}


def shows(lines, step):
    return (any(step["wait"] in line for line in lines)
            and not ("gone" in step and any(step["gone"] in line for line in lines)))


def native_screens(program):
    """The screens of each dialogue typed into the native program in tmux."""
    screens = {}
    for number, (name, steps) in enumerate(DIALOGUES.items()):
        # The shell stays after the program, so that its last screen can be
        # read. A server of its own per dialogue: a new server on the name of
        # one just stopped can meet it still going away.
        term = harness.Terminal(f"{shlex.quote(program)}; sleep 60",
                                socket=harness.terminal_socket(number=number))
        try:
            taken = []
            for step in steps:
                harness.waiting_for(f"{step['wait']!r} in the terminal, in {name}")
                deadline = time.monotonic() + 10
                lines = term.lines()
                while not shows(lines, step) and time.monotonic() < deadline:
                    time.sleep(0.02)
                    lines = term.lines()
                taken.append(lines)
                if not shows(lines, step):
                    break
                if "paste" in step:
                    term.tmux("set-buffer", "--", step["paste"])
                    term.tmux("paste-buffer", "-d")
                # A step's keys in one command: keys typed ahead during the
                # pause reach the terminal well within it, even on a loaded
                # machine. tmux sends a word that names no key as its
                # characters.
                if step.get("keys"):
                    term.keys(*step["keys"])
            screens[name] = taken
        finally:
            term.close()
    return screens


def build_native(source, folder):
    build = os.path.join(folder, "native")
    harness.must(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                  "-DCMAKE_BUILD_TYPE=Release", "-DCONVERSOR_TESTS=OFF"],
                 "the native program's configure step")
    harness.must(["cmake", "--build", build, "--target", "conversor"],
                 "the native program's build")
    return os.path.join(build, "conversor")


def trimmed(lines):
    """The screen without its blank lines at the bottom."""
    lines = list(lines)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def listed_timeout(driver, engine):
    """The time limit that driver.js's table gives this test in CTest."""
    if harness.missing("node"):
        return 60
    _, output = harness.run(["node", driver, "--list"])
    for line in output.decode("utf-8", errors="replace").splitlines():
        fields = line.split("\t")
        if fields[0] == f"web.typed.{engine}":
            return int(fields[1])
    return 60


def main(argv):
    source, page, driver, engine = argv
    # Run by hand, the same limit as in CTest, less the ten seconds it leaves.
    harness.deadline(listed_timeout(driver, engine) - 10
                     if "CONVERSOR_TEST_TIMEOUT" not in os.environ else 60)
    tool = harness.missing("tmux", "node", "ninja", "c++")
    if tool:
        return harness.skipped(tool)
    # The engine is asked for before the native program is built for nothing.
    status, output = harness.run(["node", driver, "available", engine])
    if status != 0:
        print(output.decode("utf-8", errors="replace"), end="")
        return status
    with tempfile.TemporaryDirectory() as folder:
        program = build_native(source, folder)
        native = native_screens(program)
    harness.waiting_for(f"the dialogues in the page in {engine}")
    status, output = harness.run(["node", driver, "typed", engine, page],
                                 json.dumps({"cols": COLS, "rows": ROWS,
                                             "dialogues": DIALOGUES}).encode())
    text = output.decode("utf-8", errors="replace")
    if status == harness.SKIP:
        print(text)
        return harness.SKIP
    printed, _, screens = text.partition("SCREENS ")
    print(printed, end="")
    if not screens:
        print(f"the driver gave no screens (status {status})")
        return 1
    web = json.loads(screens)
    ok = status == 0
    for name, steps in DIALOGUES.items():
        same = True
        for i, step in enumerate(steps):
            theirs = native[name][i] if i < len(native[name]) else None
            ours = web.get(name, [])[i] if i < len(web.get(name, [])) else None
            if ours is not None:
                # The page's own line after the program's end is not the program's.
                ours = ["" if line.startswith("(") and START_AGAIN in line else line
                        for line in ours]
            if theirs is None or ours is None or trimmed(theirs) != trimmed(ours):
                same = ok = False
                print(f"DIFFERENT {name}, at {step['wait']!r}:")
                print("  terminal:\n    " + "\n    ".join(trimmed(theirs or ["(not reached)"])))
                print("  page:\n    " + "\n    ".join(trimmed(ours or ["(not reached)"])))
        if same:
            print(f"same      {name}: {len(steps)} screens")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
