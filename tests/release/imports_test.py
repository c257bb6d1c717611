#!/usr/bin/env python3
"""The Windows program stands alone, as the README says: its import table
names KERNEL32.dll and msvcrt.dll, which Windows ships, and nothing else; no
run-time DLL of the compiler, and no further system DLL.

usage: imports_test.py OBJDUMP PROGRAM.exe
"""
import re
import sys

import harness

ALLOWED = {"kernel32.dll", "msvcrt.dll"}


def check(args):
    objdump, program = args.values
    status, dump = harness.run([objdump, "-p", program])
    if status != 0:
        print(f"{objdump} -p {program}: status {status}")
        return False
    dump = dump.decode(errors="replace")
    dlls = re.findall(r"DLL Name: (\S+)", dump)
    print("imports: " + ", ".join(dlls))
    if not dlls:
        print("no import table found")
        return False
    others = [d for d in dlls if d.lower() not in ALLOWED]
    if others:
        print("imports more than KERNEL32.dll and msvcrt.dll: " + ", ".join(others))
        return False
    return 0


CASES = {"windows_imports": harness.Case(check, lambda args: args[0], timeout=30, on=("wine",),
                                         why="only the cross-built Windows program is read "
                                             "with mingw-w64's objdump")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
