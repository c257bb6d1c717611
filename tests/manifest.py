#!/usr/bin/env python3
"""Every test of the tree, whatever declares it, in the one listing form
(harness.row): the runners' tables, driver.js's, and here the tests that are
no runner's case. It shows what runs where without building or running
anything, and checks a build's tests against it.

usage: manifest.py [--cases]        every test: its time limit, where it runs,
                                    where it is left out and why (and the web
                                    cases of each group's test)
       manifest.py --json           the same as JSON, a row a test
       manifest.py --place PLACE    each test of that place's builds (a system of
                                    harness.PLACES): runs, or left out and why
       manifest.py --list GROUP     the rows of GROUP here, as CMake reads them
       manifest.py check BUILD PLACE...  (a test) the build's tests are the
                                    listing's for its place, left out (DISABLED)
                                    where it says and with its time limits; every
                                    exclusion names a known place; every tool a
                                    case needs has its package
"""
import json
import os
import re
import subprocess
import sys

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CROSS = "a cross build has no GoogleTest for the machine it builds for"
NATIVE = harness.SYSTEMS

# The tests no runner declares, by the folder that declares them. A command's
# @VARIABLE@ is that CMake variable of the folder (see cmake/tests.cmake).
GROUPS = {
    "program": [
        # The functions under GoogleTest, each test discovered from the build.
        ("unit", 30, ("unit",), f"linux|posix|windows|qemu={CROSS}|wine={CROSS}", ["@GTEST@"]),
    ],
    "lint": [
        ("lint.clang-format", 300, ("lint",), "|".join(NATIVE),
         ["@CLANG_FORMAT@", "--dry-run", "--Werror", "@LINT_SOURCES@", "@LINT_HEADERS@"]),
        ("lint.clang-tidy", 300, ("lint",), "|".join(NATIVE),
         ["@CLANG_TIDY@", "-p", "@BINARY@", "--quiet", "--extra-arg=-I@TEXTS_DIR@",
          "@LINT_SOURCES@"]),
        ("lint.cppcheck", 300, ("lint",), "|".join(NATIVE),
         ["@CPPCHECK@", "--enable=warning,style,performance,portability", "--std=c++20",
          "--error-exitcode=1", "--inline-suppr", "--quiet", "--library=googletest",
          "-I", "@SOURCE@/src", "@LINT_SOURCES@"]),
    ],
    "tests": [
        # This build's tests against the listing: what runs here, what is left
        # out, their time limits.
        ("manifest", 60, ("release",), "|".join(NATIVE),
         ["@PYTHON@", "@SOURCE@/tests/manifest.py", "check", "@BINARY@", "@PLACES@"]),
        ("wine_prefix", 240, ("program", "release"),
         "wine|" + "|".join(f"{s}=only wine has a prefix to make" for s in NATIVE if s != "wine"),
         ["sh", "-c", "command -v wineboot >/dev/null && exec wineboot -i || "
          "echo 'SKIPPED: wineboot not found (apt-get install wine)' && exit 77"],
         ("setup=wine",)),
    ],
    "web": [
        ("web.manifest", 60, ("release", "web"), "web",
         ["@PYTHON@", "@SOURCE@/tests/manifest.py", "check", "@BINARY@", "@PLACES@"]),
        # The page's line discipline (web/line.js) on its own, with node's
        # test runner: no browser.
        ("web.line", 30, ("program", "web"), "web",
         ["@NODE@", "--test", "@SOURCE@/tests/web/line.test.js"]),
    ],
    "fuzz": [
        # The run stops itself after its time; the limit is for a fuzzer that hangs.
        *((f"fuzz.{f}", "120+@CONVERSOR_FUZZ_SECONDS@", (), "linux|posix",
           [f"$<TARGET_FILE:{f}_fuzzer>", "-max_total_time=@CONVERSOR_FUZZ_SECONDS@",
            "-timeout=10", "-rss_limit_mb=2048", "-print_final_stats=1",
            f"@CMAKE_CURRENT_BINARY_DIR@/corpus/{f}", "@CMAKE_CURRENT_BINARY_DIR@/seeds"])
          for f in ("dialogue", "reader")),
    ],
}

