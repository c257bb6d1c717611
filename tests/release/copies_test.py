#!/usr/bin/env python3
"""What the tree writes twice must still agree with the one place it comes
from: the program's texts that the documents and the code around the program
quote, and the planted faults, each written against the tree as it is.

texts: every quote in the user's documents (README.md, doc/LEAME.txt, the
  manual pages) and every string literal of the page's and the tests' code
  that copies one (web/*.js, tests/web/**/*.js, fuzz/*.cpp) that looks
  like a program text is one, as tests/texts.json writes it. See QUOTES for
  what a quote is in each kind of file, and looks_like() and holds() for the
  rule.
faults: every planted fault, scripts/prove/faults/*.patch, still applies to the
  tree (git apply --check), so that a fault that an edit of the source has
  made stale is seen on every run, not only when it is drawn.

usage: copies_test.py texts|faults SOURCE | --list
"""
import glob
import os
import re
import sys
import unicodedata

import harness

WORD = re.compile(r"[^\W_]+(?:\.\.\.|[.:])?")


def words(text):
    return [w.rstrip(".:") for w in WORD.findall(text)]


def normal(text):
    """Line breaks and runs of blanks as one space: a document wraps a quote
    where its lines end, and a tab of the program's shows as spaces."""
    return " ".join(text.split())


def folded(word):
    """A word without case and accents: MENU and menú are MENÚ's."""
    return "".join(c for c in unicodedata.normalize("NFD", word.casefold())
                   if not unicodedata.combining(c))


def program_texts():
    """Every text of texts.json, the page's own included, but not the form
    of a result line, which is checked as a form."""
    found = []

    def walk(table):
        for key, value in table.items():
            if isinstance(value, dict):
                walk(value)
            elif key not in ("comment", "result_line"):
                found.append(value)
    walk(harness.TEXTS)
    return found


TEXTS = program_texts()
# A quote is a whole line of a text, or one or more whole sentences of a line
# ("Opción no válida." of "Opción no válida. Pulse INTRO para continuar...").
LINES = {normal(line) for text in TEXTS for line in text.split("\n") if line.strip()}
UNITS = set(LINES)
for line in LINES:
    sentences = re.split(r"(?<=[.:])\s+", line)
    for first in range(len(sentences)):
        for last in range(first + 1, len(sentences) + 1):
            UNITS.add(" ".join(sentences[first:last]))
# The words that begin a line or a sentence of a text: a quote that begins
# with one (case and all) is taken for a program text.
OPENINGS = {words(unit)[0] for unit in UNITS if words(unit) and words(unit)[0][0].isupper()}
TEXT_WORDS = {w for text in TEXTS for w in words(text)}
TRIPLES = {tuple(folded(w) for w in words(text)[i:i + 3])
           for text in TEXTS for i in range(len(words(text)) - 2)}
# The form of a result line, with the arithmetic to check it by.
RESULT = re.compile(re.escape(harness.TEXTS["result_line"])
                    .replace(r"\{value\}", r"(?P<value>-?\d+)")
                    .replace(r"\{digits\}", r"(?P<digits>-?[0-9A-F]+)")
                    .replace(r"\{base\}", r"(?P<base>\d+)"))
RESULT_MARK = harness.TEXTS["result_line"].split("{value}")[1].split("{digits}")[0]


# A name in code or a command line (CONVERSOR_JOBS, conversor-1.4.0-win64.zip,
# Terminal.strings, .\conversor) is no text, whatever its words.
NAME = re.compile(r"\S*(?:[_=/\\]|\.\w)\S*")


