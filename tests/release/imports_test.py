#!/usr/bin/env python3
"""The Windows program stands alone: its import table names only DLLs that
Windows itself ships, none of the compiler's run-time DLLs.

usage: imports_test.py OBJDUMP PROGRAM.exe
"""
import re
import sys

import harness

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "user32.dll", "advapi32.dll"}


def is_system(name):
    name = name.lower()
    return name in SYSTEM_DLLS or name.startswith("api-ms-win-")


def main(argv):
    harness.deadline()
    objdump, program = argv
    status, dump = harness.run([objdump, "-p", program])
    if status != 0:
        print(f"{objdump} -p {program}: status {status}")
        return 1
    dump = dump.decode(errors="replace")
    dlls = re.findall(r"DLL Name: (\S+)", dump)
    print("imports: " + ", ".join(dlls))
    foreign = [d for d in dlls if not is_system(d)]
    if not dlls or foreign:
        print("not a Windows system DLL: " + ", ".join(foreign) if foreign else "no import table found")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
