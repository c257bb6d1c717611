#!/usr/bin/env python3
"""conversor.exe describes itself: its version resource holds the version
and the texts Explorer's Properties show, its application manifest is
well-formed XML that asks for no elevation and names the Windows versions
the program was made for, and its icon holds an image of each size Windows
asks for. Wine runs an exe with a broken manifest or no icon without
complaint, so only reading the resources back catches one.

usage: resources_test.py PROGRAM.exe VERSION
Exits 77 (skipped) when wrestool (icoutils) is missing.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import harness

STRINGS = {
    "FileDescription": "Conversor de decimal a binario, octal y hexadecimal",
    "ProductName": "conversor",
    "LegalCopyright": "Copyright (c) 2026 The conversor authors",
    "OriginalFilename": "conversor.exe",
    "InternalName": "conversor",
}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
# The icon's sizes, in pixels; the largest is stored as a PNG.
ICON_SIZES = [16, 24, 32, 48, 64, 256]
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"


def resource(program, kind, name=None):
    harness.waiting_for(f"wrestool -t {kind}")
    named = ["-n", str(name)] if name is not None else []
    _, output, _ = harness.run_apart(["wrestool", "-x", "--raw", "-t", str(kind)] + named + [program])
    return output


def blocks(data, at, end):
    """The version resource's nodes between at and end, as (key, value bytes,
    children start, node end, type): each is a length, a value length, a
    type, a UTF-16 key, and the value and children, 32-bit aligned."""
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + size]
        children = (value_at + size + 3) & ~3
        yield key, value, children, at + length, kind
        at = (at + length + 3) & ~3


def version_info(data):
    """The fixed file and product versions and the string table."""
    found = {}
    fixed = None
    for key, value, children, end, _ in blocks(data, 0, len(data)):
        if key != "VS_VERSION_INFO":
            continue
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
        if signature == 0xFEEF04BD:
            fixed = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF), \
                    (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF)
        for name, _, tables, tables_end, _ in blocks(data, children, end):
            if name != "StringFileInfo":
                continue
            for _, _, strings, strings_end, _ in blocks(data, tables, tables_end):
                for text_key, text, _, _, _ in blocks(data, strings, strings_end):
                    found[text_key] = text.decode("utf-16-le").rstrip("\0")
    return fixed, found


def check_version(data, version):
    ok = True
    fixed, found = version_info(data)
    want = tuple(int(p) for p in version.split(".")) + (0,)
    if fixed is None or fixed[0] != want or fixed[1] != want:
        print(f"fixed file and product versions {fixed}, expected {want}")
        ok = False
    expected = dict(STRINGS, FileVersion=version, ProductVersion=version)
    for key, text in expected.items():
        if found.get(key) != text:
            print(f"{key}: {found.get(key)!r}, expected {text!r}")
            ok = False
    print(f"version resource: {fixed}, {len(found)} strings")
    return ok


def check_manifest(data):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        print(f"the manifest is not well-formed XML: {e}")
        return False
    ok = True
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        print(f"requestedExecutionLevel {levels}, expected asInvoker")
        ok = False
    if root.tag != ASM_V1 + "assembly":
        print(f"root element {root.tag}")
        ok = False
    named = {e.get("Id").lower() for e in root.iter(COMPAT + "supportedOS")}
    for guid, system in SUPPORTED_OS.items():
        if guid not in named:
            print(f"supportedOS for {system} missing")
            ok = False
    print(f"manifest: {len(data)} bytes, {len(named)} supported systems")
    return ok


def check_icon(program):
    """The icon group (type 14) lists one image of each size, and each image
    (type 3) is there, of the size the group says: a PNG, or a bitmap whose
    header gives its width."""
    group = resource(program, 14)
    if len(group) < 6:
        print("no icon: the exe holds no icon group")
        return False
    _, kind, count = struct.unpack_from("<HHH", group)
    sizes = []
    ok = kind == 1
    for entry in range(count):
        width, _, _, _, _, _, length, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * entry)
        size = width or 256
        sizes.append(size)
        image = resource(program, 3, number)
        if len(image) != length:
            print(f"icon image {number} ({size} px): {len(image)} bytes, the group says {length}")
            ok = False
        elif image.startswith(b"\x89PNG"):
            shown = struct.unpack_from(">I", image, 16)[0]
        else:
            shown = struct.unpack_from("<i", image, 4)[0]
        if len(image) == length and shown != size:
            print(f"icon image {number}: {shown} px wide, the group says {size}")
            ok = False
    if sorted(sizes) != ICON_SIZES:
        print(f"icon sizes {sorted(sizes)}, expected {ICON_SIZES}")
        ok = False
    print(f"icon: {count} images, {sorted(sizes)} px")
    return ok


def check(args):
    program, version = args.values
    version_data = resource(program, 16)
    manifest_data = resource(program, 24)
    if not version_data or not manifest_data:
        print(f"resources found: version {len(version_data)} bytes, manifest "
              f"{len(manifest_data)} bytes")
        return False
    ok = check_version(version_data, version)
    ok = check_manifest(manifest_data) and ok
    return check_icon(program) and ok


CASES = {"windows_resources": harness.Case(check, "wrestool", timeout=30, on=("wine",),
                                           why="only the cross-built Windows program is read "
                                               "with wrestool")}

if __name__ == "__main__":
    sys.exit(harness.main(CASES))
