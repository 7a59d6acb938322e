#!/usr/bin/env python3
"""Holds vb/zarvo2.bas against the C headers, the .def file and the built
library's export table.

A Declare that disagrees with the DLL makes the host fail at the call with
"Bad DLL calling convention" (or corrupts its stack), so every Declare is
checked for: the export's name, Lib "zarvo2.dll", the number of parameters,
each parameter's width and ByVal/ByRef kind, and the result's width. Also
checked: the MD4Record Type against the C struct (field order, offsets,
widths), the ST_ constants against the status list, and the module's form
(Attribute VB_Name first, Option Explicit, CRLF, ASCII, a comment on each
Declare).

With --mutations the check also runs on damaged copies of the module and
fails unless it catches every one of them."""
import argparse
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_exports import DECL  # noqa: E402  the headers' declaration pattern

# C parameter and result types by the VB kind they need.
I16 = {"int16_t", "StatusCode"}
I32 = {"int32_t", "uint32_t", "MemVar", "SiloId", "ZrWindow", "ZrFile", "uintptr_t"}
OUT32 = {t + "*" for t in ("int32_t", "uint32_t", "MemVar", "SiloId", "uintptr_t")}

# (kind, VB type) a C parameter must be declared as.
def vb_param_for(ctype):
    if ctype in I16:
        return ("ByVal", "Integer")
    if ctype in I32:
        return ("ByVal", "Long")
    if ctype == "char*":
        return ("ByVal", "String")  # zero-terminated ANSI text or a text buffer
    if ctype in OUT32:
        return ("ByRef", "Long")
    if ctype == "void*":
        return ("ByRef", "Any")  # a host buffer, or ByVal address at the call
    if ctype.endswith("*") and ctype[:-1].isidentifier():
        return ("ByRef", ctype[:-1])  # a record passed by pointer
    return None

# Declares that deviate on purpose, each for its reason.
EXCEPTIONS = {
    # Its whole use is to hand back the address of the variable passed.
    ("tauVarPtr", 0): ("ByRef", "Any"),
    # The host's string variable itself, so that the library can take the
    # string's block out of it.
    ("tauBStrHandle", 0): ("ByRef", "String"),
}

VB_WIDTH = {"Integer": 16, "Long": 32, "Byte": 8}


def c_type_of(param):
    """'const char* path' -> 'char*'; 'int16_t seg' -> 'int16_t'."""
    p = param.replace("const ", "").replace("*", " * ")
    words = p.split()
    words = words[:-1]  # the parameter's name
    return "".join(w if w == "*" else (" " + w) for w in words).strip().replace(" *", "*")


def header_declarations(folder):
    """name -> (result C type, [parameter C types])"""
    found = {}
    for h in sorted(pathlib.Path(folder).glob("*.h")):
        text = re.sub(r"/\*.*?\*/", "", h.read_text(), flags=re.S)
        for m in DECL.finditer(text):
            name, params = m.group(1), " ".join(m.group(2).split())
            head = text[m.start():m.end()].split("ZRV2_API")[0]
            result = " ".join(head.replace("ZRV2_EXTERN_C_BEGIN", "").split()).replace(" *", "*")
            plist = [] if params in ("", "void") else [c_type_of(p) for p in params.split(",")]
            found[name] = (result, plist)
    return found


def header_struct(folder, name):
    """[(field, element bytes, count)] of a packed C struct."""
    sizes = {"MemVar": 4, "int32_t": 4, "uint32_t": 4, "int16_t": 2, "uint16_t": 2, "uint8_t": 1}
    for h in sorted(pathlib.Path(folder).glob("*.h")):
        text = re.sub(r"/\*.*?\*/", "", h.read_text(), flags=re.S)
        m = re.search(r"\b%s\s*\{(.*?)\}\s*%s\s*;" % (name, name), text, re.S)
        if m:
            fields = []
            for t, f, n in re.findall(r"(\w+)\s+(\w+)\s*(?:\[(\d+)\])?\s*;", m.group(1)):
                fields.append((f, sizes[t], int(n) if n else 1))
            return fields
    return None


