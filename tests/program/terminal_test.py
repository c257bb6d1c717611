#!/usr/bin/env python3
"""The program in a real terminal, under tmux, as a user meets it.

native PROGRAM: the banner is cleared away at once, the menu stands at the
  top of the screen with its accented letters shown right, and the screen is
  cleared again (scroll-back included) each time the menu comes back; choice 0
  and Enter end the program with its farewell and exit status 0.
wine_console WINE PROGRAM.exe: conversor.exe in wine's console, shown in the
  terminal: the first menu stands at the top of a console cleared through the
  console API, the banner gone; a conversion shows its result after the
  pause; the console is cleared again before the menu comes back; Ctrl+Z and
  Enter at the menu, the end of input of a Windows console, end the program
  with its farewell and exit status 0.
wine_codepage WINE PROGRAM.exe: a console left on code page 850 is on 850
  again once the program, which switches it to UTF-8, has ended through
  choice 0 and Enter: chcp says "Active code page: 850". chcp shows the input
  code page. Wine keeps the output code page with the process that set it, so
  a console there never shows the output code page left behind (a byte A2
  typed out after the program shows as "ó" whether the program restored it or
  not); only Windows itself can show that one.

In wine's console accented letters are not compared: wine's own msvcrt
re-encodes printf's bytes in the C locale (C3 B3 shows as "Ã³"), where a
direct WriteFile of the same bytes shows "ó" and the Windows C runtimes pass
the bytes through unchanged; so the lines are compared on their ASCII letters.

usage: terminal_test.py native PROGRAM | wine_console|wine_codepage WINE PROGRAM.exe | --list
Exits 0 when all holds, 1 when not, 77 (skipped) when tmux or wine is missing.
"""
import os
import re
import shlex
import sys
import tempfile
import termios
import time

import harness

MENU_TOP = harness.menu_on_screen()


def ascii_only(line):
    return line.encode("ascii", "ignore").decode()


def ascii_tail(text):
    """What of a text wine's console shows as written: its end after the last
    letter beyond ASCII."""
    return re.split(r"[^\x00-\x7f]", text.strip())[-1].strip()


def ended_well(term):
    """The program has ended by itself, with its farewell and status 0."""
    ok = term.wait_for(harness.FAREWELL.strip())
    status = term.exit_status()
    print(f"the program ended with status {status}")
    return ok and status == 0


def case_native(args):
    term = harness.Terminal(shlex.quote(args[0]))
    try:
        def fresh_menu(gone):
            """The menu comes to stand at the top of a cleared screen, and no
            earlier text remains on the screen or in the scroll-back."""
            if not term.wait_until(lambda lines: lines[:len(MENU_TOP)] == MENU_TOP,
                                   "menu at the top of the screen"):
                return False
            left = [text for text in gone
                    if any(text in line for line in term.lines(history=True))]
            for text in left:
                print(f"{text!r} is still on the screen or in its scroll-back")
            return not left

        ok = fresh_menu([harness.BANNER.strip()])
        term.type("7")
        if not term.wait_for(harness.INVALID.strip()):
            return False
        term.type("")
        ok = fresh_menu([harness.INVALID.strip()]) and ok
        term.type("0")
        ok = term.wait_for(harness.LEAVE.strip()) and ok
        term.type("")
        return ended_well(term) and ok
    finally:
        term.close()


def in_wine_console(command):
    """A shell in the terminal runs command. The terminal's suspend key is
    turned off first, so that ^Z reaches the console."""
    return harness.Terminal(f"stty susp undef; {command}")


def wine_fresh_menu(term, gone):
    """The console comes to start with the menu, and none of the texts gone
    is left in it."""
    top = [ascii_only(line) for line in MENU_TOP]

    def fresh(lines):
        screen = [ascii_only(line) for line in lines]
        return (screen[:len(top)] == top
                and not any(text in line for text in gone for line in screen))
    return term.wait_until(fresh, f"menu at the top of a console without {gone}", seconds=30)


def console_reading(term, seconds=30):
    """Waits until wine's console has put its terminal in raw mode, which it
    does at the program's first read, a moment after the menu shows. A key
    typed before goes through the terminal's line discipline, still cooked:
    Enter becomes a line feed, which the console takes for Ctrl+J, echoes as
    ^J and never ends the line with."""
    harness.waiting_for("wine's console to read from its terminal")
    tty = term.tmux("display-message", "-p", "#{pane_tty}").strip()
    limit = time.monotonic() + seconds
    while time.monotonic() < limit:
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            local_modes = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        if not local_modes & termios.ICANON:
            return True
        time.sleep(0.02)
    print(f"wine's console never read from its terminal ({tty} still in canonical mode)")
    return False


def case_wine_console(args):
    wine, program = args.values
    term = in_wine_console(f"{shlex.quote(wine)} {shlex.quote(program)}")
    try:
        ok = wine_fresh_menu(term, [harness.BANNER.strip()])
        if not console_reading(term):
            return False
        term.type("1")
        ok = term.wait_for(harness.CONTINUE) and ok
        term.type("")
        ok = term.wait_for(ascii_tail(harness.PROMPT)) and ok
        term.type("10")
        if not term.wait_for(harness.WORKING_BINARY.strip()):
            return False
        working = time.monotonic()
        if not term.wait_for(harness.result_line(10, "1010", 2)):
            return False
        pause = time.monotonic() - working
        print(f"the result came {pause:.2f} s after the working message")
        if pause < 1.5:
            print("expected a pause of about two seconds")
            ok = False
        term.type("")
        ok = wine_fresh_menu(term, [harness.RESULT_HEADING.strip(),
                                    harness.WORKING_BINARY.strip()]) and ok
        term.keys("C-z", "Enter")
        return ended_well(term) and ok
    finally:
        term.close()


def case_wine_codepage(args):
    wine, program = args.values
    with tempfile.TemporaryDirectory() as folder:
        answers = os.path.join(folder, "answers.txt")
        with open(answers, "wb") as f:
            f.write(b"0\n\n")
        # Paths without blanks: wine's cmd mislays a quoted path before "<".
        inner = (f"chcp 850 >nul & {harness.windows_path(program)} < "
                 f"{harness.windows_path(answers)} & chcp")
        term = in_wine_console(f"{shlex.quote(wine)} cmd /c {shlex.quote(inner)}")
        try:
            ok = term.wait_for(harness.FAREWELL.strip(), seconds=30)
            ok = term.wait_for("Active code page:") and ok
            shown = [line for line in term.lines() if "Active code page" in line]
            print("after the program: " + ", ".join(shown))
            return ok and shown == ["Active code page: 850"]
        finally:
            term.close()


# Each case, with the tools it needs: tmux, and the program or wine.
def first_value(args):
    return args[0]


WINE_ONLY = "only a cross-built Windows program has wine's console"
CASES = {
    "native": harness.Case(case_native, "tmux", first_value, test="terminal",
                           on=("linux", "posix"),
                           why="a Windows program's console is wine_console's case, and this "
                               "case starts the program itself, with no emulator before it"),
    "wine_console": harness.Case(case_wine_console, "tmux", first_value, timeout=90,
                                 test="wine_console", on=("wine",), why=WINE_ONLY),
    "wine_codepage": harness.Case(case_wine_codepage, "tmux", first_value, timeout=90,
                                  test="wine_codepage", on=("wine",), why=WINE_ONLY),
}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
