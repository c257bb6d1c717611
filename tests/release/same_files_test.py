#!/usr/bin/env python3
"""A cross build's .deb and .tar.gz hold the same files as the ones this
machine's own compiler makes of the same source: the same paths, modes and
owners, and every file but the program byte for byte the same. The .debs'
control fields are the same but for the architecture, the installed size
and the versions depended on; each depends on the same packages, of its own
architecture (dpkg reads libc6:arm64 in an arm64 package as libc6).

usage: same_files_test.py CPACK BUILD_DIR SOURCE_DIR
BUILD_DIR is the cross build; the native packages are built from SOURCE_DIR
in a scratch folder. Exits 77 (skipped) when dpkg-deb or the native compiler
is missing.
"""
import hashlib
import os
import re
import sys
import tarfile
import tempfile

import harness

PROGRAM = "bin/conversor"
# Fields that differ by architecture; Depends is compared by package below.
OWN_FIELDS = {"Architecture", "Installed-Size", "Depends"}


def packages(cpack, build_dir, out):
    """Makes the build's packages into out; returns {".deb": path, ".tar.gz": path}."""
    harness.must([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out],
                 f"cpack in {build_dir}")
    made = {}
    for name in os.listdir(out):
        for kind in (".deb", ".tar.gz"):
            if name.endswith(kind):
                made[kind] = os.path.join(out, name)
    return made


def deb_tree(path):
    """{path: (mode, owner, digest)} of a .deb's data, and its control fields."""
    with tempfile.TemporaryDirectory() as folder:
        tar = os.path.join(folder, "data.tar")
        harness.waiting_for("dpkg-deb --fsys-tarfile")
        with open(tar, "wb") as f:
            status, _ = harness.run(["dpkg-deb", "--fsys-tarfile", path], stdout=f)
        if status != 0:
            print(f"dpkg-deb --fsys-tarfile {path}: status {status}")
            sys.exit(1)
        tree = tar_tree(tar, strip=0)
    fields = {}
    for line in harness.must(["dpkg-deb", "--field", path], "dpkg-deb --field").splitlines():
        if line and not line[0].isspace() and ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
        elif fields:
            fields[name] += "\n" + line
    return tree, fields


def tar_tree(path, strip=1):
    """{path: (mode, owner, digest)} of an archive, its first strip folders
    left out; a folder's digest is empty."""
    tree = {}
    with tarfile.open(path) as t:
        for member in t.getmembers():
            parts = [p for p in member.name.split("/") if p not in ("", ".")][strip:]
            if not parts:
                continue
            digest = ""
            if member.isfile():
                digest = hashlib.sha256(t.extractfile(member).read()).hexdigest()
            tree["/".join(parts)] = (oct(member.mode), f"{member.uname}/{member.gname}", digest)
    return tree


def same_tree(label, native, cross):
    ok = True
    for path in sorted(set(native) | set(cross)):
        a, b = native.get(path), cross.get(path)
        if a is None or b is None:
            print(f"{label}: {path} only in the {'cross' if a is None else 'native'} package")
            ok = False
        elif path.endswith(PROGRAM):
            if a[:2] != b[:2]:
                print(f"{label}: {path} is {b[:2]} in the cross package, {a[:2]} natively")
                ok = False
        elif a != b:
            print(f"{label}: {path} differs: native {a}, cross {b}")
            ok = False
    print(f"{label}: {len(cross)} entries" + ("" if ok else ", not the native package's"))
    return ok


DEPENDENCY = re.compile(r"^([a-z0-9][a-z0-9+.-]*)(?::([a-z0-9-]+))?(?:\s*\((.*)\))?$")


def depended_on(fields):
    """The packages a .deb depends on, each as dpkg reads it in a package of
    that architecture; None when one names another architecture."""
    names = set()
    for dependency in fields.get("Depends", "").split(","):
        found = DEPENDENCY.match(dependency.strip())
        if not found or found.group(2) not in (None, fields["Architecture"]):
            print(f"Depends: {dependency.strip()!r} is not for {fields['Architecture']}")
            return None
        names.add(found.group(1))
    return names


def same_control(native, cross):
    ok = True
    for name in sorted((set(native) | set(cross)) - OWN_FIELDS):
        if native.get(name) != cross.get(name):
            print(f"control field {name}: native {native.get(name)!r}, cross {cross.get(name)!r}")
            ok = False
    wanted, have = depended_on(native), depended_on(cross)
    print(f"Depends: native {native.get('Depends')!r}, cross {cross.get('Depends')!r}")
    if have is None or have != wanted:
        print("the cross package does not depend on the native package's packages")
        ok = False
    return ok


def check(args):
    cpack, build_dir, source = args.values
    with tempfile.TemporaryDirectory() as scratch:
        native_build = os.path.join(scratch, "native")
        harness.must(["cmake", "-S", source, "-B", native_build, "-G", "Ninja",
                      "-DCMAKE_BUILD_TYPE=Release", "-DCONVERSOR_TESTS=OFF"],
                     "the native configure")
        harness.must(["cmake", "--build", native_build], "the native build")
        native = packages(cpack, native_build, os.path.join(scratch, "native-packages"))
        cross = packages(cpack, build_dir, os.path.join(scratch, "cross-packages"))
        for kind in (".deb", ".tar.gz"):
            if kind not in native or kind not in cross:
                print(f"no {kind}: native {native}, cross {cross}")
                return False
        native_deb, native_fields = deb_tree(native[".deb"])
        cross_deb, cross_fields = deb_tree(cross[".deb"])
        print(f"{os.path.basename(cross['.deb'])} beside {os.path.basename(native['.deb'])}")
        ok = same_tree(".deb", native_deb, cross_deb)
        ok = same_control(native_fields, cross_fields) and ok
        ok = same_tree(".tar.gz", tar_tree(native[".tar.gz"]), tar_tree(cross[".tar.gz"])) and ok
    return ok


CASES = {"same_files": harness.Case(check, "dpkg-deb", "c++", timeout=180, on=("qemu",),
                                    why="it compares a cross build's files with the native "
                                        "packages of the source, which a native build is")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
