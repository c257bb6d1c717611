"""The one way the scripts build and test a stage: copy the tree (or use it
where it is), run a preset's workflow (configure, build, test), and read the
outcome of each test from CTest's JUnit file, skips with their reasons.
scripts/check, the scripts of scripts/prove/, bless and measure are its front
ends.

CONVERSOR_JOBS is the number of processors a run may keep busy, by default
what nproc says (under taskset, what it allows). Copies of the tree side by
side share them, COPY_SHARE or more each, so that a run never asks the
machine for more than it has. Each copy builds with its share of compilers
(CMAKE_BUILD_PARALLEL_LEVEL, which the tests that build inherit) and runs
twice its share of tests at once (CTEST_PARALLEL_LEVEL): most tests wait (the
pause, wine's start, a terminal) rather than compute.
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent.parent
COPY_SHARE = 2


def jobs():
    """The processors this run may keep busy (CONVERSOR_JOBS, else nproc)."""
    return max(1, int(os.environ.get("CONVERSOR_JOBS") or len(os.sched_getaffinity(0))))


def side_by_side(wanted=None):
    """How many copies of the tree may be built and tested at once, and the
    processors each may use."""
    copies = max(1, jobs() // COPY_SHARE)
    if wanted is not None:
        copies = max(1, min(copies, wanted))
    return copies, max(1, jobs() // copies)


def environment(processors):
    """The environment of a workflow that may use this many processors."""
    return dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(processors),
                CTEST_PARALLEL_LEVEL=str(2 * processors))


def source_files(top=TOP):
    """The files of the tree: those git tracks and those it does not ignore,
    as they are in the working tree (a change not yet committed is tested
    too); outside a git checkout, every file but the build folder."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=top, capture_output=True)
    if listed.returncode == 0:
        return [f for f in listed.stdout.decode().split("\0") if f and (top / f).is_file()]
    return [str(p.relative_to(top)) for p in top.rglob("*")
            if p.is_file() and p.relative_to(top).parts[0] not in ("build", ".git")]


def copy_tree(dest, top=TOP):
    """A fresh copy of the tree in dest; returns dest."""
    dest = Path(dest)
    shutil.rmtree(dest, ignore_errors=True)
    for f in source_files(top):
        target = dest / f
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(top / f, target)
    return dest


@dataclass
class Test:
    name: str
    outcome: str          # passed, failed or skipped
    seconds: float
    output: str

    def reason(self):
        """Why a test was skipped: its SKIPPED: line."""
        said = [line for line in self.output.splitlines() if line.startswith("SKIPPED:")]
        return said[-1][len("SKIPPED:"):].strip() if said else "(no reason printed)"


def read_junit(path):
    """Each test's outcome, from the JUnit file CTest writes."""
    tests = []
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        if status == "disabled":
            continue  # left out of this build, with its reason, by the tests' listing
        outcome = {"run": "passed", "notrun": "skipped"}.get(status, "failed")
        if status == "notrun" and case.find("skipped") is None:
            outcome = "failed"  # not run for want of a fixture or a command
        tests.append(Test(case.get("name"), outcome, float(case.get("time") or 0),
                          case.findtext("system-out") or ""))
    return tests


@dataclass
class Stage:
    preset: str
    tree: Path
    log: Path
    built: bool = False
    tests: list = field(default_factory=list)

    def named(self, outcome):
        return [t for t in self.tests if t.outcome == outcome]

    @property
    def ok(self):
        return self.built and bool(self.tests) and not self.named("failed")

    def verdict(self):
        """One line: the counts, or why there are none."""
        if not self.built:
            return f"{self.preset}: the build failed (see {self.log})"
        if not self.tests:
            return f"{self.preset}: no test ran (see {self.log})"
        return (f"{self.preset}: {len(self.named('passed'))} passed, "
                f"{len(self.named('failed'))} failed, {len(self.named('skipped'))} skipped")

    def report(self, out=sys.stdout):
        """The failed tests with their output's end, the skipped ones with
        their reasons, and the verdict."""
        for t in self.named("failed"):
            print(f"FAILED  {t.name} ({t.seconds:.1f} s):", file=out)
            for line in t.output.rstrip().splitlines()[-15:]:
                print(f"    {line}", file=out)
        for t in self.named("skipped"):
            print(f"skipped {t.name}: {t.reason()}", file=out)
        print(self.verdict(), file=out, flush=True)


