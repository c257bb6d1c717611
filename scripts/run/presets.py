"""Each preset's facts, written once, in CMakePresets.json: the vendor field
"conversor" of a preset. scripts/check, the README's test and the check of
.ci/packages read them from here.

A configure preset's "needs" are what its build cannot do without, each
with the Debian package it comes from; a preset needs what the presets it
inherits need too. A need is one of:
  {"command": NAME}      a program found on PATH;
  {"compiler": NAME}     the preset's C++ compiler, a program found on PATH
                         (the nearest preset's, as CMAKE_CXX_COMPILER or
                         the toolchain file names it: a test holds them equal);
  {"header": H}          a header the preset's compiler finds (a library:
                         "native": true, only in a build for this machine);
  {"sanitizer": KINDS}   a program linked with -fsanitize=KINDS by the
                         preset's compiler (its runtime library);
each with "package", and "name" when what is missing is better said so.

A workflow preset says who runs it: "stage": true, scripts/check (and so
.ci/run); or "runBy": the file that runs it.
"""
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent.parent
VENDOR = "conversor"


def load(top=TOP):
    with open(Path(top) / "CMakePresets.json", encoding="utf-8") as f:
        return json.load(f)


def _facts(preset):
    return preset.get("vendor", {}).get(VENDOR, {})


def _inherited(configure, name):
    """The preset named and those it inherits, each once, the nearest first."""
    seen, order = set(), []

    def walk(n):
        if n in seen:
            return
        seen.add(n)
        order.append(configure[n])
        inherits = configure[n].get("inherits", [])
        for parent in [inherits] if isinstance(inherits, str) else inherits:
            walk(parent)
    walk(name)
    return order


class Table:
    def __init__(self, presets=None, top=TOP):
        self.presets = presets if presets is not None else load(top)
        self.configure = {p["name"]: p for p in self.presets["configurePresets"]}
        self.workflows = {p["name"]: p for p in self.presets["workflowPresets"]}

    def stages(self):
        """The workflow presets scripts/check runs, in their file's order."""
        return [n for n, w in self.workflows.items() if _facts(w).get("stage")]

    def configure_of(self, workflow):
        """The configure preset a workflow preset's first step names."""
        return self.workflows[workflow]["steps"][0]["name"]

    def needs(self, name):
        """What a configure preset needs, its own first, each once."""
        found = []
        for preset in _inherited(self.configure, name):
            for need in _facts(preset).get("needs", []):
                if need not in found:
                    found.append(need)
        return found

    def setting(self, name, key):
        """A cache variable or field as the preset sets it, through inherits."""
        for preset in _inherited(self.configure, name):
            if key in preset.get("cacheVariables", {}):
                return preset["cacheVariables"][key]
            if key in preset:
                return preset[key]
        return None

    def cross(self, name):
        return self.setting(name, "toolchainFile") is not None

    def compiler(self, name):
        """The C++ compiler a preset's table names (the nearest one), or None."""
        return next((n["compiler"] for n in self.needs(name) if "compiler" in n), None)

    def commands(self, name):
        """The programs a preset needs on PATH: its compiler and its tools."""
        found = []
        for need in self.needs(name):
            if "compiler" in need and need["compiler"] != self.compiler(name):
                continue  # an inherited compiler the preset replaces
            command = need.get("command") or need.get("compiler")
            if command and command not in found:
                found.append(command)
        return found

    def packages(self):
        """Every Debian package a preset's need names."""
        return sorted({n["package"] for p in self.configure for n in self.needs(p)})

    def missing(self, name, path=None):
        """What a configure preset needs and this machine lacks: (what is
        missing, its package) for each, or an empty list. path stands for
        PATH."""
        lacking = []
        compiler = self.compiler(name)
        for need in self.needs(name):
            if "compiler" in need and need["compiler"] != compiler:
                continue
            command = need.get("command") or need.get("compiler")
            if command:
                if shutil.which(command, path=path) is None:
                    lacking.append((need.get("name") or command, need["package"]))
                continue
            if need.get("native") and self.cross(name):
                continue
            found = shutil.which(compiler or "c++", path=path)
            if found is None:
                continue  # said already, as the compiler the preset needs
            if not _compiles(found, need):
                lacking.append((need.get("name") or need.get("header") or need.get("sanitizer"),
                                need["package"]))
        return lacking


def _compiles(compiler, need):
    """Whether compiler builds a one-line program that uses the need."""
    if "header" in need:
        source, flags = f"#include <{need['header']}>\nint main() {{}}\n", ["-fsyntax-only"]
    elif "fuzzer" in need["sanitizer"].split(","):
        source = ('extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, '
                  'unsigned long) { return 0; }\n')
        flags = [f"-fsanitize={need['sanitizer']}"]
    else:
        source, flags = "int main() {}\n", [f"-fsanitize={need['sanitizer']}"]
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "probe")
        try:
            done = subprocess.run([compiler, *flags, "-x", "c++", "-", "-o", program],
                                  input=source.encode(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            return False
    return done.returncode == 0


def why_skipped(lacking):
    """The reason of a stage's skip: what is missing, and the packages to install."""
    packages = []
    for _, package in lacking:
        if package not in packages:
            packages.append(package)
    return (", ".join(f"{what} not found" for what, _ in lacking)
            + f" (apt-get install {' '.join(packages)})")
