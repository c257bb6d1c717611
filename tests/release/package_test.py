#!/usr/bin/env python3
"""Makes the release packages of a build folder with CPack, checks that each
holds every file where a user looks for it, and runs one conversion with the
program as a user gets it: unpacked from each package, and installed with
`cmake --install` into a scratch prefix.

usage: package_test.py CPACK CMAKE BUILD_DIR RELEASE_FILE... [-- EMULATOR...]
RELEASE_FILE: the names packaging/release-files.txt gives this build; cpack
must make exactly those (the MSI is the msi target's, checked by msi_test.py),
and each must be a kind this test knows how to check.
The emulator, if any, runs the unpacked program (wine for conversor.exe).
"""
import glob
import os
import sys
import tarfile
import tempfile
import zipfile

import harness

# The files each kind of package must hold, and those it must not, as paths
# under its top folder. The zip's papers are .txt files with CR LF line ends,
# for Notepad; it holds no Markdown README.
POSIX_LAYOUT = ["bin/conversor", "share/man/man1/conversor.1.gz",
                "share/man/es/man1/conversor.1.gz", "share/doc/conversor/README.md"]
EXPECTED = {
    ".zip": (["conversor.exe", "LEAME.txt", "LICENSE.txt"], ["README.md", "LICENSE"]),
    ".tar.gz": (POSIX_LAYOUT + ["share/doc/conversor/LICENSE", "share/doc/conversor/CHANGELOG.md"],
                []),
    ".deb": (["usr/" + p for p in POSIX_LAYOUT]
             + ["usr/share/doc/conversor/copyright", "usr/share/doc/conversor/changelog.gz"],
             ["usr/share/doc/conversor/LICENSE", "usr/share/doc/conversor/CHANGELOG.md"]),
    "install": (POSIX_LAYOUT + ["share/doc/conversor/LICENSE", "share/doc/conversor/CHANGELOG.md"],
                []),
}
# Release files made by a target of their own, not by cpack.
NOT_CPACK = [".msi"]
PROGRAM = {".zip": "conversor.exe", ".tar.gz": "bin/conversor", ".deb": "usr/bin/conversor",
           "install": "bin/conversor"}

def unpack(path, into):
    """Unpacks a package; returns the folder its paths start from."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            z.extractall(into)
    elif path.endswith(".tar.gz"):
        with tarfile.open(path) as t:
            t.extractall(into)
    else:
        harness.must(["dpkg-deb", "-x", path, into], "dpkg-deb -x")
        return into
    tops = os.listdir(into)
    return os.path.join(into, tops[0]) if len(tops) == 1 else into


def files_under(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/"))
    return found


def check_tree(label, kind, top, emulator):
    """The expected files are there, the unwanted ones are not, and the program
    converts one number."""
    wanted, unwanted = EXPECTED[kind]
    have = files_under(top)
    ok = True
    missing = [w for w in wanted if w not in have]
    extra = [u for u in unwanted if u in have]
    if missing:
        print(f"{label}: missing {missing}")
        ok = False
    for name in wanted:
        if name.endswith(".txt") and name in have and not harness.crlf_throughout(os.path.join(top, name)):
            print(f"{label}: {name} has line ends other than CR LF")
            ok = False
    if extra:
        print(f"{label}: should not hold {extra}")
        ok = False
    program = os.path.join(top, PROGRAM[kind])
    if os.path.exists(program):
        harness.waiting_for(f"the program from {label}")
        status, output = harness.run(emulator + [program], harness.SESSION_255)
        if status != 0 or harness.RESULT_255 not in output:
            print(f"{label}: the program gave status {status} and {output[-200:]!r}")
            ok = False
    print(f"{label}: {len(have)} files" + ("" if ok else ", not as expected"))
    return ok


def check(args):
    cpack, cmake, build_dir, *release = args.values
    emulator = args.command
    ok = True
    unknown = [n for n in release if not any(n.endswith(k) for k in list(EXPECTED) + NOT_CPACK)]
    if unknown:
        print(f"release files this test does not know how to check: {unknown}")
        ok = False
    with tempfile.TemporaryDirectory() as out:
        harness.must([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out],
                     "cpack")
        made = sorted(p for p in glob.glob(os.path.join(out, "*")) if os.path.isfile(p))
        if not made:
            print("cpack made no package")
            ok = False
        names = [os.path.basename(p) for p in made]
        wanted = [n for n in release if not any(n.endswith(k) for k in NOT_CPACK)]
        if sorted(names) != sorted(wanted):
            print(f"cpack made {names}, where the release files are {wanted}")
            ok = False
        for path in made:
            kind = next((k for k in EXPECTED if path.endswith(k)), None)
            if kind is None:
                print(f"{os.path.basename(path)}: a release file this test does not know")
                ok = False
                continue
            if kind == ".deb" and harness.missing("dpkg-deb"):
                print(f"{os.path.basename(path)}: made; dpkg-deb missing, not unpacked")
                ok = False
                continue
            top = unpack(path, os.path.join(out, "unpacked" + kind))
            ok = check_tree(os.path.basename(path), kind, top, emulator) and ok

        if not emulator:
            prefix = os.path.join(out, "prefix")
            harness.must([cmake, "--install", build_dir, "--prefix", prefix], "cmake --install")
            ok = check_tree("cmake --install", "install", prefix, emulator) and ok
    return ok


CASES = {"packages": harness.Case(check, harness.program, timeout=120)}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
