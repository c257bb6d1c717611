"""The list of survivors that cannot change what the program does,
scripts/prove/mutate-equivalent.txt, and the entry a new survivor would need."""
import re
import sys
from pathlib import Path

EQUIVALENT = Path(__file__).resolve().parent.parent / "mutate-equivalent.txt"


class Equivalent:
    """The listed survivors, read from scripts/prove/mutate-equivalent.txt. An entry
    reads
        [operator,...] file function
        - the changed line, as it is
        + the line as a mutant has it
        + (as many mutants of that line as share the reason)
        why: the reason, on as many lines as it needs
    separated by blank lines; a line starting with '#' is a comment. The
    function is '-' outside any function. Line numbers play no part, so an
    entry still holds when other lines move."""

    def __init__(self, path):
        self.entries = []
        current = None
        lines = path.read_text(encoding="utf-8").splitlines() + [""] if path.exists() else []
        for number, raw in enumerate(lines, 1):
            line = raw.rstrip()
            if line.startswith("#"):
                continue
            if not line.strip():
                if current:
                    if not (current.get("head") and current.get("before") and current["after"]
                            and current.get("why")):
                        sys.exit(f"{path}:{number}: an entry needs its [operator] file function, "
                                 "- and + lines, and a why: line")
                    self.entries.append(current)
                current = None
                continue
            current = current or {"after": set(), "used": set()}
            m = re.fullmatch(r"\[([\w,]+)\] (\S+) (\S+)", line)
            if m:
                current["head"] = (set(m.group(1).split(",")), m.group(2), m.group(3))
            elif line.startswith("- "):
                current["before"] = " ".join(line[2:].split())
            elif line.startswith("+ "):
                current["after"].add(" ".join(line[2:].split()))
            elif line.startswith("why:"):
                current["why"] = line[4:].strip()
            elif "why" in current:
                current["why"] += " " + line.strip()
            else:
                sys.exit(f"{path}:{number}: cannot read: {line}")

    def find(self, m):
        for e in self.entries:
            ops, path, function = e["head"]
            if m.op in ops and m.path == path and m.function == function and \
                    m.before == e["before"] and m.after in e["after"]:
                e["used"].add(m.after)
                return e
        return None

    def unused(self):
        for e in self.entries:
            for after in sorted(e["after"] - e["used"]):
                yield e, after


def entry_text(m):
    return f"[{m.op}] {m.path} {m.function}\n- {m.before}\n+ {m.after}\nwhy: "


