#!/usr/bin/env python3
"""Holds the built library's export table against the public headers.

Every function declared with ZRV2_API in include/zarvo2/*.h must be exported
under its plain name, and nothing else may be. On win32 the .def file must map
each name to name@N, N being 4 bytes per parameter (every parameter of the
interface is 32 bits or narrower on i686), and the DLL must import nothing but
Windows' own DLLs. The x64 DLL is held to the same headers and .def file: its
build exports each name of the .def file without the @N, which x64 does not
decorate, so its table holds the same 74 plain names."""
import argparse
import pathlib
import re
import subprocess
import sys

DECL = re.compile(r"^\s*[A-Za-z_][\w\s\*]*?\bZRV2_API\s+(\w+)\s*\(([^)]*)\)\s*;", re.M | re.S)
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "version.dll", "gdi32.dll", "advapi32.dll",
                "msvcrt.dll", "ntdll.dll", "shell32.dll", "ole32.dll"}


def header_exports(folder):
    found = {}
    for h in sorted(pathlib.Path(folder).glob("*.h")):
        text = re.sub(r"/\*.*?\*/", "", h.read_text(), flags=re.S)
        for name, params in DECL.findall(text):
            params = " ".join(params.split())
            count = 0 if params in ("", "void") else params.count(",") + 1
            found[name] = count
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--headers", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--platform", required=True)
    ap.add_argument("dump", nargs="+")
    a = ap.parse_args()

    want = header_exports(a.headers)
    problems = []
    if len(want) != 74:
        problems.append(f"headers declare {len(want)} exports, expected 74")

    out = subprocess.run(a.dump + [a.library], capture_output=True, text=True, check=True).stdout
    if a.platform == "win32":
        exported = set()
        in_table = False
        for line in out.splitlines():
            if "[Ordinal/Name Pointer] Table" in line:
                in_table = True
                continue
            if in_table:
                m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
                if m:
                    exported.add(m.group(1))
                elif line.strip() == "":
                    in_table = False
        imports = {m.group(1).lower() for m in re.finditer(r"DLL Name:\s*(\S+)", out)}
        for dll in sorted(imports - WINDOWS_DLLS):
            problems.append(f"imports {dll}, which is no Windows DLL")
        defs = {}
        for line in pathlib.Path(a.deffile).read_text().splitlines():
            m = re.match(r"\s*(\w+)\s*=\s*(\w+)@(\d+)\s*$", line)
            if m:
                if m.group(1) != m.group(2):
                    problems.append(f".def maps {m.group(1)} to {m.group(2)}")
                defs[m.group(1)] = int(m.group(3))
        for name, count in sorted(want.items()):
            if name not in defs:
                problems.append(f"{name} missing from the .def file")
            elif defs[name] != 4 * count:
                problems.append(f"{name}@{defs[name]} in .def, header has {count} parameters ({4 * count} bytes)")
        for name in sorted(set(defs) - set(want)):
            problems.append(f"{name} in .def but in no header")
    else:
        exported = set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[1] in ("T", "W", "i"):
                exported.add(parts[2].split("@")[0])
    for name in sorted(set(want) - exported):
        problems.append(f"{name} is not exported")
    for name in sorted(exported - set(want)):
        problems.append(f"{name} is exported but declared in no header")

    for p in problems:
        print("export check:", p)
    print(f"{len(want)} exports checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
