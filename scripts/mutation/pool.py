"""The workers of scripts/mutate: each has a copy of the tree, built once with
the mutants preset; per mutant it writes the one changed file, lets Ninja
rebuild what depends on it, runs the behaviour tests (the mutants test
preset: label program, without memcheck), stopping at the first failure, and
writes the file back."""
import queue
import resource
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import stage  # noqa: E402

PRESET = "mutants"


def limit_cpu():
    # A mutant that spins outside the tests' own deadlines still stops.
    resource.setrlimit(resource.RLIMIT_CPU, (300, 300))


class Worker:
    def __init__(self, number, work, processors):
        self.tree = Path(work) / f"worker{number}"
        self.processors = processors
        self.limit = None  # seconds a run may take: far beyond the unchanged tree's

    def prepare(self):
        """The copy built and its tests passed; None, or why not."""
        stage.copy_tree(self.tree)
        run = stage.workflow(PRESET, self.tree, self.processors)
        if not run.ok:
            failed = " ".join(t.name for t in run.named("failed"))
            return f"the unchanged tree: {run.verdict()} {failed}"
        # The tests' own limits (shortened by the preset) stop a hung test;
        # this stops a run that is slow in every test.
        self.limit = 3 * sum(t.seconds for t in run.tests) / (2 * self.processors) + 60
        print(f"mutate: the unchanged tree in {self.tree.name}: {run.verdict()}", flush=True)
        return None

    def compile(self):
        return subprocess.run(["cmake", "--build", "--preset", PRESET], cwd=self.tree,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=600).returncode == 0

    def test(self):
        """The tests that failed ([] when all passed). A run that takes far
        longer than the unchanged tree's is stopped, and counts as hung."""
        # Without the times of the last run, CTest starts the tests in the
        # order they were declared, the quick unit tests first.
        for stale in ("CTestCostData.txt", "LastTestsFailed.log"):
            (self.tree / "build" / PRESET / "Testing" / "Temporary" / stale).unlink(missing_ok=True)
        tests = stage.test(PRESET, self.tree, self.processors, "--stop-on-failure",
                           timeout=self.limit, preexec=limit_cpu)
        if tests is None:
            return [f"(hung: no end in {self.limit:.0f} s)"]
        failed = [t.name for t in tests if t.outcome == "failed"]
        return failed if tests else ["(no test ran)"]

    def run(self, m):
        target = self.tree / m.path
        original = target.read_text(encoding="utf-8")
        try:
            target.write_text(m.mutated_text, encoding="utf-8")
            if not self.compile():
                return "did not compile", []
            failed = self.test()
            return ("caught", failed) if failed else ("survived", [])
        finally:
            target.write_text(original, encoding="utf-8")


def run_all(mutants, copies, processors, work, shown):
    """Every mutant through the workers; shown(m, result, failed, done) is
    called as each ends. Returns [(mutant, result, failed)], or a string:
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
            result, failed = worker.run(m)
            with lock:
                results.append((m, result, failed))
                shown(m, result, failed, len(results))

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results
