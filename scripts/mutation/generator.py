"""The mutants of scripts/mutate: every single change of the classic kinds
to a source file's tokens, each with the changed line before and after."""
import re
from dataclasses import dataclass, field
from pathlib import Path

from .lexer import Tok, tokens

TOP = Path(__file__).resolve().parent.parent.parent

RELATIONAL = ["<", "<=", ">", ">=", "==", "!="]
ARITHMETIC = ["+", "-", "*", "/", "%"]
COMPOUND = ["+=", "-=", "*=", "/=", "%="]
TYPE_WORDS = {"char", "int", "void", "bool", "long", "short", "unsigned", "signed", "auto",
              "float", "double", "const", "constexpr", "static", "inline"}
KEYWORDS = TYPE_WORDS | {"return", "case", "if", "else", "while", "do", "for", "switch",
                         "namespace", "template", "struct", "enum", "class", "using", "default",
                         "break", "continue", "sizeof", "new", "delete", "operator", "true",
                         "false", "nullptr"}
CASTS = {"static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "template"}


@dataclass
class Mutant:
    path: str          # relative to the top of the tree
    start: int
    end: int
    replacement: str
    op: str
    function: str
    line: int = 0
    before: str = ""
    after: str = ""
    mutated_text: str = field(default="", repr=False)

    def where(self):
        return f"{self.path}:{self.line} ({self.function})"


def matching(toks, i, open_, close):
    depth = 0
    for j in range(i, len(toks)):
        if toks[j].text == open_:
            depth += 1
        elif toks[j].text == close:
            depth -= 1
            if depth == 0:
                return j
    return None


def template_brackets(toks):
    """Indexes of < and > that enclose template arguments, not comparisons."""
    found = set()
    for i, t in enumerate(toks):
        if t.text != "<" or i == 0 or toks[i - 1].kind != "ident":
            continue
        depth, j = 0, i
        while j < len(toks):
            x = toks[j].text
            if x == "<":
                depth += 1
            elif x == ">":
                depth -= 1
                if depth == 0:
                    break
            elif not (toks[j].kind in ("ident", "number") or x in ("::", ",", "*", "&")):
                j = None
                break
            j += 1
        if j is not None and j < len(toks):
            found.update((i, j))
    return found


def functions(toks):
    """For every token, the name of the function it is in ('' outside), and
    whether that function returns bool."""
    names = [""] * len(toks)
    returns_bool = [False] * len(toks)
    stack = []  # (name or None, returns bool)
    statement_start = 0
    for i, t in enumerate(toks):
        name, rb = next((f for f in reversed(stack) if f[0]), ("", False))
        names[i], returns_bool[i] = name, rb
        if t.text == "{":
            inside = any(f[0] for f in stack)
            head = toks[statement_start:i]
            new = (None, False)
            if not inside and head and head[-1].text in (")", "const", "noexcept") and \
                    head[0].text != "namespace":
                close = max(k for k, h in enumerate(head) if h.text == ")")
                depth, k = 0, close
                while k >= 0:
                    depth += {")": 1, "(": -1}.get(head[k].text, 0)
                    if depth == 0:
                        break
                    k -= 1
                fname = head[k - 1].text if k > 0 else "?"
                words = [h.text for h in head[:k - 1]]
                if words and words[0] == "template":
                    end = next((n for n, w in enumerate(words) if w == ">"), 0)
                    words = words[end + 1:]
                words = [w for w in words if w not in ("static", "inline", "constexpr", "[[", "]]")]
                new = (fname, bool(words) and words[0] == "bool")
            stack.append(new)
            statement_start = i + 1
        elif t.text == "}":
            if stack:
                stack.pop()
            statement_start = i + 1
        elif t.text == ";":
            statement_start = i + 1
    return names, returns_bool


def is_operand_end(t):
    return t.kind in ("number", "char", "string") or t.text in (")", "]") or \
        (t.kind == "ident" and t.text not in KEYWORDS)


def literal_pieces(body):
    """A string literal's body cut into the characters it stands for (escapes
    and UTF-8 sequences kept whole)."""
    return re.findall(r"\\x[0-9A-Fa-f]+|\\[0-7]{1,3}|\\.|[\x00-\x7f]|[^\x00-\x7f]", body)


def join_pieces(pieces):
    out = ""
    for n, p in enumerate(pieces):
        if n and re.fullmatch(r"\\x[0-9A-Fa-f]+", pieces[n - 1]) and re.match(r"[0-9A-Fa-f]", p):
            out += '" "'
        elif n and re.fullmatch(r"\\[0-7]{1,3}", pieces[n - 1]) and re.match(r"[0-7]", p):
            out += '" "'
        out += p
    return out


def char_value(lit):
    body = lit[1:-1]
    simple = {"n": 10, "t": 9, "v": 11, "f": 12, "r": 13, "0": 0, "a": 7, "b": 8, "\\": 92,
              "'": 39, '"': 34, "?": 63}
    if body.startswith("\\x"):
        return int(body[2:], 16)
    if body.startswith("\\") and len(body) == 2:
        return simple.get(body[1])
    if len(body) == 1:
        return ord(body)
    return None


def char_literal(value):
    if 32 <= value < 127 and chr(value) not in "'\\":
        return f"'{chr(value)}'"
    return f"'\\x{value:02x}'"


def integer_variants(text):
    m = re.fullmatch(r"(0[xX][0-9A-Fa-f]+|0[0-7]*|[1-9][0-9]*)([uUlL]*)", text.replace("'", ""))
    if not m:
        return []
    digits, suffix = m.groups()
    if digits.lower().startswith("0x"):
        value, shown = int(digits, 16), lambda v: f"0x{v:X}"
    elif len(digits) > 1 and digits.startswith("0"):
        value, shown = int(digits, 8), lambda v: f"0{v:o}"
    else:
        value, shown = int(digits), str
    out = [shown(value + 1) + suffix]
    if value > 0:
        out.append(shown(value - 1) + suffix)
    elif "u" not in suffix.lower():
        out.append("-1" + suffix)
    return out


def statement_end(toks, i):
    """Index of the last token of the statement that starts at toks[i]."""
    if toks[i].text == "{":
        return matching(toks, i, "{", "}")
    if toks[i].text == "if":
        close = matching(toks, i + 1, "(", ")")
        end = statement_end(toks, close + 1)
        if end + 1 < len(toks) and toks[end + 1].text == "else":
            end = statement_end(toks, end + 2)
        return end
    depth = 0
    for j in range(i, len(toks)):
        x = toks[j].text
        if x in "([{":
            depth += 1
        elif x in ")]}":
            depth -= 1
        elif x == ";" and depth == 0:
            return j
    return len(toks) - 1


def generate(path, text):
    toks = tokens(text)
    angle = template_brackets(toks)
    names, returns_bool = functions(toks)
    types = set(TYPE_WORDS)
    for i, t in enumerate(toks[:-1]):
        if t.text in ("struct", "class", "enum") and toks[i + 1].kind == "ident":
            types.add(toks[i + 1].text if toks[i + 1].text != "class" else toks[i + 2].text)
    made = []

    def add(i, j, replacement, op):
        """Replaces tokens i..j (inclusive) by replacement."""
        made.append(Mutant(path, toks[i].start, toks[j].end, replacement, op, names[i] or "-"))

    for i, t in enumerate(toks):
        prev = toks[i - 1] if i else Tok("punct", ";", 0, 0)
        nxt = toks[i + 1] if i + 1 < len(toks) else Tok("punct", ";", 0, 0)
        # Outside functions only the expressions of constants and tables change.
        if not names[i] and t.kind not in ("number", "string", "char") and \
                t.text not in RELATIONAL + ARITHMETIC + ["true", "false"]:
            continue
        x = t.text
        if x in RELATIONAL and i not in angle:
            for other in RELATIONAL:
                if other != x:
                    add(i, i, other, "relational")
        elif x in ARITHMETIC:
            binary = is_operand_end(prev)
            if x == "*" and (prev.text in types or prev.text.endswith("_t") or
                             nxt.text in (")", ",", ">", "&")):
                binary = False
            if x == "*" and prev.kind == "ident" and nxt.kind == "ident" and \
                    i + 2 < len(toks) and toks[i + 2].text in ("=", "(", ";", ",", ")"):
                binary = False  # a pointer declaration
            if binary:
                for other in ARITHMETIC:
                    if other != x:
                        add(i, i, other, "arithmetic")
            elif x == "-" and (nxt.kind in ("ident", "number") or nxt.text == "("):
                add(i, i, "", "arithmetic")
        elif x in COMPOUND:
            for other in COMPOUND:
                if other != x:
                    add(i, i, other, "arithmetic")
        elif x in ("++", "--"):
            add(i, i, "--" if x == "++" else "++", "arithmetic")
        elif x in ("&&", "||"):
            add(i, i, "||" if x == "&&" else "&&", "logical")
        elif x == "!":
            add(i, i, "", "logical")
        elif t.kind == "number":
            for v in integer_variants(x):
                add(i, i, v, "constant")
        elif t.kind == "char":
            value = char_value(x)
            if value is not None:
                for v in (value + 1, value - 1):
                    if 0 <= v < 128:
                        add(i, i, char_literal(v), "constant")
        elif x in ("true", "false"):
            op = "return" if prev.text == "return" else "constant"
            add(i, i, "false" if x == "true" else "true", op)
        elif x == "return" and returns_bool[i] and nxt.text not in ("true", "false", ";"):
            end = statement_end(toks, i + 1)
            add(i + 1, end - 1, "!(" + text[toks[i + 1].start:toks[end - 1].end] + ")", "return")
        elif t.kind == "string" and prev.text not in ("extern",):
            prefix = x[:x.index('"')]
            pieces = literal_pieces(x[len(prefix) + 1:-1])
            drops = sorted({0, len(pieces) // 2, len(pieces) - 1}) if pieces else []
            for d in drops:
                add(i, i, prefix + '"' + join_pieces(pieces[:d] + pieces[d + 1:]) + '"', "text")
        if t.kind == "ident" and names[i] and prev.text in (";", "{", "}", "else", ":", ")") and \
                x not in KEYWORDS:
            if prev.text == ")":
                open_ = next((k for k in range(i - 1, -1, -1)
                              if matching(toks, k, "(", ")") == i - 1), None)
                if open_ is None or open_ == 0 or toks[open_ - 1].text not in ("if", "while", "for"):
                    continue
            j = i
            while j + 2 < len(toks) and toks[j + 1].text == "::" and toks[j + 2].kind == "ident":
                j += 2
            if j + 1 < len(toks) and toks[j + 1].text == "(":
                close = matching(toks, j + 1, "(", ")")
                if close is not None and close + 1 < len(toks) and toks[close + 1].text == ";":
                    add(i, close + 1, ";", "call")
        if x == "if" and names[i]:
            close = matching(toks, i + 1, "(", ")")
            then_end = statement_end(toks, close + 1)
            then = text[toks[close + 1].start:toks[then_end].end]
            wrap = (lambda s: s) if toks[close + 1].text == "{" else (lambda s: "{ " + s + " }")
            if then_end + 1 < len(toks) and toks[then_end + 1].text == "else":
                else_start = then_end + 2
                else_end = statement_end(toks, else_start)
                other = text[toks[else_start].start:toks[else_end].end]
                wrap_else = (lambda s: s) if toks[else_start].text == "{" else \
                    (lambda s: "{ " + s + " }")
                add(close + 1, else_end, wrap_else(other) + " else " + wrap(then), "branches")
            else:
                add(close + 1, then_end, "{} else " + wrap(then), "branches")
        if x == "?":
            depth, colon = 0, None
            for j in range(i + 1, len(toks)):
                y = toks[j].text
                if y in "([{":
                    depth += 1
                elif y in ")]}":
                    depth -= 1
                elif y == "?" and depth == 0:
                    depth += 100
                elif y == ":" and depth >= 100:
                    depth -= 100
                elif y == ":" and depth == 0:
                    colon = j
                    break
            if colon is None:
                continue
            depth, end = 0, None
            for j in range(colon + 1, len(toks)):
                y = toks[j].text
                if y in "([{":
                    depth += 1
                elif (y in ")]}" and depth == 0) or (y in (";", ",") and depth == 0):
                    end = j - 1
                    break
                elif y in ")]}":
                    depth -= 1
            if end is None:
                continue
            a = text[toks[i + 1].start:toks[colon - 1].end]
            b = text[toks[colon + 1].start:toks[end].end]
            add(i + 1, end, f"{b} : {a}", "branches")

    unique = {}
    for m in made:
        m.mutated_text = text[:m.start] + m.replacement + text[m.end:]
        first = text.rfind("\n", 0, m.start) + 1
        last = text.find("\n", m.end)
        last = len(text) if last < 0 else last
        tail = len(text) - last
        m.line = text.count("\n", 0, m.start) + 1
        m.before = " ".join(text[first:last].split())
        m.after = " ".join(m.mutated_text[first:len(m.mutated_text) - tail].split())
        if m.after != m.before:
            unique.setdefault((m.path, m.mutated_text), m)
    return list(unique.values())


def all_mutants():
    out = []
    for path in sorted((TOP / "src").glob("*.[ch]pp")):
        rel = str(path.relative_to(TOP))
        out += sorted(generate(rel, path.read_text(encoding="utf-8")),
                      key=lambda m: (m.start, m.end, m.op, m.replacement))
    return out


