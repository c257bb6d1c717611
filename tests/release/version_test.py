#!/usr/bin/env python3
"""The version is written once, in CMakeLists.txt's project(); what else
writes it must agree: the page's web/package.json and web/package-lock.json
(whose own field npm keeps, twice), CHANGELOG.md, whose newest entry must be
this version's, with the release day that a build without git dates its
files at (noon UTC, worked out by packaging/source-date.cmake), and the
user's documents, wherever they name a release file or tag
(conversor_VERSION, conversor-VERSION, vVERSION).

usage: version_test.py SOURCE VERSION RELEASE_EPOCH|none
Exits 0 when all agree, 1 when not.
"""
import datetime
import json
import os
import re
import sys

import harness

NAMED = re.compile(r"(?:\bconversor[-_]|(?<![\w.])v)(\d+\.\d+\.\d+)(?!\d)")
DOCUMENTS = ["README.md", os.path.join("doc", "LEAME.txt")]


def check(args):
    source, version, epoch = args.values
    ok = True

    def agree(where, written):
        nonlocal ok
        if written != version:
            print(f"{where}: {written!r}, where CMakeLists.txt has {version}")
            ok = False

    with open(os.path.join(source, "web", "package.json"), encoding="utf-8") as f:
        agree("web/package.json", json.load(f).get("version"))
    with open(os.path.join(source, "web", "package-lock.json"), encoding="utf-8") as f:
        lock = json.load(f)
    agree("web/package-lock.json", lock.get("version"))
    agree("web/package-lock.json's own package", lock.get("packages", {}).get("", {}).get("version"))

    with open(os.path.join(source, "CHANGELOG.md"), encoding="utf-8") as f:
        newest = next((line.strip() for line in f if line.startswith("## ")), "")
    entry = re.fullmatch(r"## (\S+) - (\d{4}-\d{2}-\d{2})", newest)
    if not entry:
        print(f"CHANGELOG.md: newest entry {newest!r} is not \"## VERSION - YYYY-MM-DD\"")
        ok = False
    else:
        agree("CHANGELOG.md's newest entry", entry.group(1))
        noon = datetime.datetime.fromisoformat(entry.group(2) + "T12:00:00+00:00")
        if epoch != str(int(noon.timestamp())):
            print(f"release time {epoch}, where noon UTC of {entry.group(2)} is "
                  f"{int(noon.timestamp())}")
            ok = False

    for document in DOCUMENTS:
        with open(os.path.join(source, document), encoding="utf-8-sig") as f:
            for number, line in enumerate(f, 1):
                for written in NAMED.findall(line):
                    agree(f"{document}:{number}", written)
    print(f"version {version}: " + ("every place agrees" if ok else "disagreements above"))
    return ok


CASES = {"version": harness.Case(check, timeout=30)}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
