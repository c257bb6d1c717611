#!/usr/bin/env python3
"""The version is written once, in CMakeLists.txt's project(); what else
writes it must agree: CHANGELOG.md, whose newest entry must be this
version's, with the release day that a build without git dates its files at
(noon UTC, worked out by packaging/source-date.cmake), and the documents,
wherever they name a version. The page's npm files are a private package's
and name no version of their own, so that a new version is one edit and its
changelog entry.

A version in a document is any three numbers apart by dots (1.4.0,
conversor_1.4.0_amd64.deb, v1.4.0) that is not part of a longer dotted
number (127.0.0.1): each must be this version, or one of OTHERS, another
program's version that a document names on purpose (an entry that no
document names any more fails too, so that the list stays true).

usage: version_test.py SOURCE VERSION RELEASE_EPOCH|none
Exits 0 when all agree, 1 when not.
"""
import datetime
import json
import os
import re
import sys

import harness

NAMED = re.compile(r"(?<![\d.])(\d+\.\d+\.\d+)(?![\d]|\.\d)")
DOCUMENTS = ["README.md", os.path.join("doc", "LEAME.txt"), os.path.join("doc", "HACKING.md"),
             os.path.join("doc", "conversor.1.in"), os.path.join("doc", "conversor.es.1.in")]
# Versions of other programs that the documents name, and why.
OTHERS = {"3.1.6": "Debian 12's emscripten, whose limits the guide explains"}


def check(args):
    source, version, epoch = args.values
    ok = True

    def agree(where, written):
        nonlocal ok
        if written != version:
            print(f"{where}: {written!r}, where CMakeLists.txt has {version}")
            ok = False

    # npm needs no version for a private package; one written there would be
    # a second copy of the version to bring up to date.
    with open(os.path.join(source, "web", "package.json"), encoding="utf-8") as f:
        package = json.load(f)
    with open(os.path.join(source, "web", "package-lock.json"), encoding="utf-8") as f:
        lock = json.load(f)
    if package.get("private") is not True:
        print("web/package.json: not \"private\": true, so npm would want a version")
        ok = False
    for where, fields in [("web/package.json", package), ("web/package-lock.json", lock),
                          ("web/package-lock.json's own package",
                           lock.get("packages", {}).get("", {}))]:
        if "version" in fields:
            print(f"{where}: a version of its own, {fields['version']!r}; "
                  "a private package needs none")
            ok = False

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
                  f"{int(noon.timestamp())} (CHANGELOG.md is read when the build is configured)")
            ok = False

    named, others = 0, set()
    for document in DOCUMENTS:
        with open(os.path.join(source, document), encoding="utf-8-sig") as f:
            for number, line in enumerate(f, 1):
                for written in NAMED.findall(line):
                    named += 1
                    if written in OTHERS:
                        others.add(written)
                    else:
                        agree(f"{document}:{number}", written)
    for gone in set(OTHERS) - others:
        print(f"OTHERS names {gone} ({OTHERS[gone]}), which no document names any more")
        ok = False
    print(f"version {version}, named {named} times in the documents: "
          + ("every place agrees" if ok else "disagreements above"))
    return ok


CASES = {"version": harness.Case(check, timeout=30)}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