def junit_path(tree, preset):
    return Path(tree) / "build" / preset / "junit.xml"


def workflow(preset, tree=TOP, processors=None, log=None, progress=None):
    """Runs `cmake --workflow --preset PRESET` in tree, its output to log
    (build/PRESET.log by default); returns the Stage. progress, when given,
    is called with each line of the output as it comes."""
    tree = Path(tree)
    processors = processors or jobs()
    log = Path(log or tree / "build" / f"{preset}.log")
    log.parent.mkdir(parents=True, exist_ok=True)
    junit = junit_path(tree, preset)
    junit.unlink(missing_ok=True)
    command = ["cmake", "--workflow", "--preset", preset]
    with open(log, "w") as out:
        if progress is None:
            subprocess.run(command, cwd=tree, stdout=out, stderr=subprocess.STDOUT,
                           env=environment(processors))
        else:
            child = subprocess.Popen(command, cwd=tree, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=environment(processors),
                                     text=True, errors="replace")
            for line in child.stdout:
                out.write(line)
                out.flush()
                progress(line)
            child.wait()
    stage = Stage(preset, tree, log)
    stage.built = junit.exists() or _built(log)
    if junit.exists():
        stage.tests = read_junit(junit)
    return stage


def build(preset, tree=TOP, processors=None, log=None):
    """Configures and builds a preset without testing it (a workflow preset
    that has no test step, or a build needed for something else); returns
    whether it built, its output in log (build/PRESET.log by default)."""
    tree = Path(tree)
    log = Path(log or tree / "build" / f"{preset}.log")
    log.parent.mkdir(parents=True, exist_ok=True)
    with open(log, "w") as out:
        return all(subprocess.run(command, cwd=tree, stdout=out, stderr=subprocess.STDOUT,
                                  env=environment(processors or jobs())).returncode == 0
                   for command in (["cmake", "--preset", preset],
                                   ["cmake", "--build", "--preset", preset]))


def _built(log):
    """Whether the log shows the test step reached (CTest's own lines)."""
    text = Path(log).read_text(errors="replace")
    return "Test project " in text or "No tests were found" in text


def test(preset, tree, processors, *ctest_args, log=None, timeout=None, preexec=None,
         append=False):
    """CTest alone, on a tree already built: `ctest --preset PRESET` with
    the arguments given; returns the tests read from its JUnit file, or None
    when the run took longer than timeout seconds (then stopped). Its output
    goes to log, after what the log holds when append is true."""
    junit = junit_path(tree, preset)
    junit.unlink(missing_ok=True)
    command = ["ctest", "--preset", preset, "-j", str(2 * processors), *ctest_args]
    out = open(log, "a" if append else "w") if log else subprocess.DEVNULL
    try:
        child = subprocess.Popen(command, cwd=tree, stdout=out, stderr=subprocess.STDOUT,
                                 start_new_session=True, preexec_fn=preexec)
        try:
            child.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_session(child)
            return None
    finally:
        if log:
            out.close()
    return read_junit(junit) if junit.exists() else []


def stop_session(child):
    """Ends a run started in a session of its own, every process in it, and
    the terminals its runners started."""
    sys.path.insert(0, str(TOP / "tests"))
    import harness  # noqa: E402 - the tests' module, which names their terminals

    members = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.getsid(int(entry.name)) == child.pid:
                    members.append(int(entry.name))
            except OSError:
                pass
    for pid in members:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    child.wait()
    for pid in members:
        harness.stop_terminals(pid)
