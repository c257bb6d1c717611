#!/usr/bin/env python3
"""Two clones of the commit being tested, at different paths, built a few
seconds apart by the workflow preset that makes a kind's release files
(release-KIND, as the hosted workflow builds them) and no time set by hand,
must give the same release files byte for byte.

usage: reproducible_test.py [--msi] SOURCE_DIR KIND FILE...
FILE is a path (a glob) inside the clone, such as build/default/*.deb; a file
made in build/KIND whose name begins with conversor- or conversor_ and that
no FILE names fails the check.
--msi: the kind has an MSI, which its release preset's build makes too.
Exits 77 (skipped) when git is missing or SOURCE_DIR is no git checkout.
"""
import glob
import hashlib
import os
import re
import sys
import tempfile
import time

import harness


def build(source, folder, kind):
    """Clones source into folder and runs the kind's release workflow there;
    returns the clone's path."""
    clone = os.path.join(folder, "conversor")
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    steps = [["git", "clone", "--quiet", "--no-hardlinks", source, clone],
             ["cmake", "--workflow", "--preset", f"release-{kind}"]]
    for step in steps:
        harness.must(step, f"{' '.join(step)} in {clone}",
                     cwd=None if step[0] == "git" else clone, env=env)
    return clone


def source_clone(folder):
    return os.path.join(folder, "conversor")


def digests(clone, patterns):
    found = {}
    for pattern in patterns:
        paths = sorted(glob.glob(os.path.join(clone, pattern)))
        if not paths:
            print(f"{pattern}: not made")
            sys.exit(1)
        for path in paths:
            with open(path, "rb") as f:
                found[os.path.relpath(path, clone)] = hashlib.sha256(f.read()).hexdigest()
    return found


def check(args):
    source, kind, *patterns = args.values
    # The source must be a checkout's top, not a copy inside another one.
    harness.waiting_for("git rev-parse")
    _, top, _ = harness.run_apart(["git", "-C", source, "rev-parse", "--show-toplevel"])
    top = top.decode().strip()
    if not top or os.path.realpath(top) != os.path.realpath(source):
        return harness.skip(f"{source} is not a git checkout")
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        a = digests(build(source, first, kind), patterns)
        time.sleep(2)
        b = digests(build(source, os.path.join(second, "elsewhere"), kind), patterns)
        ok = a == b
        # A release file made but not named is one this check would let by.
        built = os.path.join(source_clone(first), "build", kind)
        for name in sorted(os.listdir(built)):
            path = os.path.join("build", kind, name)
            if re.match(r"conversor[-_]", name) and os.path.isfile(os.path.join(built, name)) \
                    and path not in a and not name.endswith(".json"):
                print(f"{path}: a release file this check was not given")
                ok = False
        for name in sorted(set(a) | set(b)):
            same = a.get(name) == b.get(name)
            print(f"{'same     ' if same else 'DIFFERENT'} {a.get(name)} {name}")
            if not same and b.get(name):
                print(f"  second build: {b[name]}; see why with: diffoscope FIRST SECOND")
    return ok


CASES = {"reproducible": harness.Case(check, "git", timeout=400,
                                      on=("linux", "posix", "qemu", "wine", "web"),
                                      why="a native Windows build makes no release file: the "
                                          "windows preset's cross build does")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
