#!/usr/bin/env python3
"""The program in a real terminal, under tmux: the banner is cleared away at
once, the menu stands at the top of the screen with its accented letters shown
right, and the screen is cleared again each time the menu comes back.

usage: terminal_test.py PROGRAM
Exits 0 when all holds, 1 when not, 77 (skipped) when tmux is missing.
"""
import sys

import harness
from tmux_terminal import Terminal

MENU_TOP = [
    "",
    "---------------- MENÚ ----------------",
    "        0) Salir.",
    "        1) Convertir decimal a binario.",
    "        2) Convertir decimal a octal.",
    "        3) Convertir decimal a hexadecimal.",
    "--------------------------------------",
    "Elija una opción:",
]


def shows_fresh_menu(term, gone):
    """The menu comes to stand at the top of a cleared screen, and no earlier
    text remains on the screen or in the scroll-back."""
    if not term.wait_until(lambda lines: lines[:len(MENU_TOP)] == MENU_TOP,
                           "menu at the top of the screen"):
        return False
    ok = True
    for text in gone:
        if any(text in line for line in term.lines(history=True)):
            print(f"{text!r} is still on the screen or in its scroll-back")
            ok = False
    return ok


def main(argv):
    harness.deadline()
    if harness.missing("tmux"):
        return harness.skipped("tmux")
    term = Terminal(argv[0])
    try:
        ok = shows_fresh_menu(term, ["CONVERSOR DECIMAL"])
        term.type("7")
        if not term.wait_for("Opción no válida. Pulse INTRO para continuar..."):
            print("the invalid-choice message did not appear")
            return 1
        term.type("")
        ok = shows_fresh_menu(term, ["Opción no válida"]) and ok
        term.type("0")
        ok = term.wait_for("Va a abandonar el programa.") and ok
        return 0 if ok else 1
    finally:
        term.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
