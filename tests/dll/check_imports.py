#!/usr/bin/env python3
"""Holds the DLL's import table (objdump -p) to the list kept in the
repository, both ways, checks the PE header's subsystem version, and says
which Windows the DLL loads on by the list's columns. One list serves the
i686 and the x64 DLL: an entry with a fifth column (x86 or x64) belongs to
that DLL alone."""
import argparse
import re
import subprocess
import sys

ORDER = ["nt4", "2000", "xp"]
NAMES = {"nt4": "Windows NT 4.0", "2000": "Windows 2000", "xp": "Windows XP"}
ARCHES = ("x86", "x64")
# The newest PE subsystem version each DLL may ask for: Windows XP (5.1), and
# for x64 the first x64 Windows, XP x64 Edition (5.2).
MAX_SUBSYSTEM = {"x86": (5, 1), "x64": (5, 2)}


def read_list(path, arch="x86"):
    entries = {}
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if (len(parts) not in (4, 5) or parts[2] not in ORDER or parts[3] not in ("yes", "no")
                or (len(parts) == 5 and parts[4] not in ARCHES)):
            sys.exit(f"{path}:{n}: want 'dll function nt4|2000|xp yes|no [x86|x64]', got {line!r}")
        if len(parts) == 5 and parts[4] != arch:
            continue
        entries[(parts[0].lower(), parts[1])] = (parts[0], parts[2], parts[3] == "yes")
    return entries


def read_dll(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    header = {k: int(v, 16) for k, v in re.findall(r"^(\w+Version)\s+([0-9a-fA-F]+)$", text, re.M)}
    imports, current, section = set(), None, False
    for line in text.splitlines():
        if line.startswith("The Import Tables"):
            section = True
        elif section and re.match(r"^The \w+ Table", line):
            break
        elif section:
            m = re.match(r"\s*DLL Name: (\S+)", line)
            if m:
                current = m.group(1).lower()
                continue
            m = re.match(r"\s+[0-9a-f]+\s+\d+\s+([A-Za-z_]\w*)$", line)
            if m and current:
                imports.add((current, m.group(1)))
            elif re.match(r"\s+[0-9a-f]+\s+\d+\s*$", line) and current:
                imports.add((current, "#ordinal"))
    return header, imports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--list", required=True)
    ap.add_argument("--arch", choices=ARCHES, default="x86")
    a = ap.parse_args()
    listed = read_list(a.list, a.arch)
    header, imports = read_dll(a.objdump, a.dll)
    problems = []
    for key in sorted(imports - listed.keys()):
        problems.append(f"imported but not on the list: {key[0]} {key[1]}")
    for key in sorted(listed.keys() - imports):
        problems.append(f"on the list but no longer imported (remove it): {key[0]} {key[1]}")
    sub = (header.get("MajorSubsystemVersion", 99), header.get("MinorSubsystemVersion", 99))
    top = MAX_SUBSYSTEM[a.arch]
    if sub > top:
        problems.append(f"PE subsystem version {sub[0]}.{sub[1]} is above {top[0]}.{top[1]} "
                        f"(Windows XP{' x64 Edition' if a.arch == 'x64' else ''})")
    for p in problems:
        print(p)
    used = [listed[k] for k in imports & listed.keys()]
    floor = max((ORDER.index(e[1]) for e in used), default=0)
    blockers = [k[1] for k in sorted(imports & listed.keys()) if not listed[k][2]]
    if a.arch == "x64":
        # Every x64 Windows is newer than every column of the list.
        where = "every x64 Windows (XP x64 Edition and later)"
        lack = ""
    else:
        where = f"{NAMES[ORDER[floor]]} and later"
        lack = f"; 95/98/Me lack: {' '.join(blockers) or 'nothing'}"
    print(f"{len(imports)} imports from {len({k[0] for k in imports})} DLLs; "
          f"subsystem {sub[0]}.{sub[1]}; loads on {where}{lack}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
