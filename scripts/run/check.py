#!/usr/bin/env python3
"""Builds and runs the whole test suite, one workflow preset a stage: with g++
and with clang, warnings as errors (the g++ build also runs the transcripts
under valgrind's memcheck and checks the release files), with the sanitizers,
the fuzzers, the coverage of src/ by the behaviour tests, the Windows program
under wine, the Raspberry Pi's programs and .debs under qemu-user, and the web
page in Chromium, Firefox and WebKit: the workflow presets that
CMakePresets.json marks as stages (scripts/run/presets.py reads it). A stage
whose preset needs a compiler, a library or a tool this machine lacks is
skipped, naming the Debian package to install. While a stage runs it shows where it
is: the build, then each test as it ends, of how many. For each stage it
prints the failed tests with their output's end, the skipped ones with their
reasons, its counts, its time and its log; then the totals, and each failed
stage with its log.

A named set (scripts/run/sets.py) runs every stage, then the planted faults
and the mutants it names, drawn with one seed: `--set ci` is what .ci/run runs,
`--set release` every planted fault and every mutant. The stages that passed
are the planted faults' baselines. Each of the two parts' output is also kept
in build/check/PART.log, and the last lines name every part that failed.

usage: scripts/check [STAGE...]                (CONVERSOR_JOBS: see scripts/run/stage.py)
       scripts/check --set NAME [--seed S]     (the sets: see scripts/run/sets.py)
       scripts/check --list [--place P] [--json] [--cases]
                                               (what runs where, and why a test is left
                                               out, without building: tests/manifest.py)
"""
import argparse
import re
import shutil
import subprocess
import sys
import time

import presets
import sets
import stage

# The stages: the workflow presets CMakePresets.json marks as scripts/check's,
# in its order. A stage that lacks what its preset needs (its compiler, a
# library, a tool of its build) is skipped, naming the Debian package.
TABLE = presets.Table()
STAGES = TABLE.stages()


def lacking(name, path=None):
    """Why a stage cannot even build on this machine, or None."""
    missing = TABLE.missing(TABLE.configure_of(name), path=path)
    return presets.why_skipped(missing) if missing else None


class Progress:
    """Where a stage is, from its output as it comes: the build's step, then
    each test as CTest ends it, of how many. On a terminal one status line,
    rewritten; elsewhere (a log, CI) a line at each phase and a line a test."""

    TEST = re.compile(r"^\s*(\d+)/(\d+) Test\s+#\d+: (\S+) [ .]*\**(.+?)\s+([\d.]+) sec\s*$")
    STEP = re.compile(r"^\[(\d+)/(\d+)\] ")

    def __init__(self, name, out=sys.stdout):
        self.name, self.out = name, out
        self.terminal = out.isatty()
        self.phase = None
        self.shown = False

    def _status(self, text):
        if self.terminal:
            # Cut to the terminal's width: a line that wraps is not rewritten.
            width = shutil.get_terminal_size().columns - 1
            self.out.write(f"\r\x1b[K{self.name}: {text}"[:width + 4])
            self.shown = True
        self.out.flush()

    def _enter(self, phase):
        if phase != self.phase:
            self.phase = phase
            if not self.terminal:
                print(f"{self.name}: {phase}", file=self.out, flush=True)

    def __call__(self, line):
        test = self.TEST.match(line)
        if test:
            self._enter("testing")
            done, total, name, outcome, seconds = test.groups()
            outcome = outcome.strip().lower()
            if self.terminal:
                self._status(f"test {done}/{total} {name} {outcome}")
            else:
                print(f"  {done}/{total} {outcome:8} {name} ({float(seconds):.1f} s)",
                      file=self.out, flush=True)
            return
        step = self.STEP.match(line)
        if step and self.phase != "testing":
            self._enter("building")
            self._status(f"building {step.group(1)}/{step.group(2)}")
        elif line.startswith("Test project "):
            self._enter("testing")
            self._status("testing")
        elif self.phase is None and line.startswith("-- "):
            self._enter("configuring")
            self._status("configuring")

    def done(self):
        """Clears the status line, for the report that follows."""
        if self.shown:
            self.out.write("\r\x1b[K")
            self.out.flush()
            self.shown = False


