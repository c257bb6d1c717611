"""The mutants of scripts/prove/mutate: every single change of the classic kinds
to a source file's tokens, each with the changed line before and after. The
kinds of change are the table OPERATORS: one function and one line each."""
import re
from dataclasses import dataclass, field
from pathlib import Path

from .lexer import Tok, tokens

TOP = Path(__file__).resolve().parent.parent.parent.parent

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


class Source:
    """A file's tokens and what the operators ask of them: the function each
    token is in, whether it returns bool, the brackets of templates, the
    names of types."""

    END = Tok("punct", ";", 0, 0)

    def __init__(self, path, text):
        self.path, self.text = path, text
        self.toks = tokens(text)
        self.angle = template_brackets(self.toks)
        self.names, self.returns_bool = functions(self.toks)
        self.types = set(TYPE_WORDS)
        for i, t in enumerate(self.toks[:-1]):
            if t.text in ("struct", "class", "enum") and self.toks[i + 1].kind == "ident":
                nxt = self.toks[i + 1].text
                self.types.add(nxt if nxt != "class" else self.toks[i + 2].text)

    def prev(self, i):
        return self.toks[i - 1] if i else self.END

    def next(self, i):
        return self.toks[i + 1] if i + 1 < len(self.toks) else self.END

    def span(self, i, j):
        """The source text of tokens i..j."""
        return self.text[self.toks[i].start:self.toks[j].end]


# Each operator is a function of the source and a token's index that yields
# the changes it makes there, as (first token, last token, replacement, kind):
# the tokens first..last (inclusive) are replaced. The kind is the operator's
# name in reports and in scripts/prove/mutate-equivalent.txt.

def relational(s, i):
    x = s.toks[i].text
    if x in RELATIONAL and i not in s.angle:
        for other in RELATIONAL:
            if other != x:
                yield i, i, other, "relational"


def arithmetic(s, i):
    x, prev, nxt = s.toks[i].text, s.prev(i), s.next(i)
    if x in ARITHMETIC:
        binary = is_operand_end(prev)
        if x == "*" and (prev.text in s.types or prev.text.endswith("_t") or
                         nxt.text in (")", ",", ">", "&")):
            binary = False
        if x == "*" and prev.kind == "ident" and nxt.kind == "ident" and \
                i + 2 < len(s.toks) and s.toks[i + 2].text in ("=", "(", ";", ",", ")"):
            binary = False  # a pointer declaration
        if binary:
            for other in ARITHMETIC:
                if other != x:
                    yield i, i, other, "arithmetic"
        elif x == "-" and (nxt.kind in ("ident", "number") or nxt.text == "("):
            yield i, i, "", "arithmetic"
    elif x in COMPOUND:
        for other in COMPOUND:
            if other != x:
                yield i, i, other, "arithmetic"
    elif x in ("++", "--"):
        yield i, i, "--" if x == "++" else "++", "arithmetic"


def logical(s, i):
    x = s.toks[i].text
    if x in ("&&", "||"):
        yield i, i, "||" if x == "&&" else "&&", "logical"
    elif x == "!":
        yield i, i, "", "logical"


def constant(s, i):
    t = s.toks[i]
    if t.kind == "number":
        for v in integer_variants(t.text):
            yield i, i, v, "constant"
    elif t.kind == "char":
        value = char_value(t.text)
        if value is not None:
            for v in (value + 1, value - 1):
                if 0 <= v < 128:
                    yield i, i, char_literal(v), "constant"


def truth(s, i):
    """true and false swapped; after return, it counts as a flipped return."""
    x = s.toks[i].text
    if x in ("true", "false"):
        op = "return" if s.prev(i).text == "return" else "constant"
        yield i, i, "false" if x == "true" else "true", op


