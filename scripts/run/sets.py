"""The named sets of scripts/check, and the one draw of planted faults and
mutants that every script makes.

A set is every stage, then the planted faults (scripts/prove/plant-faults) and the
mutants (scripts/prove/mutate), all of them or a sample of each. A sample is drawn
with a seed, by default the commit checked out, so that each commit draws
others and the line a script prints draws the same ones again.
"""
import random
import subprocess

from stage import TOP

# How many planted faults and mutants each set tries (None: all of them).
SETS = {
    # What .ci/run runs for each commit: sized so that the whole of it stays
    # well inside its time on a 2-core machine.
    "ci": {"faults": 4, "mutants": 150},
    # Before a release: every planted fault and every mutant.
    "release": {"faults": None, "mutants": None},
}


def commit_seed():
    """The seed of a draw when none is given: the commit checked out."""
    return subprocess.run(["git", "rev-parse", "--short=12", "HEAD"], cwd=TOP,
                          capture_output=True, text=True).stdout.strip() or "0"


def draw(items, size, seed, key=None):
    """size of the items, drawn at random with seed (the commit's when None),
    in the items' order (or key's); all of them when size is None or not
    smaller. Returns the drawn items and the seed."""
    items = list(items)
    if size is None or size >= len(items):
        return items, None
    seed = seed or commit_seed()
    return sorted(random.Random(seed).sample(items, size), key=key), seed