def looks_like(quote):
    """The rule of what is taken for a program text: a quote that begins with
    a word that begins a line or sentence of one (case and all: "Programa
    acabado.", "Pulse ENTER para continuar..."); or that shares three words
    in a row with one (case and accents aside: "pulse intro para"); or a
    single word that is a text's word, case and all, but for its accents
    ("MENU", "opcion"); or that holds the mark of a result line, "(10 = ".
    A name is none (NAME); a quote of another thing that the rule takes for
    one is in OTHERS."""
    ws = words(quote)
    if not ws or NAME.fullmatch(quote):
        return False
    if ws[0] in OPENINGS or RESULT_MARK in quote:
        return True
    if any(tuple(folded(w) for w in ws[i:i + 3]) in TRIPLES for i in range(len(ws) - 2)):
        return True
    return len(ws) == 1 and any(folded(ws[0]) == folded(w) and ws[0].casefold() != w.casefold()
                                and ws[0].isupper() == w.isupper() for w in TEXT_WORDS)


def result_holds(line):
    """A result line whose digits read back as its value in its base."""
    found = RESULT.fullmatch(line)
    if not found or int(found["base"]) not in (2, 8, 16):
        return False
    return int(found["digits"], int(found["base"])) == int(found["value"])


def holds(quote):
    """A quote taken for a program text must be one: a unit, a single word
    of a text, or a result line that is right."""
    return quote in UNITS or quote in TEXT_WORDS or result_holds(quote)


def session_line_holds(line):
    """A line of a shown session: a line of a text, a prompt followed by
    what the user typed ("Elija una opción: 1"), or a result line."""
    if line in LINES or result_holds(line):
        return True
    return any(line.startswith(p + " ") for p in LINES if p.endswith(":"))


# Quotes and shown sessions, by kind of file.
def markdown(text):
    blocks = re.findall(r"^```[^\n]*\n(.*?)^```", text, re.S | re.M)
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    quotes = re.findall(r"`([^`]+)`", prose)
    quotes += re.findall(r'"([^"]+)"', re.sub(r"`[^`]+`", "", prose))
    return quotes, blocks


def plain(text):
    # Spanish quotes are «…»; a shown session is indented by four spaces.
    quotes = re.findall(r"«([^»]+)»", text)
    blocks = re.findall(r"(?:^(?: {4}.*)?\n)+", text, re.M)
    return quotes, [b for b in blocks if b.strip()]


def unroff(text):
    text = re.sub(r"\\[%&]", "", text)
    return text.replace("\\-", "-").replace("\\~", " ").replace("\\ ", " ")


def roff(text):
    quotes = []
    for args in re.findall(r"^\.(?:B|I|BR|RB|IR|RI|BI|IB)[ \t]+(.*)$", text, re.M):
        quotes += [unroff(q) for q in re.findall(r'"((?:[^"\\]|\\.)*)"', args)]
        quotes += [unroff(a) for a in re.sub(r'"(?:[^"\\]|\\.)*"', " ", args).split()]
    blocks = [unroff(b) for b in re.findall(r"^\.(?:nf|EX)\n(.*?)^\.(?:fi|EE)", text, re.S | re.M)]
    return quotes, blocks