def returned_truth(s, i):
    """The value a function that returns bool returns, negated."""
    if s.toks[i].text == "return" and s.returns_bool[i] and \
            s.next(i).text not in ("true", "false", ";"):
        end = statement_end(s.toks, i + 1)
        yield i + 1, end - 1, "!(" + s.span(i + 1, end - 1) + ")", "return"


def dropped_character(s, i):
    """A text's first, middle and last character dropped, one at a time."""
    t = s.toks[i]
    if t.kind == "string" and s.prev(i).text not in ("extern",):
        prefix = t.text[:t.text.index('"')]
        pieces = literal_pieces(t.text[len(prefix) + 1:-1])
        drops = sorted({0, len(pieces) // 2, len(pieces) - 1}) if pieces else []
        for d in drops:
            yield i, i, prefix + '"' + join_pieces(pieces[:d] + pieces[d + 1:]) + '"', "text"


def call(s, i):
    """A call statement deleted."""
    toks, x, prev = s.toks, s.toks[i].text, s.prev(i)
    if not (toks[i].kind == "ident" and s.names[i] and
            prev.text in (";", "{", "}", "else", ":", ")") and x not in KEYWORDS):
        return
    if prev.text == ")":
        open_ = next((k for k in range(i - 1, -1, -1)
                      if matching(toks, k, "(", ")") == i - 1), None)
        if open_ is None or open_ == 0 or toks[open_ - 1].text not in ("if", "while", "for"):
            return
    j = i
    while j + 2 < len(toks) and toks[j + 1].text == "::" and toks[j + 2].kind == "ident":
        j += 2
    if j + 1 < len(toks) and toks[j + 1].text == "(":
        close = matching(toks, j + 1, "(", ")")
        if close is not None and close + 1 < len(toks) and toks[close + 1].text == ";":
            yield i, close + 1, ";", "call"


def if_branches(s, i):
    """The branches of an if/else swapped; an if without else gets an empty
    then-branch and its own as the else."""
    toks = s.toks
    if toks[i].text != "if" or not s.names[i]:
        return
    close = matching(toks, i + 1, "(", ")")
    then_end = statement_end(toks, close + 1)
    then = s.span(close + 1, then_end)
    wrap = (lambda b: b) if toks[close + 1].text == "{" else (lambda b: "{ " + b + " }")
    if then_end + 1 < len(toks) and toks[then_end + 1].text == "else":
        else_start = then_end + 2
        else_end = statement_end(toks, else_start)
        other = s.span(else_start, else_end)
        wrap_else = (lambda b: b) if toks[else_start].text == "{" else (lambda b: "{ " + b + " }")
        yield close + 1, else_end, wrap_else(other) + " else " + wrap(then), "branches"
    else:
        yield close + 1, then_end, "{} else " + wrap(then), "branches"


def conditional_branches(s, i):
    """The two values of a ?: swapped."""
    toks = s.toks
    if toks[i].text != "?":
        return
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
        return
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
        return
    yield i + 1, end, f"{s.span(colon + 1, end)} : {s.span(i + 1, colon - 1)}", "branches"


# The operators, in the order they are tried at each token: where two make
# the same mutant, the first one's kind is kept. A new operator is a function
# above and a line here.
OPERATORS = [
    relational,
    arithmetic,
    logical,
    constant,
    truth,
    returned_truth,
    dropped_character,
    call,
    if_branches,
    conditional_branches,
]


def outside_functions(t):
    """Outside functions only the expressions of constants and tables change."""
    return t.kind in ("number", "string", "char") or \
        t.text in RELATIONAL + ARITHMETIC + ["true", "false"]


def generate(path, text):
    s = Source(path, text)
    made = []
    for i, t in enumerate(s.toks):
        if not s.names[i] and not outside_functions(t):
            continue
        for operator in OPERATORS:
            for first, last, replacement, op in operator(s, i):
                made.append(Mutant(path, s.toks[first].start, s.toks[last].end, replacement, op,
                                   s.names[first] or "-"))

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