# Every table, by the builds that read it: (how it is listed, the prefix and
# labels the build adds, the places of those builds, the options that builds
# read it under).
PY = [sys.executable]
TESTS = ("CONVERSOR_TESTS",)
RELEASE = ("CONVERSOR_TESTS", "CONVERSOR_RELEASE_CHECKS")
SOURCES = [
    *((PY + [f"{ROOT}/tests/program/{r}_test.py", "--list"], "", ("program",), NATIVE, TESTS)
      for r in ("transcript", "pause", "hostile_input", "terminal")),
    *((PY + [f"{ROOT}/tests/release/{r}_test.py", "--list"], "", ("release",), NATIVE, TESTS)
      for r in ("imports", "resources")),
    *((PY + [f"{ROOT}/tests/release/{r}_test.py", "--list"], "", ("release",), NATIVE, RELEASE)
      for r in ("version", "copies", "package", "manpages", "lintian", "same_files",
                "build_without_tools", "presets",
                "readme", "workflow_lint", "msi", "reproducible")),
    (PY + [__file__, "--list", "program"], "", ("program",), NATIVE, TESTS),
    (PY + [__file__, "--list", "lint"], "", (), NATIVE, TESTS + ("CONVERSOR_LINT",)),
    (PY + [__file__, "--list", "tests"], "", (), NATIVE, TESTS),
    (["node", f"{ROOT}/tests/web/driver.js", "--list"], "", (), ("web",), TESTS),
    (PY + [__file__, "--list", "web"], "", (), ("web",), TESTS),
    (PY + [f"{ROOT}/tests/release/reproducible_test.py", "--list"], "web.", ("release", "web"),
     ("web",), RELEASE),
    (PY + [__file__, "--list", "fuzz"], "", (), ("linux", "posix"), ("CONVERSOR_FUZZ",)),
]


def parse(line, prefix="", labels=()):
    name, timeout, own, flags, environment, where, *command = line.split("\t")
    places = {}
    for place in where.split("|"):
        at, _, why = place.partition("=")
        places[at] = why or None
    return {"name": prefix + name, "timeout": timeout,
            "labels": [l for l in own.split(",") if l != "-"] + list(labels),
            "flags": [f for f in flags.split(",") if f != "-"], "where": places,
            "command": command}


def rows(system=None, cache=None):
    """Every row of every table (or those of the builds of system), with the
    places of the builds that read it; a table that cannot be listed here
    (node missing) is a problem."""
    found, problems = [], []
    for command, prefix, labels, places, options in SOURCES:
        if system and system not in places:
            continue
        if cache is not None and any(cache.get(o) != "ON" for o in options):
            continue
        try:
            out = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                 env=dict(os.environ, PYTHONPATH=HERE))
        except OSError as e:
            problems.append(f"{' '.join(command)}: {e}")
            continue
        if out.returncode != 0:
            problems.append(f"{' '.join(command)}: status {out.returncode}\n"
                            f"{out.stdout}{out.stderr}")
            continue
        for line in out.stdout.splitlines():
            if line and not line.startswith("#"):
                r = parse(line, prefix, labels)
                r["builds"] = list(places)
                r["options"] = [o for o in options if o != "CONVERSOR_TESTS"]
                found.append(r)
    return found, problems


def stale(found):
    """Exclusions and places that name nothing: each a problem."""
    problems = []
    runs = {}
    for r in found:
        where = r["where"]
        unknown = set(where) - set(harness.PLACES)
        if unknown:
            problems.append(f"{r['name']}: unknown places {sorted(unknown)}")
        # A test of each engine is one test: it runs in some engine.
        family = re.sub(r"\.(chromium|firefox|webkit)(?=$|:)", "", r["name"])
        runs[family] = runs.get(family, False) or any(
            why is None for at, why in where.items() if at in r["builds"])
        missing = [s for s in r["builds"] if s in harness.SYSTEMS and s not in where]
        if missing and set(r["builds"]) == set(NATIVE):
            problems.append(f"{r['name']}: says nothing of {missing}")
    problems += [f"{f}: runs nowhere it is declared" for f, ran in runs.items() if not ran]
    names = [r["name"] for r in found]
    problems += [f"{n}: declared twice" for n in sorted({n for n in names if names.count(n) > 1})]
    return problems


def tools():
    """Every tool a runner's case names that tools.json does not know."""
    import importlib.util
    problems = []
    for command, *_ in SOURCES:
        path = command[-2] if command[-1] == "--list" else None
        if not path or not path.endswith("_test.py"):
            continue
        spec = importlib.util.spec_from_file_location(os.path.basename(path)[:-3], path)
        module = importlib.util.module_from_spec(spec)
        sys.path.insert(0, os.path.dirname(path))
        spec.loader.exec_module(module)
        for name, case in module.CASES.items():
            for need in case.needs:
                if isinstance(need, str) and need not in harness.TOOLS:
                    problems.append(f"{path} {name}: {need} has no package in tests/tools.json")
    return problems


