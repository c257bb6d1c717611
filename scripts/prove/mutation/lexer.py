"""The C++ reader of scripts/prove/mutate: the tokens of a source file that the
native build compiles, comments, preprocessor lines and the branches of #if
not taken left out."""
import re
from dataclasses import dataclass

# Macros the native (Linux, g++ or clang) build defines; every other #if of
# a system is taken as false, so its branch is not mutated here.
NATIVE_MACROS = {"__linux__", "__unix__", "__GNUC__", "__cplusplus", "__clang__"}

PUNCT = sorted(["::", "->", "++", "--", "<<=", ">>=", "<=>", "<<", ">>", "<=", ">=", "==", "!=",
                "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "...", "##"],
               key=len, reverse=True)
TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>""" + "|".join(re.escape(p) for p in PUNCT) + r"""|.)
""", re.VERBOSE | re.DOTALL)


@dataclass
class Tok:
    kind: str
    text: str
    start: int
    end: int


def condition_holds(expr, defined):
    expr = re.sub(r"defined\s*\(\s*(\w+)\s*\)|defined\s+(\w+)",
                  lambda m: " 1 " if (m.group(1) or m.group(2)) in defined else " 0 ", expr)
    expr = re.sub(r"\b[A-Za-z_]\w*\b", " 0 ", expr)
    expr = expr.replace("&&", " and ").replace("||", " or ")
    expr = re.sub(r"!(?!=)", " not ", expr)
    try:
        return bool(eval(expr, {"__builtins__": {}}))  # noqa: S307 - digits and and/or/not only
    except Exception:  # an #if this reader cannot judge is taken as compiled
        return True


def tokens(text):
    """The tokens the native build compiles: comments, preprocessor lines and
    the branches of #if that are not taken are left out."""
    out = []
    defined = set(NATIVE_MACROS)
    stack = []  # (outer active, this branch active, some branch taken)
    active = True
    pos = 0
    at_line_start = True
    while pos < len(text):
        if at_line_start:
            m = re.match(r"[ \t]*#[ \t]*(\w*)(.*?)(?<!\\)\n", text[pos:] + "\n", re.DOTALL)
            if m:
                word, rest = m.group(1), re.sub(r"//.*|/\*.*?\*/", "", m.group(2)).strip()
                if word in ("if", "ifdef", "ifndef"):
                    if word == "ifdef":
                        holds = rest in defined
                    elif word == "ifndef":
                        holds = rest not in defined
                    else:
                        holds = condition_holds(rest, defined)
                    stack.append((active, active and holds, holds))
                    active = active and holds
                elif word == "elif" and stack:
                    outer, _, taken = stack[-1]
                    holds = not taken and condition_holds(rest, defined)
                    stack[-1] = (outer, outer and holds, taken or holds)
                    active = outer and holds
                elif word == "else" and stack:
                    outer, _, taken = stack[-1]
                    stack[-1] = (outer, outer and not taken, True)
                    active = outer and not taken
                elif word == "endif" and stack:
                    active = stack.pop()[0]
                elif word == "define" and active:
                    defined.add(rest.split("(")[0].split()[0] if rest else "")
                pos += m.end() - 1 if m.end() <= len(text) - pos else len(text) - pos
                continue
        m = TOKEN.match(text, pos)
        kind = m.lastgroup
        if kind == "space":
            at_line_start = "\n" in m.group()
        elif kind != "comment":
            at_line_start = False
            if active:
                out.append(Tok(kind, m.group(), m.start(), m.end()))
        pos = m.end()
    return out