def status_list(folder):
    text = (pathlib.Path(folder) / "types.h").read_text()
    return {n: int(v) for n, v in re.findall(r"X\((ST_\w+),\s*(-?\d+),", text)}


def def_bytes(path):
    out = {}
    for line in pathlib.Path(path).read_text().splitlines():
        m = re.match(r"\s*(\w+)\s*=\s*\w+@(\d+)\s*$", line)
        if m:
            out[m.group(1)] = int(m.group(2))
    return out


def exported_names(dump, library, platform):
    out = subprocess.run(dump + [library], capture_output=True, text=True, check=True).stdout
    names = set()
    if platform == "win32":
        in_table = False
        for line in out.splitlines():
            if "[Ordinal/Name Pointer] Table" in line:
                in_table = True
                continue
            if in_table:
                m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
                if m:
                    names.add(m.group(1))
                elif not line.strip():
                    in_table = False
    else:
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[1] in ("T", "W", "i"):
                names.add(parts[2].split("@")[0])
    return names


DECLARE = re.compile(
    r"^Public\s+Declare\s+(Function|Sub)\s+(\w+)\s+Lib\s+\"([^\"]+)\"(?:\s+Alias\s+\"([^\"]+)\")?"
    r"\s*\((.*)\)\s*(?:As\s+(\w+))?\s*(?:'.*)?$", re.I)
PARAM = re.compile(r"^(?:(ByVal|ByRef)\s+)?(\w+)(\(\))?\s+As\s+(\w+)$", re.I)


def logical_lines(text):
    """Physical lines joined across ' _' continuations, with their line numbers."""
    lines, buf, start = [], "", 0
    for i, raw in enumerate(text.split("\n"), 1):
        line = raw.rstrip("\r")
        if not buf:
            start = i
        if line.endswith(" _"):
            buf += line[:-2] + " "
            continue
        lines.append((start, buf + line))
        buf = ""
    return lines


