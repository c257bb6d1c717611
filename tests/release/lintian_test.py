#!/usr/bin/env python3
"""The .deb that CPack makes of a build passes lintian: no error and no
warning. Info-level tags are printed, for the record.

usage: lintian_test.py CPACK BUILD_DIR
Exits 77 (skipped) when lintian is missing.
"""
import glob
import os
import sys
import tempfile

import harness


def check(args):
    cpack, build_dir = args.values
    with tempfile.TemporaryDirectory() as out:
        harness.must([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                      "-B", out], "cpack")
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            print(f"expected one .deb, cpack made {debs}")
            return False
        status, output = harness.step(["lintian", "--fail-on", "error,warning", "--display-info",
                                       "--pedantic", debs[0]], "lintian")
    print(output or "lintian: no tag")
    print(f"lintian exit status {status}")
    return status == 0


CASES = {"lintian": harness.Case(check, "lintian", timeout=180, on=("linux", "posix", "qemu"),
                                 why="a Windows build makes no .deb")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
