#!/usr/bin/env python3
"""conversor.exe in a Windows console: wine's, shown in a real terminal under
tmux.

console: the first menu stands at the top of a console cleared through the
  console API, the banner gone; a conversion shows its result after the
  pause; the console is cleared again before the menu comes back; Ctrl+Z and
  Enter at a prompt end the program with its farewell and exit status 0.
codepage: a console left on code page 850 is on 850 again once the program,
  which switches it to UTF-8, has ended: chcp says "Active code page: 850".
  chcp shows the input code page. Wine keeps the output code page with the
  process that set it, so a console there never shows the output code page
  left behind (a byte A2 typed out after the program shows as "ó" whether
  the program restored it or not); only Windows itself can show that one.

Accented letters are not compared. In a console, wine's own msvcrt re-encodes
printf's bytes in the C locale (C3 B3 shows as "Ã³"), where a direct
WriteFile of the same bytes shows "ó" and the Windows C runtimes pass the
bytes through unchanged; so the lines are compared on their ASCII letters.

usage: wine_console_test.py console|codepage WINE PROGRAM.exe
Exits 77 (skipped) when tmux or wine is missing.
"""
import os
import shlex
import sys
import tempfile
import time

import harness
from tmux_terminal import Terminal

MENU_TOP = [
    "",
    "---------------- MEN ----------------",
    "        0) Salir.",
    "        1) Convertir decimal a binario.",
    "        2) Convertir decimal a octal.",
    "        3) Convertir decimal a hexadecimal.",
    "--------------------------------------",
    "Elija una opcin:",
]


def ascii_only(line):
    return line.encode("ascii", "ignore").decode()


def in_terminal(command):
    """A shell in the terminal runs command, then shows its exit status. The
    terminal's suspend key is turned off first, so that ^Z reaches the
    console."""
    return Terminal(f"stty susp undef; {command}; echo status=$?; sleep 600")


def shows_fresh_menu(term, gone):
    """The console comes to start with the menu, and none of the texts gone
    is left in it."""
    def fresh(lines):
        screen = [ascii_only(line) for line in lines]
        return (screen[:len(MENU_TOP)] == MENU_TOP
                and not any(text in line for text in gone for line in screen))
    return term.wait_until(fresh, f"menu at the top of a console without {gone}", seconds=30)


def case_console(wine, program):
    term = in_terminal(f"{shlex.quote(wine)} {shlex.quote(program)}")
    try:
        ok = shows_fresh_menu(term, ["CONVERSOR DECIMAL"])
        term.type("1")
        ok = term.wait_for("Pulse INTRO para continuar...") and ok
        term.type("")
        ok = term.wait_for("sistema decimal") and ok
        term.type("10")
        if not term.wait_for("Convirtiendo decimal a binario..."):
            return False
        working = time.monotonic()
        if not term.wait_for("10(10 = 1010(2"):
            return False
        pause = time.monotonic() - working
        print(f"the result came {pause:.2f} s after the working message")
        if pause < 1.5:
            print("expected a pause of about two seconds")
            ok = False
        term.type("")
        ok = shows_fresh_menu(term, ["RESULTADO", "Convirtiendo"]) and ok
        term.keys("C-z", "Enter")
        ok = term.wait_for("Programa terminado.") and ok
        ok = term.wait_for("status=0") and ok
        return ok
    finally:
        term.close()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def case_codepage(wine, program):
    with tempfile.TemporaryDirectory() as folder:
        answers = os.path.join(folder, "answers.txt")
        with open(answers, "wb") as f:
            f.write(b"0\n\n")
        # Paths without blanks: wine's cmd mislays a quoted path before "<".
        inner = (f'chcp 850 >nul & {windows_path(program)} < {windows_path(answers)}'
                 " & chcp")
        term = in_terminal(f"{shlex.quote(wine)} cmd /c {shlex.quote(inner)}")
        try:
            ok = term.wait_for("Programa terminado.", seconds=30)
            ok = term.wait_for("Active code page:") and ok
            shown = [line for line in term.lines() if "Active code page" in line]
            print("after the program: " + ", ".join(shown))
            return ok and shown == ["Active code page: 850"]
        finally:
            term.close()


def main(argv):
    harness.deadline()
    case, wine, program = argv
    tool = harness.missing("tmux", wine)
    if tool:
        return harness.skipped(tool)
    return 0 if globals()["case_" + case](wine, program) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