def scaled(timeout, percent, variables):
    for key, value in variables.items():
        timeout = timeout.replace(f"@{key}@", value)
    return max(20, sum(int(n) for n in timeout.split("+")) * percent // 100)


def check_build(build, places):
    """The build's tests against the rows for its place."""
    system = places[0]
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            cache[key.split(":")[0]] = value
    found, problems = rows(system, cache)
    problems += stale(found) + tools()
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         capture_output=True, text=True, timeout=60)
    declared = {}
    for t in json.loads(out.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        declared[t["name"]] = (props, t.get("command", []))
    # No test, run or left out, goes without a time limit.
    problems.extend(f"{n}: no time limit" for n, (props, _) in declared.items()
                    if "TIMEOUT" not in props)
    percent = int(cache.get("CONVERSOR_TIMEOUT_PERCENT", "100"))
    expected = set()
    for r in found:
        if system not in r["builds"] or system not in r["where"]:
            continue
        why = next((r["where"][p] for p in places if r["where"].get(p)), None)
        name = r["name"]
        if r["command"] == ["@GTEST@"] and why is None:
            # (Before the build, a stand-in of the executable's tests.)
            units = [n for n, (p, _) in declared.items()
                     if "unit" in p.get("LABELS", []) or n.endswith("_NOT_BUILT")]
            if not units:
                problems.append(f"{name}: no unit test declared")
            for n in units:
                expected.add(n)
                enforced = declared[n][0].get("TIMEOUT")
                if enforced and float(enforced) != scaled(r["timeout"], percent, cache):
                    problems.append(f"{n}: TIMEOUT {declared[n][0].get('TIMEOUT')}, "
                                    f"listed {r['timeout']}")
            continue
        if name not in declared:
            if any("@SITE@" in w for w in r["command"]):
                continue  # a build without the site
            problems.append(f"{name}: listed for {system} but not declared")
            continue
        expected.add(name)
        props, command = declared[name]
        if why is not None:
            if not props.get("DISABLED"):
                problems.append(f"{name}: left out of {system} ({why}) but declared to run")
            elif why not in " ".join(command):
                problems.append(f"{name}: DISABLED without its reason {why!r}")
        else:
            if props.get("DISABLED"):
                problems.append(f"{name}: DISABLED, but the listing runs it on {system}")
            want = scaled(r["timeout"], percent, cache)
            if float(props.get("TIMEOUT", 0)) != want:
                problems.append(f"{name}: CTest enforces {props.get('TIMEOUT')} s, "
                                f"the listing says {r['timeout']} s (so {want})")
    for name in sorted(set(declared) - expected):
        problems.append(f"{name}: declared, but in no table")
    for p in problems:
        print(f"STALE: {p}")
    print(f"{len(expected)} tests of {system} checked against the listing: "
          f"{len(problems)} problems")
    return not problems


def show(found, as_json):
    if as_json:
        print(json.dumps(found, indent=1))
        return
    for r in found:
        runs = [p for p in r["builds"] if r["where"].get(p, "") is None]
        out = {}
        for p, why in r["where"].items():
            if why and (p in r["builds"] or p not in harness.SYSTEMS):
                out.setdefault(why, []).append(p)
        left = "; ".join(f"left out of {', '.join(ps)}: {why}" for why, ps in out.items())
        under = f" (builds with {', '.join(r['options'])})" if r.get("options") else ""
        print(f"{r['name']}\t{r['timeout'].replace('@', '')} s\t"
              f"runs on {', '.join(runs) or 'nothing'}{under}"
              + (f"\t{left}" if left else ""))


def main(argv):
    if argv[:1] == ["--list"]:
        print("\n".join(harness.row(name, timeout, labels, where, command,
                                    flags=rest[0] if rest else ())
                        for name, timeout, labels, where, command, *rest in GROUPS[argv[1]]))
        return 0
    if argv[:1] == ["check"]:
        harness.deadline(50)
        return 0 if check_build(argv[1], argv[2:]) else 1
    found, problems = rows()
    if "--cases" in argv:
        out = subprocess.run(["node", f"{ROOT}/tests/web/driver.js", "--list-cases"],
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            problems.append(f"driver.js --list-cases: {out.stdout}{out.stderr}")
        # A failed listing's lines are its problems, not rows.
        for line in out.stdout.splitlines() if out.returncode == 0 else ():
            if line.startswith("#"):
                print(line[2:])
            elif line:
                r = parse(line)
                r["builds"] = ["web"]
                found.append(r)
    if "--place" in argv:
        place = argv[argv.index("--place") + 1]
        for r in found:
            if place in r["builds"] and place in r["where"]:
                why = r["where"][place]
                under = f" (builds with {', '.join(r['options'])})" if r.get("options") else ""
                print(f"{r['name']}\t{r['timeout'].replace('@', '')} s\t"
                      + (f"left out: {why}" if why else "runs" + under))
        return 0
    show(found, "--json" in argv)
    problems += stale(found) + tools()
    for p in problems:
        print(f"PROBLEM: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