def vb_types(lines):
    """Type name -> [(field, element bytes, count)]"""
    types, current = {}, None
    for _, line in lines:
        s = line.split("'")[0].strip()
        m = re.match(r"^(?:Public\s+)?Type\s+(\w+)$", s, re.I)
        if m:
            current = m.group(1)
            types[current] = []
            continue
        if current and re.match(r"^End\s+Type$", s, re.I):
            current = None
            continue
        if current and s:
            f = re.match(r"^(\w+)(?:\((?:(-?\d+)\s+To\s+)?(-?\d+)\))?\s+As\s+(\w+)$", s, re.I)
            if not f:
                types[current].append((s, 0, 0))
                continue
            lo = int(f.group(2)) if f.group(2) else 0  # no Option Base: arrays start at 0
            count = int(f.group(3)) - lo + 1 if f.group(3) else 1
            types[current].append((f.group(1), VB_WIDTH.get(f.group(4), 0) // 8, count))
    return types


def layout(fields, align):
    """[(field, offset, element bytes, count)] and the size before end padding."""
    out, offset = [], 0
    for f, size, count in fields:
        if align and size:
            a = min(size, 4)  # VB aligns each member to its own size, at most 4
            offset = (offset + a - 1) // a * a
        out.append((f, offset, size, count))
        offset += size * count
    return out, offset


def check(text, headers, defs, statuses, exported, struct):
    problems = []
    raw_lines = text.split("\n")
    if not raw_lines[0].startswith('Attribute VB_Name = "'):
        problems.append("the first line must be Attribute VB_Name")
    if any(l and not l.endswith("\r") for l in raw_lines[:-1]):
        problems.append("line endings must be CR LF, as VB6 reads modules")
    if any(ord(c) > 127 for c in text):
        problems.append("non-ASCII characters (VB6 reads the module in the ANSI code page)")
    lines = logical_lines(text)
    if not any(re.match(r"^Option\s+Explicit\s*$", l, re.I) for _, l in lines):
        problems.append("Option Explicit missing")

    seen = {}
    for idx, (no, line) in enumerate(lines):
        if not re.match(r"^\s*(Public\s+|Private\s+)?Declare\b", line, re.I):
            continue
        m = DECLARE.match(line.strip())
        if not m:
            problems.append(f"line {no}: not a Public Declare this check understands: {line.strip()}")
            continue
        kind, vbname, lib, alias, params, result = m.groups()
        name = alias or vbname
        where = f"line {no} {name}"
        if name in seen:
            problems.append(f"{where}: declared twice (also line {seen[name]})")
        seen[name] = no
        if lib.lower() != "zarvo2.dll":
            problems.append(f'{where}: Lib "{lib}", expected "zarvo2.dll"')
        prev = lines[idx - 1][1].strip() if idx else ""
        if not prev.startswith("' Returns"):
            problems.append(f"{where}: no one-line comment on what it returns")
        if name not in headers:
            problems.append(f"{where}: no such export in the headers")
            continue
        if exported is not None and name not in exported:
            problems.append(f"{where}: not in the library's export table")
        cres, cparams = headers[name]

        # Result width.
        if cres == "void":
            if kind.lower() != "sub":
                problems.append(f"{where}: returns nothing, declare it as a Sub")
        elif kind.lower() != "function":
            problems.append(f"{where}: returns {cres}, declare it as a Function")
        else:
            want = "Integer" if cres in I16 else "Long" if (cres in I32 or cres.endswith("*")) else None
            if want is None:
                problems.append(f"{where}: result type {cres} has no VB mapping here")
            elif (result or "") != want:
                problems.append(f"{where}: result As {result}, the export returns {cres} (As {want})")

        # Parameters.
        vbparams = [p.strip() for p in params.split(",")] if params.strip() else []
        if len(vbparams) != len(cparams):
            problems.append(f"{where}: {len(vbparams)} parameters, the export takes {len(cparams)}")
        if name in defs and 4 * len(vbparams) != defs[name]:
            problems.append(f"{where}: {4 * len(vbparams)} bytes of arguments, the DLL's {name}@{defs[name]} takes "
                            f"{defs[name]}")
        for i, (vp, cp) in enumerate(zip(vbparams, cparams)):
            pm = PARAM.match(vp)
            if not pm:
                problems.append(f"{where}: parameter {i + 1} '{vp}' not understood")
                continue
            passing, _, arr, vbtype = pm.groups()
            if passing is None:
                problems.append(f"{where}: parameter {i + 1} needs an explicit ByVal or ByRef")
                continue
            if arr:
                problems.append(f"{where}: parameter {i + 1} is an array; pass its first element ByRef")
            want = EXCEPTIONS.get((name, i)) or vb_param_for(cp)
            if want is None:
                problems.append(f"{where}: parameter {i + 1} of C type {cp} has no VB mapping here")
            elif ({"byval": "ByVal", "byref": "ByRef"}[passing.lower()], vbtype) != want:
                problems.append(f"{where}: parameter {i + 1} is {passing} As {vbtype}, the export takes {cp} "
                                f"({want[0]} As {want[1]})")
    for name in sorted(set(headers) - set(seen)):
        problems.append(f"{name}: no Declare")

    # Status constants.
    consts = {}
    for no, line in lines:
        m = re.match(r"^Public\s+Const\s+(ST_\w+)\s+As\s+(\w+)\s*=\s*(-?\d+)", line.strip(), re.I)
        if m:
            consts[m.group(1)] = (m.group(2), int(m.group(3)))
    for n, v in statuses.items():
        if n not in consts:
            problems.append(f"Public Const {n} missing")
        elif consts[n] != ("Integer", v):
            problems.append(f"{n} is As {consts[n][0]} = {consts[n][1]}, expected As Integer = {v}")
    for n in sorted(set(consts) - set(statuses)):
        problems.append(f"{n} is no status code of the library")

    # The record.
    types = vb_types(lines)
    if "MD4Record" not in types:
        problems.append("Public Type MD4Record missing")
    else:
        vb, vbsize = layout(types["MD4Record"], align=True)
        c, csize = layout(struct, align=False)
        for a, b in zip(vb, c):
            if a != b:
                problems.append(f"MD4Record field {a[0]} at offset {a[1]} ({a[2]} x {a[3]} bytes), "
                                f"the library has {b[0]} at {b[1]} ({b[2]} x {b[3]} bytes)")
                break
        if len(vb) != len(c) or vbsize != csize:
            problems.append(f"MD4Record has {len(vb)} fields in {vbsize} bytes, the library {len(c)} in {csize}")
    return problems


# Faults a careless edit could make; the check must catch each one.
MUTATIONS = [
    ("16-bit parameter as Long", r"(zrv2_ReplaceData .*ByVal Seg As )Integer", r"\1Long"),
    ("ByRef out parameter as ByVal", r"(zrv2_CreateSilo .*)ByRef OutId", r"\1ByVal OutId"),
    ("text passed ByRef", r"(zrv2_SaveSiloFile .*)ByVal Path", r"\1ByRef Path"),
    ("parameter dropped", r"(zrv2_ReadData .*), ByVal DestOffset As Long\)", r"\1)"),
    ("result width", r"(zrv2_ReleaseSilo .*\)) As Integer", r"\1 As Long"),
    ("Sub for a Function", r"Declare Function zrv2_SiloCount", "Declare Sub zrv2_SiloCount"),
    ("misspelt name", r"Declare Function zrv2_MD4MergeDibs", "Declare Function zrv2_MD4MergeDib"),
    ("wrong Lib", r'(tauFreeMemVar Lib )"zarvo2.dll"', r'\1"zarvo2"'),
    ("Declare missing", r"[^\n]*Declare Function zrv2_ZuluDif[^\n]*\n", ""),
    ("record field widened", r"Tolerance As Long", "Tolerance As Integer"),
    ("record fields swapped", r"(CountAbove As Long[^\n]*\n)([^\n]*CountBelow As Long[^\n]*\n)", r"\2\1"),
    ("scratch area short", r"Work\(0 To 88\)", "Work(0 To 87)"),
    ("status value", r"ST_ACCESS_DENIED As Integer = 132", "ST_ACCESS_DENIED As Integer = 133"),
    ("status missing", r"[^\n]*Const ST_BAD_SEG [^\n]*\n", ""),
    ("implicit ByRef", r"(zrv2_DiskFreeMB .*\()ByVal Path", r"\1Path"),
    ("out parameter pointee width", r"(zrv2_MD4MaskSize .*ByRef OutWidth As )Long", r"\1Integer"),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bas", required=True)
    ap.add_argument("--headers", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    ap.add_argument("--library")
    ap.add_argument("--platform", default="posix")
    ap.add_argument("--mutations", action="store_true", help="also prove the check catches damaged modules")
    ap.add_argument("dump", nargs="*", help="the export-table dump command (objdump -p / nm -D)")
    a = ap.parse_args()

    text = pathlib.Path(a.bas).read_bytes().decode("latin-1")
    headers = header_declarations(a.headers)
    defs = def_bytes(a.deffile)
    statuses = status_list(a.headers)
    struct = header_struct(a.headers, "MD4Record")
    exported = exported_names(a.dump, a.library, a.platform) if a.library and a.dump else None
    problems = []
    if len(headers) != 74:
        problems.append(f"headers declare {len(headers)} exports, expected 74")
    if struct is None:
        problems.append("struct MD4Record not found in the headers")
        struct = []
    problems += check(text, headers, defs, statuses, exported, struct)
    for p in problems:
        print("bas check:", p)
    print(f"{len(headers)} Declares checked against headers, .def{' and export table' if exported else ''}: "
          f"{len(problems)} problems")

    missed = []
    if a.mutations:
        for what, pattern, repl in MUTATIONS:
            damaged, n = re.subn(pattern, repl, text.replace("\r\n", "\n"), count=1)
            damaged = damaged.replace("\n", "\r\n")
            if n == 0:
                missed.append(f"mutation '{what}' does not apply to the module")
            elif not check(damaged, headers, defs, statuses, exported, struct):
                missed.append(f"mutation '{what}' passes the check")
        for m in missed:
            print("bas check:", m)
        print(f"{len(MUTATIONS)} mutations tried, {len(MUTATIONS) - len(missed)} caught")
    return 1 if problems or missed else 0


if __name__ == "__main__":
    sys.exit(main())
