"""Reads a Windows executable back and fails on any difference from what the build promises.

    check_executable.py --subsystem gui|console [--name NAME --version X.Y.Z]
                        [--package NAME.mfw | --no-package] EXECUTABLE

Always: a 64-bit x64 executable of that subsystem whose imports are Windows' own DLLs only
(the C and C++ run-times, winpthread and zlib are linked in). With --name and --version: the
version resource (FileDescription, ProductName, FileVersion, ProductVersion, the fixed version
X.Y.Z.0), the icon groups IDI_ICON1 and IDI_ICON2 and the manifest asking for asInvoker.
With --package: the file is stripped and ends with a zip archive, right after its last
section, that holds that package; with --no-package: no archive is appended.
Prints what it checked; exit status 0 when all holds, 1 otherwise.
"""

import argparse
import io
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

# Windows' own DLLs that a JUCE program may import (MinGW's C run-time is msvcrt.dll).
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "dwmapi.dll",
    "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",
    "netapi32.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "wininet.dll", "winmm.dll",
    "winspool.drv", "ws2_32.dll", "wsock32.dll", "ntdll.dll", "psapi.dll", "secur32.dll", "mpr.dll",
}

SUBSYSTEMS = {"gui": pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
              "console": pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]}

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, what, actual, expected):
        ok = actual == expected
        self.failures += not ok
        print(("ok:   " if ok else "FAIL: ") + f"{what}: {actual!r}" + ("" if ok else f", expected {expected!r}"))


def resource_entries(pe, type_id):
    """{name or id: data} of the resources of one type (first language of each)."""
    entries = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in directory.entries if directory else []:
        if type_entry.id != type_id:
            continue
        for entry in type_entry.directory.entries:
            key = str(entry.name) if entry.name is not None else entry.id
            data_entry = entry.directory.entries[0].data.struct
            entries[key] = pe.get_data(data_entry.OffsetToData, data_entry.Size)
    return entries


def icon_group_sizes(group):
    """The (width, icon id) of each image a GRPICONDIR lists; width 0 means 256."""
    count = int.from_bytes(group[4:6], "little")
    entries = [group[6 + 14 * i: 20 + 14 * i] for i in range(count)]
    return [(e[0] or 256, int.from_bytes(e[12:14], "little")) for e in entries]


def check_resources(pe, checks, name, version):
    strings = {}
    for file_info in getattr(pe, "FileInfo", []):
        for info in file_info:
            for table in getattr(info, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, expected in (("FileDescription", name), ("ProductName", name),
                          ("FileVersion", version), ("ProductVersion", version)):
        checks.expect(key, strings.get(key), expected)

    major, minor, patch = (int(n) for n in version.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    as_text = lambda ms, ls: f"{ms >> 16}.{ms & 0xffff}.{ls >> 16}.{ls & 0xffff}"
    checks.expect("fixed file version", fixed and as_text(fixed.FileVersionMS, fixed.FileVersionLS),
                  f"{major}.{minor}.{patch}.0")
    checks.expect("fixed product version", fixed and as_text(fixed.ProductVersionMS, fixed.ProductVersionLS),
                  f"{major}.{minor}.{patch}.0")

    groups, icons = resource_entries(pe, RT_GROUP_ICON), resource_entries(pe, RT_ICON)
    checks.expect("icon groups", sorted(str(g) for g in groups), ["IDI_ICON1", "IDI_ICON2"])
    for group, required in (("IDI_ICON1", {16, 32, 48, 256}), ("IDI_ICON2", {16, 32})):
        sizes = icon_group_sizes(groups.get(group, bytes(6)))
        checks.expect(f"{group} sizes include {sorted(required)}", required <= {w for w, _ in sizes}, True)
        checks.expect(f"{group} images present", all(len(icons.get(i, b"")) > 0 for _, i in sizes) and bool(sizes), True)

    manifests = resource_entries(pe, RT_MANIFEST)
    checks.expect("manifest resource ids", sorted(manifests), [1])
    level = None
    if 1 in manifests:
        for element in ElementTree.fromstring(manifests[1]).iter():
            if element.tag.endswith("requestedExecutionLevel"):
                level = element.get("level")
    checks.expect("requestedExecutionLevel", level, "asInvoker")


def appended_archive(pe, data):
    """The bytes past the last section's raw data, and the zip archive among them (or None)."""
    end_of_sections = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections)
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        archive.namelist()
    except zipfile.BadZipFile:
        archive = None
    return data[end_of_sections:], archive


def check_package(pe, data, checks, package):
    trailing, archive = appended_archive(pe, data)
    if package is None:
        checks.expect("appended archive", archive is not None, False)
        return
    checks.expect("appended archive members", archive and archive.namelist(), [package])
    checks.expect("archive starts right after the last section", trailing[:4], b"PK\x03\x04")
    checks.expect("archive reads back whole", archive and archive.testzip(), None)
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith(b".debug")]
    checks.expect("debug sections (stripped before the append)", debug, [])
    checks.expect("COFF symbol table (stripped)", pe.FILE_HEADER.PointerToSymbolTable, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--subsystem", choices=SUBSYSTEMS, required=True)
    parser.add_argument("--name")
    parser.add_argument("--version")
    packages = parser.add_mutually_exclusive_group()
    packages.add_argument("--package")
    packages.add_argument("--no-package", action="store_true")
    parser.add_argument("executable")
    args = parser.parse_args()

    with open(args.executable, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    checks = Checks()

    checks.expect("machine", pefile.MACHINE_TYPE.get(pe.FILE_HEADER.Machine), "IMAGE_FILE_MACHINE_AMD64")
    checks.expect("subsystem", pe.OPTIONAL_HEADER.Subsystem, SUBSYSTEMS[args.subsystem])
    imports = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    print(f"      imports: {', '.join(imports)}")
    checks.expect("imports outside Windows' own DLLs", [d for d in imports if d not in SYSTEM_DLLS], [])

    if args.name or args.version:
        check_resources(pe, checks, args.name, args.version)

    if args.package or args.no_package:
        check_package(pe, data, checks, args.package)

    print(f"{checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
