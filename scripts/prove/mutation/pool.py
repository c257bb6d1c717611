"""The workers of scripts/prove/mutate: each has a copy of the tree, built once with
the mutants preset; per mutant it writes the one changed file, lets Ninja
rebuild what depends on it, runs the behaviour tests (the mutants test
preset: label program, without memcheck), the quick ones first, stopping at
the first failure, and writes the file back."""
import queue
import re
import resource
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "run"))
import stage  # noqa: E402

PRESET = "mutants"
# A test of the unchanged tree that ends within this many seconds is quick.
QUICK = 1.0
# Processor seconds a process of a mutant's run may use. No process of the
# unchanged tree's tests uses one (each program waits on its pause or its
# input), and they run under the same limit first; a mutant that spins is
# stopped after these seconds of processor, which a busy machine does not
# stretch, rather than at its test's limit in time.
CPU_SECONDS = 3


def limit_cpu():
    resource.setrlimit(resource.RLIMIT_CPU, (CPU_SECONDS, CPU_SECONDS))


def names(tests):
    """A CTest pattern that matches exactly these test names."""
    return "^(" + "|".join(re.escape(t) for t in tests) + ")$"


class Worker:
    def __init__(self, number, work, processors):
        self.tree = Path(work) / f"worker{number}"
        self.processors = processors
        self.limit = None  # seconds a run may take: far beyond the unchanged tree's
        self.quick = []    # the tests that ran first, being quick on the unchanged tree

    def prepare(self):
        """The copy built and its tests passed; None, or why not."""
        stage.copy_tree(self.tree)
        run = stage.Stage(PRESET, self.tree, self.tree / "build" / f"{PRESET}.log")
        run.built = stage.build(PRESET, self.tree, self.processors, log=run.log)
        if run.built:
            run.tests = stage.test(PRESET, self.tree, self.processors, log=run.log,
                                   append=True, preexec=limit_cpu)
        if not run.ok:
            failed = " ".join(t.name for t in run.named("failed"))
            return f"the unchanged tree: {run.verdict()} {failed}"
        # The tests' own limits (shortened by the preset) stop a hung test;
        # this stops a run that is slow in every test.
        self.limit = 3 * sum(t.seconds for t in run.tests) / (2 * self.processors) + 60
        self.quick = [t.name for t in run.tests if t.seconds < QUICK]
        print(f"mutate: the unchanged tree in {self.tree.name}: {run.verdict()}", flush=True)
        return None

    def compile(self):
        return subprocess.run(["cmake", "--build", "--preset", PRESET], cwd=self.tree,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=600).returncode == 0

    def test(self):
        """The tests that failed ([] when all passed): first the quick ones,
        then, if none failed, the others. A run that takes far longer than
        the unchanged tree's is stopped, and counts as hung."""
        started = time.monotonic()
        ran = []
        for selection in (["-R", names(self.quick)], ["-E", names(self.quick)]) \
                if self.quick else ([],):
            # Without the times of the last run, CTest starts the tests in
            # the order they were declared (the unit tests first), not the
            # longest first.
            for stale in ("CTestCostData.txt", "LastTestsFailed.log"):
                (self.tree / "build" / PRESET / "Testing" / "Temporary" /
                 stale).unlink(missing_ok=True)
            left = self.limit - (time.monotonic() - started)
            tests = stage.test(PRESET, self.tree, self.processors, "--stop-on-failure",
                               *selection, timeout=max(1, left), preexec=limit_cpu)
            if tests is None:
                return [f"(hung: no end in {self.limit:.0f} s)"]
            ran += tests
            failed = [t.name for t in tests if t.outcome == "failed"]
            if failed:
                return failed
        return [] if ran else ["(no test ran)"]

    def run(self, m):
        """The result, the tests that failed, and the seconds spent
        building and testing."""
        target = self.tree / m.path
        original = target.read_text(encoding="utf-8")
        started = time.monotonic()
        try:
            target.write_text(m.mutated_text, encoding="utf-8")
            if not self.compile():
                return "did not compile", [], (time.monotonic() - started, 0.0)
            built = time.monotonic()
            failed = self.test()
            seconds = (built - started, time.monotonic() - built)
            return ("caught", failed, seconds) if failed else ("survived", [], seconds)
        finally:
            target.write_text(original, encoding="utf-8")


def run_all(mutants, copies, processors, work, shown):
    """Every mutant through the workers; shown(m, result, failed, done,
    seconds) is called as each ends. Returns [(mutant, result, failed)], or a string:
    why the unchanged tree cannot serve."""
    workers = [Worker(n, work, processors) for n in range(copies)]
    errors = [None] * copies
    threads = [threading.Thread(target=lambda n=n: errors.__setitem__(n, workers[n].prepare()))
               for n in range(copies)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if any(errors):
        return next(e for e in errors if e)

    todo = queue.Queue()
    for m in mutants:
        todo.put(m)
    results, lock = [], threading.Lock()

    def work(worker):
        while True:
            try:
                m = todo.get_nowait()
            except queue.Empty:
                return
            result, failed, seconds = worker.run(m)
            with lock:
                results.append((m, result, failed))
                shown(m, result, failed, len(results), seconds)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results
