#!/usr/bin/env python3
"""Makes the release packages of a build folder with CPack and checks that each
holds the program and the README where a user looks for them.

usage: check_package.py CPACK BUILD_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# The members each kind of package must hold, as path endings.
EXPECTED = {
    ".zip": ["/conversor.exe", "/README.md"],
    ".tar.gz": ["/bin/conversor", "/share/doc/conversor/README.md"],
    ".deb": ["./usr/bin/conversor", "./usr/share/doc/conversor/README.md"],
}


def members(path):
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            return z.namelist()
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as t:
            return t.getnames()
    listing = subprocess.run(["dpkg-deb", "-c", path], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    return [line.split()[-1] for line in listing.splitlines()]


def main(argv):
    cpack, build_dir = argv
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                        "-B", out], check=True, stdout=subprocess.DEVNULL)
        made = [p for p in glob.glob(os.path.join(out, "*")) if os.path.isfile(p)]
        ok = bool(made)
        for path in made:
            kind = next((k for k in EXPECTED if path.endswith(k)), None)
            if kind is None:
                continue
            if kind == ".deb" and shutil.which("dpkg-deb") is None:
                print(f"{os.path.basename(path)}: made (dpkg-deb missing, not listed)")
                continue
            names = members(path)
            missing = [e for e in EXPECTED[kind] if not any(n.endswith(e) for n in names)]
            print(f"{os.path.basename(path)}: {len(names)} entries"
                  + (f", missing {missing}" if missing else ""))
            ok = ok and not missing
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
