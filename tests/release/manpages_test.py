#!/usr/bin/env python3
"""The manual pages render with groff without a single warning, and say what
they must: the name, the synopsis and the exit status.

usage: manpages_test.py PAGE...
Exits 77 (skipped) when groff is missing.
"""
import sys

import harness

# Section headings each page must have, in English or in Spanish.
HEADINGS = [("NAME", "NOMBRE"), ("SYNOPSIS", "SINOPSIS"), ("EXIT STATUS", "ESTADO DE SALIDA")]


def groff(*args):
    harness.waiting_for(f"groff {' '.join(args)}")
    status, output, errors = harness.run_apart(["groff", "-man", "-K", "utf8", *args])
    return status, output.decode("utf-8"), errors.decode(errors="replace")


def main(pages):
    harness.deadline()
    if harness.missing("groff"):
        return harness.skipped("groff")
    ok = True
    for page in pages:
        status, _, warnings = groff("-ww", "-z", page)
        _, text, _ = groff("-Tutf8", "-P", "-cbou", page)
        print(f"{page}: groff status {status}, {len(text.splitlines())} lines")
        if status != 0 or warnings:
            print(warnings)
            ok = False
        missing = [h for h in HEADINGS if not any(f"\n{name}\n" in text for name in h)]
        if missing:
            print(f"{page}: no section {missing}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