def code(text):
    """The string literals of C++ or JavaScript, in pieces: a template's
    ${…} and an escape (\\n, \\x1b[2m) end a piece, and a bracket that a
    piece opens or closes around a text is the code's, not the text's."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"(?m)(^|\s)//.*$", r"\1", text)
    pieces = []
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"|\'((?:[^\'\\\n]|\\.)*)\'|`((?:[^`\\]|\\.)*)`',
                              text):
        body = "".join(literal)
        for piece in re.split(r"\$\{[^}]*\}|\\x1b\[[\d;]*[a-zA-Z]|\\[a-z0-9]", body):
            piece = piece.strip()
            if piece.startswith("(") and piece.count("(") > piece.count(")"):
                piece = piece[1:]
            if piece.endswith(")") and piece.count(")") > piece.count("("):
                piece = piece[:-1]
            pieces.append(piece)
    return pieces, []


# Names of other things that the documents quote and the rule takes for
# program texts (a word they share begins one, or three in a row), each
# with the file it comes from, which must still hold it; an entry that no
# document quotes any more fails, so that the list stays true.
OTHERS = {
    "Empezar de nuevo": "web/page.html",  # the page's button
    "Conversor decimal": "packaging/windows/conversor.wxs.in",  # the Start menu's shortcut
}

QUOTES = {
    "README.md": markdown,
    "doc/LEAME.txt": plain,
    "doc/conversor.1.in": roff,
    "doc/conversor.es.1.in": roff,
}
# tests/web/**: the checks, their groups of cases and the measuring tools.
CODE = ["web/*.js", "tests/web/**/*.js", "fuzz/*.cpp"]


def check_texts(args):
    source = args[0]
    files = dict(QUOTES)
    for pattern in CODE:
        for path in sorted(glob.glob(os.path.join(source, pattern), recursive=True)):
            files[os.path.relpath(path, source).replace(os.sep, "/")] = code
    ok, checked, sessions, quoted = True, 0, 0, set()
    for name, read in files.items():
        with open(os.path.join(source, name), encoding="utf-8-sig") as f:
            quotes, blocks = read(f.read())
        for quote in map(normal, quotes):
            if quote in OTHERS:
                quoted.add(quote)
                with open(os.path.join(source, OTHERS[quote]), encoding="utf-8") as f:
                    if quote not in f.read():
                        print(f"{name}: \"{quote}\" is no longer in {OTHERS[quote]}")
                        ok = False
            elif looks_like(quote):
                checked += 1
                if not holds(quote):
                    print(f"{name}: \"{quote}\" looks like a program text, and is none of "
                          "tests/texts.json's")
                    ok = False
        for block in blocks:
            lines = [normal(line) for line in block.split("\n") if line.strip()]
            # A block is a shown session when one of its lines is the program's
            # or looks like it.
            if not any(session_line_holds(line) or looks_like(line) for line in lines):
                continue
            sessions += 1
            for line in lines:
                if not session_line_holds(line):
                    print(f"{name}: the session shown has \"{line}\", which is no line the "
                          "program writes (tests/texts.json)")
                    ok = False
    for gone in set(OTHERS) - quoted:
        print(f"OTHERS names \"{gone}\", which no file checked here quotes any more")
        ok = False
    print(f"{checked} quotes of program texts and {sessions} sessions shown, "
          f"in {len(files)} files: " + ("each is the program's" if ok else "differences above"))
    return ok


def check_faults(args):
    source = os.path.abspath(args[0])
    patches = sorted(p for p in os.listdir(os.path.join(source, "scripts", "prove", "faults"))
                     if p.endswith(".patch"))
    # A copy of the tree inside another checkout must not take that
    # checkout's paths for its own.
    env = dict(os.environ, GIT_CEILING_DIRECTORIES=os.path.dirname(source))
    stale = []
    for patch in patches:
        status, _, errors = harness.run_apart(
            ["git", "apply", "--check", os.path.join(source, "scripts", "prove", "faults", patch)],
            cwd=source, env=env)
        if status != 0:
            stale.append(patch)
            print(f"scripts/prove/faults/{patch} no longer applies: bring it up to date with the "
                  f"source it plants its fault in\n{errors.decode(errors='replace').strip()}")
    # A patch elsewhere in scripts/ (a fault written where the faults used
    # to live) would be neither checked nor ever planted.
    astray = sorted(os.path.relpath(os.path.join(d, f), source)
                    for d, _, files in os.walk(os.path.join(source, "scripts"))
                    for f in files
                    if f.endswith(".patch") and os.path.dirname(os.path.join(d, f)) !=
                    os.path.join(source, "scripts", "prove", "faults"))
    for path in astray:
        print(f"{path}: a planted fault outside scripts/prove/faults/, where none is planted")
    print(f"{len(patches)} planted faults, {len(stale)} stale, {len(astray)} astray")
    return bool(patches) and not stale and not astray


CASES = {
    "texts": harness.Case(check_texts, timeout=30, test="document_texts"),
    "faults": harness.Case(check_faults, "git", timeout=30, test="faults_apply"),
}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
