#!/usr/bin/env python3
"""The manual pages, as the build configured them, are clean for both of
Debian's formatters, and read right once rendered.

groff: groff -ww finds nothing; the page has its name, synopsis and exit
  status; and the rendered text has no doubled punctuation (a quoted text's
  own full stop followed by the sentence's, as in "terminado.." or
  "válido.,") other than the program's own "...", and no sentence space in
  the middle of a sentence (a full stop that groff took for a sentence's end,
  followed by two spaces and a lower-case word). The Spanish page breaks no
  word with a hyphen at 60 to 120 columns: groff has only English
  hyphenation rules ("de-spués"), and the page turns hyphenation off.
mandoc: mandoc -Tlint -W warning finds nothing.

usage: manpages_test.py groff|mandoc PAGE... | --list
Exits 77 (skipped) when the formatter is missing.
"""
import re
import subprocess
import sys

import harness

# Section headings each page must have, in English or in Spanish.
HEADINGS = [("NAME", "NOMBRE"), ("SYNOPSIS", "SINOPSIS"), ("EXIT STATUS", "ESTADO DE SALIDA")]
# Two or more marks in a row; only "..." may stand, as the program writes it.
DOUBLED = re.compile(r"[.,;:]{2,}")
# groff puts two spaces after what it takes for a sentence's end; with the
# lines left ragged, two spaces before a lower-case word mark a wrong one.
FALSE_SENTENCE_END = re.compile(r"[.!?][)\"'\]]*  +[a-zñáéíóú]")
# Lines left ragged, so that no other run of spaces is made by justifying,
# and each paragraph on one line, so that no sentence space falls at a break.
RAGGED = b".am1 TH\n.ad l\n..\n"
ONE_LINE = "-rLL=5000n"
# The widths a terminal commonly has, and the hyphen groff puts at a break.
WIDTHS = range(60, 121, 10)
BREAK_HYPHEN = "\u2010\n"


def groff(page, *args, preamble=b""):
    with open(page, "rb") as f:
        source = preamble + f.read()
    harness.waiting_for(f"groff {' '.join(args)} {page}")
    child = harness.popen(["groff", "-man", "-K", "utf8", *args], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output, errors = child.communicate(source)
    return child.returncode, output.decode("utf-8"), errors.decode(errors="replace")


def check_groff(page):
    ok = True
    status, _, warnings = groff(page, "-ww", "-z")
    if status != 0 or warnings:
        print(f"{page}: groff status {status}\n{warnings}")
        ok = False
    _, text, _ = groff(page, "-Tutf8", "-P", "-cbou", ONE_LINE, preamble=RAGGED)
    missing = [h for h in HEADINGS if not any(f"\n{name}\n" in text for name in h)]
    if missing:
        print(f"{page}: no section {missing}")
        ok = False
    found = [m for m in DOUBLED.finditer(text) if m.group() != "..."]
    found += FALSE_SENTENCE_END.finditer(text)
    for m in found:
        print(f"{page}: renders {text[max(0, m.start() - 40):m.end() + 10].strip()!r}")
        ok = False
    if "\nNOMBRE\n" in text:
        for width in WIDTHS:
            _, wrapped, _ = groff(page, "-Tutf8", "-P", "-cbou", f"-rLL={width}n")
            broken = [line.strip() for line in wrapped.splitlines(True) if line.endswith(BREAK_HYPHEN)]
            if broken:
                print(f"{page}: at {width} columns, words broken by a hyphen: {broken[:3]}")
                ok = False
    return ok


def check_mandoc(page):
    harness.waiting_for(f"mandoc -Tlint {page}")
    status, output, errors = harness.run_apart(["mandoc", "-Tlint", "-W", "warning", page])
    findings = (output + errors).decode(errors="replace").strip()
    if status != 0 or findings:
        print(f"{page}: mandoc status {status}\n{findings}")
        return False
    return True


def each_page(tool, check):
    """The table's entry for a formatter: check run on every page named."""
    def check_all(args):
        ok = True
        for page in args.values:
            page_ok = check(page)
            print(f"{page}: {tool} {'clean' if page_ok else 'FINDINGS'}")
            ok = page_ok and ok
        return ok
    return harness.Case(check_all, tool, on=("linux", "posix"),
                        why="Windows gets no manual pages, and a cross build's are the "
                            "native build's, byte for byte (same_files)")


CASES = {"groff": each_page("groff", check_groff), "mandoc": each_page("mandoc", check_mandoc)}

if __name__ == "__main__":
    sys.exit(harness.main(CASES, prefix="manpages."))