def coverage():
    """scripts/prove/coverage, whose verdict is one test's."""
    log = stage.TOP / "build" / "coverage.check.log"
    with open(log, "w") as out:
        status = subprocess.run([sys.executable, str(stage.TOP / "scripts" / "prove" / "coverage")],
                                stdout=out, stderr=subprocess.STDOUT).returncode
    text = log.read_text(errors="replace")
    shown = [line for line in text.splitlines()
             if line.startswith(("unreachable", "NOT RUN", "coverage of", "FAILED", "    ",
                                 "skipped", "SKIPPED"))]
    print("\n".join(shown))
    outcome = {0: "passed", 77: "skipped"}.get(status, "failed")
    return outcome, log


def stages(names, totals, failed):
    """Runs the stages named; returns those that passed."""
    passed = []
    for name in names:
        print(f"== {name}", flush=True)
        started = time.monotonic()
        reason = lacking(name)
        if reason:
            print(f"SKIPPED {name}: {reason}", flush=True)
            totals["skipped"] += 1
            continue
        if name == "coverage":
            outcome, log = coverage()
            totals[outcome] += 1
            if outcome == "failed":
                failed.append(f"stage coverage (log: {log})")
        else:
            progress = Progress(name)
            run = stage.workflow(name, progress=progress)
            progress.done()
            run.report()
            log = run.log
            for outcome in totals:
                totals[outcome] += len(run.named(outcome))
            if run.ok:
                passed.append(name)
            else:
                if not run.built or not run.tests:
                    totals["failed"] += 1
                failed.append(f"stage {name} ({run.verdict().split(': ', 1)[1]}; "
                              f"log: {run.log})")
        print(f"{name}: {time.monotonic() - started:.0f} s, log: {log}", flush=True)
    return passed


def part(name, command, failed):
    """One of a set's scripts, its output shown and kept in build/check/NAME.log."""
    log = stage.TOP / "build" / "check" / f"{name}.log"
    log.parent.mkdir(parents=True, exist_ok=True)
    print(f"== {name}: {' '.join(command[1:])}", flush=True)
    started = time.monotonic()
    with open(log, "w") as kept:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, errors="replace")
        for line in child.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            kept.write(line)
        status = child.wait()
    print(f"{name}: {(time.monotonic() - started) / 60:.1f} min", flush=True)
    if status != 0:
        named = [line.strip() for line in log.read_text(errors="replace").splitlines()
                 if line.startswith("FAILED")]
        failed.append(f"{name} (status {status}): {' '.join(named)} log: {log}")


def main(argv):
    if argv[:1] == ["--list"]:
        listing = [sys.executable, str(stage.TOP / "tests" / "manifest.py"), *argv[1:]]
        return subprocess.run(listing, check=False).returncode
    parser = argparse.ArgumentParser(usage=__doc__.split("usage: ")[1].split("\n\n")[0])
    parser.add_argument("stages", nargs="*", metavar="STAGE")
    parser.add_argument("--set", choices=sets.SETS)
    parser.add_argument("--seed")
    args = parser.parse_args(argv)
    if args.set and args.stages:
        parser.error("a set runs every stage: name a set or stages, not both")
    names = args.stages or list(STAGES)
    unknown = [n for n in names if n not in STAGES]
    if unknown:
        print(f"no such stage: {' '.join(unknown)} (the stages: {' '.join(STAGES)})")
        return 2
    started = time.monotonic()
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    failed = []
    passed = stages(names, totals, failed)
    if args.set:
        chosen = sets.SETS[args.set]
        seed = args.seed or sets.commit_seed()
        scripts = stage.TOP / "scripts" / "prove"
        faults = [sys.executable, str(scripts / "plant-faults"), "--seed", seed]
        mutants = [sys.executable, str(scripts / "mutate"), "--seed", seed]
        if chosen["faults"] is not None:
            faults += ["--sample", str(chosen["faults"])]
        if chosen["mutants"] is not None:
            mutants += ["--sample", str(chosen["mutants"])]
        for name in passed:
            faults += ["--passed", name]
        print(f"== check: the set {args.set}, seed {seed} "
              f"(again: scripts/check --set {args.set} --seed {seed})", flush=True)
        part("plant-faults", faults, failed)
        part("mutants", mutants, failed)
    print()
    for f in failed:
        print(f"FAILED {f}")
    print(f"check: {totals['passed']} passed, {totals['failed']} failed, "
          f"{totals['skipped']} skipped, in {(time.monotonic() - started) / 60:.1f} min")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
