#!/usr/bin/env python3
"""The MSI under wine, as a user meets it: `msiexec /i ... /qn` puts
conversor.exe, LEAME.txt and LICENSE.txt in Program Files\\conversor and the
"Conversor decimal" shortcut in the Start menu, and the installed program
converts a number; a newer version of the same MSI replaces it (the older
product is gone, the files stay); `msiexec /x ... /qn` removes it all.
msiexec's exit status under wine says little, so the files are checked.

usage: msi_test.py CMAKE BUILD_DIR VERSION WINE
It makes the MSI with the build's msi target first, and the newer version
with the same script. The MSI's tables must give the shortcut and the entry
in the list of installed apps (ARPPRODUCTICON) an icon of six images. Exits 77 (skipped) when wine, wixl, msibuild, faketime
or msiinfo is missing.
"""
import glob
import os
import struct
import sys
import tempfile
import time

import harness

UNINSTALL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"


def table(msi, name):
    """An MSI table's rows, each a dict by column name (msiinfo export: the
    column names, their types, the table's key, then the rows). A table with
    a binary column, such as Icon, also has its streams written to a folder
    of its name in the working folder: a scratch one, never the tree's."""
    with tempfile.TemporaryDirectory() as scratch:
        _, text = harness.step(["msiinfo", "export", os.path.abspath(msi), name], "msiinfo",
                               cwd=scratch)
    lines = text.splitlines()
    columns = lines[0].split("\t") if lines else []
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def product_code(msi):
    for row in table(msi, "Property"):
        if row.get("Property") == "ProductCode":
            return row["Value"].strip()
    return None


def icon_problems(msi):
    """What is wrong with the icon that the shortcut and the list of
    installed apps show: each must name a row of the Icon table, whose data
    (the stream Icon.NAME) is a .ico of six images."""
    problems = []
    icons = {row["Name"] for row in table(msi, "Icon")}
    arp = [row["Value"] for row in table(msi, "Property") if row.get("Property") == "ARPPRODUCTICON"]
    shortcut = [row.get("Icon_", "") for row in table(msi, "Shortcut")]
    if arp != ["conversor.ico"] or "conversor.ico" not in icons:
        problems.append(f"ARPPRODUCTICON {arp}, icons {sorted(icons)}")
    if shortcut != ["conversor.ico"]:
        problems.append(f"the shortcut's icon {shortcut}")
    _, data, _ = harness.run_apart(["msiinfo", "extract", msi, "Icon.conversor.ico"])
    if len(data) < 6 or struct.unpack_from("<HHH", data) != (0, 1, 6):
        problems.append(f"Icon.conversor.ico is not a .ico of six images: {data[:6]!r}")
    return problems


class Prefix:
    """Where a per-machine install lands in the wine prefix."""

    def __init__(self, wine):
        self.wine = wine
        self.drive = harness.wine_drive_c()
        self.folder = os.path.join(self.drive, "Program Files", "conversor")

    def shortcut(self):
        """The Start-menu shortcut, wherever wine puts a per-machine one: the
        menu of all users, or the user's own."""
        found = glob.glob(os.path.join(self.drive, "**", "Start Menu", "Programs",
                                       "Conversor decimal.lnk"), recursive=True)
        return found[0] if found else None

    def msiexec(self, action, msi):
        harness.step([self.wine, "msiexec", action, harness.windows_path(msi), "/qn"],
                     f"msiexec {action} {msi}")

    def registered(self, code, expected=True):
        """Whether the product is registered as installed. On a loaded machine
        wine's registry can show an install a moment after msiexec has
        returned, so this waits up to ten seconds for the expected answer."""
        limit = time.monotonic() + 10
        while True:
            status, _ = harness.step([self.wine, "reg", "query", UNINSTALL + code], "reg query")
            if (status == 0) == expected or time.monotonic() > limit:
                return status == 0
            time.sleep(0.5)

    def installed(self):
        return {name: os.path.exists(os.path.join(self.folder, name))
                for name in ("conversor.exe", "LEAME.txt", "LICENSE.txt")}


def check(args):
    cmake, build_dir, version, wine = args.values
    os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"  # nothing outside the prefix
    status, said = harness.step([cmake, "--build", build_dir, "--target", "msi"], "the msi target")
    msi = os.path.join(build_dir, f"conversor-{version}-win64.msi")
    if status != 0 or not os.path.exists(msi):
        print(f"the msi target failed:\n{said}")
        return False
    major, minor, patch = version.split(".")
    newer_version = f"{major}.{minor}.{int(patch) + 1}"
    prefix = Prefix(wine)
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        newer = os.path.join(folder, f"conversor-{newer_version}-win64.msi")
        status, said = harness.step([cmake, "-D", f"SETTINGS={build_dir}/packaging/msi-settings.cmake",
                             "-D", f"VERSION={newer_version}", "-D", f"OUTPUT={newer}", "-P",
                             os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "windows",
                                          "make-msi.cmake")], "the newer MSI")
        if status != 0:
            print(f"the newer MSI could not be made:\n{said}")
            return False
        old_code, new_code = product_code(msi), product_code(newer)
        print(f"{version}: {old_code}, {newer_version}: {new_code}")
        if not old_code or old_code == new_code:
            print("each version needs a product code of its own")
            ok = False
        problems = icon_problems(msi)
        print("icon: " + ("; ".join(problems) if problems else "on the shortcut and in ARPPRODUCTICON"))
        ok = ok and not problems

        prefix.msiexec("/i", msi)
        files = prefix.installed()
        print(f"installed {version}: {files}, shortcut {prefix.shortcut()}")
        if not all(files.values()) or not prefix.shortcut():
            ok = False
        for name in ("LEAME.txt", "LICENSE.txt"):
            if files[name] and not harness.crlf_throughout(os.path.join(prefix.folder, name)):
                print(f"installed {name} has line ends other than CR LF")
                ok = False
        if files["conversor.exe"]:
            harness.waiting_for("the installed program")
            status, output = harness.run(
                [wine, "C:\\Program Files\\conversor\\conversor.exe"], harness.SESSION_255)
            if status != 0 or harness.RESULT_255 not in output:
                print(f"the installed program gave status {status}: {output[-200:]!r}")
                ok = False
        if not prefix.registered(old_code):
            print(f"{version} is not registered as installed")
            ok = False

        prefix.msiexec("/i", newer)
        older_left = prefix.registered(old_code, expected=False)
        newer_there = prefix.registered(new_code)
        upgraded = not older_left and newer_there
        print(f"after installing {newer_version}: older registered {older_left}, "
              f"newer registered {newer_there}, files {prefix.installed()}")
        ok = ok and upgraded and all(prefix.installed().values())

        prefix.msiexec("/x", newer)
        left = [name for name, there in prefix.installed().items() if there]
        if prefix.shortcut():
            left.append(prefix.shortcut())
        if os.path.exists(prefix.folder):
            left.append(prefix.folder)
        if prefix.registered(new_code, expected=False):
            left.append(f"the registration of {newer_version}")
        print("after uninstalling: " + (", ".join(left) + " left" if left else "nothing left"))
        ok = ok and not left
    return ok


CASES = {"msi": harness.Case(check, lambda args: args[3], "wixl", "msibuild", "faketime",
                             "msiinfo", timeout=240, on=("wine",),
                             why="the MSI is made and installed by the Windows build under wine")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
