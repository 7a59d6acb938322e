#!/usr/bin/env python3
"""Holds a declarations module (vb/zarvo2.bas for VB6, vb/zarvo2_vba7.bas for
VBA7 and twinBASIC) against the C headers, the .def file and the built
library's export table.

A Declare that disagrees with the DLL makes the host fail at the call with
"Bad DLL calling convention", corrupts its stack or cuts a handle in half, so
every Declare is checked for: the export's name, Lib "zarvo2.dll", the number
of parameters, each parameter's width and ByVal/ByRef kind, and the result's
width. Widths are compared in every reading of the module: VB6 reads it
against the i686 interface; a VBA7 module is read twice, as 32-bit VBA7
(LongPtr is 4 bytes) against the i686 interface and as 64-bit VBA7 (LongPtr
is 8 bytes) against the x64 interface, the C widths of each taken from the
headers' own conditionals. Also checked: the MD4Record Type against the C
struct as the headers pin it for that interface (field order, offsets,
widths, size), the ST_ and SILO_LOAD_ constants against the headers, and the
module's form (Attribute VB_Name first, Option Explicit, CRLF, ASCII, a
comment on each Declare, PtrSafe on every Declare of a VBA7 module and on
none of a VB6 one).

With --mutations the check also runs on damaged copies of the module and
fails unless it catches every one of them."""
import argparse
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_exports import DECL  # noqa: E402  the headers' declaration pattern


class Target:
    """One build of the DLL: the macros its compiler defines and its pointer width."""

    def __init__(self, name, macros, ptr):
        self.name, self.macros, self.ptr = name, macros, ptr


I686 = Target("i686", {"_WIN32": 1, "__GNUC__": 12, "__cplusplus": 202002}, 4)
X64 = Target("x64", {"_WIN32": 1, "_WIN64": 1, "__GNUC__": 12, "__cplusplus": 202002}, 8)


class Reading:
    """How one compiler of the host reads the module: the widths of its types,
    the record's alignment limit, whether Declares carry PtrSafe."""

    def __init__(self, name, target, types, ptrsafe, align):
        self.name, self.target, self.types, self.ptrsafe, self.align = name, target, types, ptrsafe, align


VB6_TYPES = {"Byte": 1, "Integer": 2, "Long": 4}
DIALECTS = {
    "vb6": [Reading("VB6", I686, VB6_TYPES, False, 4)],
    "vba7": [Reading("32-bit VBA7", I686, dict(VB6_TYPES, LongPtr=4), True, 4),
             Reading("64-bit VBA7", X64, dict(VB6_TYPES, LongPtr=8, LongLong=8), True, 8)],
}

BASE_WIDTHS = {"int8_t": 1, "uint8_t": 1, "int16_t": 2, "uint16_t": 2, "int32_t": 4, "uint32_t": 4}


def preprocess(text, macros):
    """The lines of a header that a compiler with these macros keeps, its live
    #define lines among them. Knows #if, #ifdef, #ifndef, #elif, #else and
    #endif over defined() and integer macros, and follows the header's own
    #define and #undef."""
    macros = dict(macros)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S).replace("\\\n", " ")

    def value(cond):
        cond = re.sub(r"defined\s*\(\s*(\w+)\s*\)|defined\s+(\w+)",
                      lambda m: "1" if (m.group(1) or m.group(2)) in macros else "0", cond)
        cond = re.sub(r"\b(\d+)[uUlL]*\b", r"\1", cond)
        cond = re.sub(r"\b[A-Za-z_]\w*\b", lambda m: str(macros.get(m.group(0), 0) or 0), cond)
        cond = cond.replace("&&", " and ").replace("||", " or ")
        cond = re.sub(r"!(?!=)", " not ", cond)
        try:
            return bool(eval(cond, {"__builtins__": {}}))
        except Exception:
            return False

    out, stack = [], []  # stack of (this branch taken, some branch taken)
    for line in text.split("\n"):
        d = re.match(r"\s*#\s*(\w+)\s*(.*)$", line)
        live = all(s[0] for s in stack)
        if d:
            word, rest = d.group(1), d.group(2).strip()
            if word in ("if", "ifdef", "ifndef"):
                cond = rest if word == "if" else ("defined(%s)" % rest if word == "ifdef" else "!defined(%s)" % rest)
                taken = live and value(cond)
                stack.append((taken, taken))
            elif word == "elif" and stack:
                outer = all(s[0] for s in stack[:-1])
                taken = outer and not stack[-1][1] and value(rest)
                stack[-1] = (taken, stack[-1][1] or taken)
            elif word == "else" and stack:
                outer = all(s[0] for s in stack[:-1])
                stack[-1] = (outer and not stack[-1][1], True)
            elif word == "endif" and stack:
                stack.pop()
            elif live and word == "define":
                m = re.match(r"(\w+)(\([^)]*\))?(?:\s+(.*))?$", rest)
                if m:
                    v = (m.group(3) or "").strip()
                    macros[m.group(1)] = int(v) if re.fullmatch(r"-?\d+", v) else 1
                out.append(line)  # kept: a define's value is part of what the header says
            elif live and word == "undef":
                macros.pop(rest.split()[0] if rest else "", None)
            continue
        if live:
            out.append(line)
    return "\n".join(out)


def header_texts(folder, target):
    return {h.name: preprocess(h.read_text(), target.macros) for h in sorted(pathlib.Path(folder).glob("*.h"))}


def c_widths(texts, target):
    """C type name -> bytes in this build, following the headers' typedefs."""
    widths = dict(BASE_WIDTHS, uintptr_t=target.ptr, intptr_t=target.ptr)
    for text in texts.values():
        for old, new in re.findall(r"^\s*typedef\s+(\w+)\s+(\w+)\s*;", text, re.M):
            if old in widths:
                widths[new] = widths[old]
    return widths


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


def header_struct(texts, widths, target, name):
    """([(field, offset, element bytes, count)], sizeof) of a C struct in this
    build: the fields from its declaration, the offsets and the size from the
    layout asserts beside it (ZRV2_MD4_AT(field, at32, at64), ZRV2_MD4_SIZE),
    which the compilers hold. None when either is missing."""
    for text in texts.values():
        m = re.search(r"\b%s\s*\{(.*?)\}\s*%s\s*;" % (name, name), text, re.S)
        if not m:
            continue
        at = {f: (int(a32), int(a64)) for f, a32, a64 in
              re.findall(r"\bZRV2_MD4_AT\(\s*(\w+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)\s*;", text)}
        size = re.search(r"#\s*define\s+ZRV2_MD4_SIZE\s+(\d+)", text)
        if not at or not size:
            return None
        fields = []
        for t, f, n in re.findall(r"(\w+)\s+(\w+)\s*(?:\[(\d+)\])?\s*;", m.group(1)):
            if f not in at:
                return None
            fields.append((f, at[f][1 if target.ptr == 8 else 0], widths.get(t, 0), int(n) if n else 1))
        return fields, int(size.group(1))
    return None


def header_constants(folder):
    """The status list (name -> value) and the enum constants of the headers
    that the modules repeat (SILO_LOAD_ ...)."""
    statuses, enums = {}, {}
    for h in sorted(pathlib.Path(folder).glob("*.h")):
        text = h.read_text()
        statuses.update({n: int(v) for n, v in re.findall(r"X\((ST_\w+),\s*(-?\d+),", text)})
        for body in re.findall(r"\benum\s*\w*\s*\{([^}]*)\}", re.sub(r"/\*.*?\*/", "", text, flags=re.S)):
            enums.update({n: int(v) for n, v in re.findall(r"\b(SILO_\w+)\s*=\s*(-?\d+)", body)})
    return statuses, enums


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
    if platform in ("win32", "win64"):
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
    r"^Public\s+Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+\"([^\"]+)\"(?:\s+Alias\s+\"([^\"]+)\")?"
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
    """Type name -> [(field, VB type, count)]"""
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
                types[current].append((s, None, 0))
                continue
            lo = int(f.group(2)) if f.group(2) else 0  # no Option Base: arrays start at 0
            count = int(f.group(3)) - lo + 1 if f.group(3) else 1
            types[current].append((f.group(1), f.group(4), count))
    return types


def vb_layout(fields, reading):
    """[(field, offset, element bytes, count)], the end of the last field, and
    the Type's size: each member aligned to its own size up to the reading's
    limit, the size rounded up to the largest alignment (LenB)."""
    out, offset, largest = [], 0, 1
    for f, vbtype, count in fields:
        size = reading.types.get(vbtype, 0) if vbtype else 0
        if size:
            a = min(size, reading.align)
            largest = max(largest, a)
            offset = (offset + a - 1) // a * a
        out.append((f, offset, size, count))
        offset += size * count
    return out, offset, (offset + largest - 1) // largest * largest


class Interface:
    """What the headers say about one build."""

    def __init__(self, folder, target):
        texts = header_texts(folder, target)
        self.target = target
        self.widths = c_widths(texts, target)
        self.record = header_struct(texts, self.widths, target, "MD4Record")

    def value_width(self, ctype):
        if ctype.endswith("*"):
            return self.target.ptr
        return self.widths.get(ctype)


# Declares that deviate on purpose, each for its reason.
EXCEPTIONS = {
    # Its whole use is to hand back the address of the variable passed.
    ("tauVarPtr", 0): ("ByRef", "Any"),
    # The host's string variable itself, so that the library can take the
    # string's block out of it.
    ("tauBStrHandle", 0): ("ByRef", "String"),
}


def param_problem(name, i, passing, vbtype, cp, reading, iface):
    """What is wrong with one parameter in one reading, or None."""
    shape = EXCEPTIONS.get((name, i))
    if shape:
        if (passing, vbtype) != shape:
            return f"is {passing} As {vbtype}, this export takes it {shape[0]} As {shape[1]}"
        return None
    if cp == "char*":
        if (passing, vbtype) != ("ByVal", "String"):
            return f"is {passing} As {vbtype}, the export takes text (ByVal As String)"
        return None
    if cp == "void*":
        if (passing, vbtype) != ("ByRef", "Any"):
            return f"is {passing} As {vbtype}, the export takes a buffer (ByRef As Any)"
        return None
    if cp.endswith("*"):
        pointee = cp[:-1]
        if passing != "ByRef":
            return f"is {passing}, the export takes the address of a variable (ByRef)"
        if pointee == "MD4Record" or pointee not in iface.widths:
            return None if vbtype == pointee else f"is As {vbtype}, the export takes {cp} (As {pointee})"
        want, got = iface.widths[pointee], reading.types.get(vbtype)
        if got != want:
            return (f"ByRef As {vbtype} holds {got or 'an unknown number of'} bytes in {reading.name}, "
                    f"the {reading.target.name} export writes {want} ({pointee})")
        return None
    want = iface.value_width(cp)
    if want is None:
        return f"C type {cp} has no VB mapping here"
    if passing != "ByVal":
        return f"is {passing}, the export takes the value {cp} (ByVal)"
    got = reading.types.get(vbtype)
    if got != want:
        return (f"ByVal As {vbtype} passes {got or 'an unknown number of'} bytes in {reading.name}, "
                f"the {reading.target.name} export takes {want} ({cp})")
    return None


def check_declares(lines, headers, defs, exported, reading, iface, problems):
    seen = {}
    for idx, (no, line) in enumerate(lines):
        if not re.match(r"^\s*(Public\s+|Private\s+)?Declare\b", line, re.I):
            continue
        m = DECLARE.match(line.strip())
        if not m:
            problems.append(f"line {no}: not a Public Declare this check understands: {line.strip()}")
            continue
        ptrsafe, kind, vbname, lib, alias, params, result = m.groups()
        name = alias or vbname
        where = f"line {no} {name}"
        if name in seen:
            problems.append(f"{where}: declared twice (also line {seen[name]})")
        seen[name] = no
        if reading.ptrsafe and not ptrsafe:
            problems.append(f"{where}: no PtrSafe (64-bit VBA7 refuses a Declare without it)")
        if not reading.ptrsafe and ptrsafe:
            problems.append(f"{where}: PtrSafe, which {reading.name} does not know")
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
            want, got = iface.value_width(cres), reading.types.get(result or "")
            if want is None:
                problems.append(f"{where}: result type {cres} has no VB mapping here")
            elif got != want:
                problems.append(f"{where}: result As {result} is {got or 'an unknown number of'} bytes in "
                                f"{reading.name}, the {reading.target.name} export returns {want} ({cres})")

        # Parameters.
        vbparams = [p.strip() for p in params.split(",")] if params.strip() else []
        if len(vbparams) != len(cparams):
            problems.append(f"{where}: {len(vbparams)} parameters, the export takes {len(cparams)}")
        if reading.target.ptr == 4 and name in defs and 4 * len(vbparams) != defs[name]:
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
                continue
            passing = {"byval": "ByVal", "byref": "ByRef"}[passing.lower()]
            p = param_problem(name, i, passing, vbtype, cp, reading, iface)
            if p:
                problems.append(f"{where}: parameter {i + 1} {p}")
    for name in sorted(set(headers) - set(seen)):
        problems.append(f"{name}: no Declare")


def check_record(lines, reading, iface, problems):
    types = vb_types(lines)
    if "MD4Record" not in types:
        problems.append("Public Type MD4Record missing")
        return
    if iface.record is None:
        problems.append(f"MD4Record: no fields and layout asserts in the headers for {reading.target.name}")
        return
    vb, vbend, vbsize = vb_layout(types["MD4Record"], reading)
    c, csize = iface.record
    for a, b in zip(vb, c):
        if a != b:
            problems.append(f"MD4Record field {a[0]} at offset {a[1]} ({a[2]} x {a[3]} bytes) in {reading.name}, "
                            f"the {reading.target.name} library has {b[0]} at {b[1]} ({b[2]} x {b[3]} bytes)")
            break
    cend = c[-1][1] + c[-1][2] * c[-1][3] if c else 0
    if len(vb) != len(c) or vbend != cend or vbsize < csize:
        problems.append(f"MD4Record has {len(vb)} fields ending at {vbend} in {vbsize} bytes in {reading.name}, "
                        f"the {reading.target.name} library {len(c)} ending at {cend} in {csize}")


def check(text, headers, defs, constants, exported, readings, interfaces):
    problems = []
    raw_lines = text.split("\n")
    if not raw_lines[0].startswith('Attribute VB_Name = "'):
        problems.append("the first line must be Attribute VB_Name")
    if any(l and not l.endswith("\r") for l in raw_lines[:-1]):
        problems.append("line endings must be CR LF, as VB6 and the VBA editor read modules")
    if any(ord(c) > 127 for c in text):
        problems.append("non-ASCII characters (the module is read in the ANSI code page)")
    lines = logical_lines(text)
    if not any(re.match(r"^Option\s+Explicit\s*$", l, re.I) for _, l in lines):
        problems.append("Option Explicit missing")

    for reading in readings:
        iface = interfaces[reading.target.name]
        check_declares(lines, headers, defs, exported, reading, iface, problems)
        check_record(lines, reading, iface, problems)

    # Constants the headers name.
    statuses, enums = constants
    consts = {}
    for no, line in lines:
        m = re.match(r"^Public\s+Const\s+((?:ST|SILO)_\w+)\s+As\s+(\w+)\s*=\s*(-?\d+)", line.strip(), re.I)
        if m:
            consts[m.group(1)] = (m.group(2), int(m.group(3)))
    for n, v in list(statuses.items()) + list(enums.items()):
        if n not in consts:
            problems.append(f"Public Const {n} missing")
        elif consts[n] != ("Integer", v):
            problems.append(f"{n} is As {consts[n][0]} = {consts[n][1]}, expected As Integer = {v}")
    for n in sorted(set(consts) - set(statuses) - set(enums)):
        problems.append(f"{n} is no constant of the library")
    return list(dict.fromkeys(problems))  # one fault seen by two readings is one problem


# Faults a careless edit could make; the check must catch each one.
MUTATIONS = {
    "vb6": [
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
        ("PtrSafe, which VB6 refuses", r"Declare Function zrv2_DibSize", "Declare PtrSafe Function zrv2_DibSize"),
        ("load mode value", r"SILO_LOAD_PREFIX As Integer = 2", "SILO_LOAD_PREFIX As Integer = 3"),
    ],
    "vba7": [
        ("PtrSafe missing", r"Declare PtrSafe Function zrv2_SiloCount", "Declare Function zrv2_SiloCount"),
        ("handle parameter as Long", r"(tauFreeMemVar .*ByVal Handle As )LongPtr", r"\1Long"),
        ("window handle as Long", r"(zrv2_ClipboardIsEmpty .*ByVal Window As )LongPtr", r"\1Long"),
        ("file handle as Long", r"(intFileRead .*ByVal Handle As )LongPtr", r"\1Long"),
        ("handle result as Long", r"(tauAllocMemVar .*\)) As LongPtr", r"\1 As Long"),
        ("file handle result as Long", r"(intFileOpen .*\)) As LongPtr", r"\1 As Long"),
        ("address result as Long", r"(tauMemVarPtr .*\)) As LongPtr", r"\1 As Long"),
        ("out handle as Long", r"(zrv2_SiloToHSLO .*ByRef OutImage As )LongPtr", r"\1Long"),
        ("out address as Long", r"(zrv2_SiloPtrAndSize .*ByRef OutAddress As )LongPtr", r"\1Long"),
        ("size as LongPtr", r"(tauAllocMemVar .*ByVal Size As )Long\b", r"\1LongPtr"),
        ("out size as LongPtr", r"(zrv2_SiloToHDta .*ByRef OutSize As )Long\b", r"\1LongPtr"),
        ("LongLong, which 32-bit VBA7 lacks", r"(tauIsValidMemVar .*ByVal Handle As )LongPtr", r"\1LongLong"),
        ("16-bit parameter as Long", r"(zrv2_ReplaceData .*ByVal Seg As )Integer", r"\1Long"),
        ("ByRef out parameter as ByVal", r"(zrv2_CreateSilo .*)ByRef OutId", r"\1ByVal OutId"),
        ("parameter dropped", r"(zrv2_ReadData .*), ByVal DestOffset As Long\)", r"\1)"),
        ("misspelt name", r"Declare PtrSafe Function zrv2_MD4MergeDibs", "Declare PtrSafe Function zrv2_MD4MergeDib"),
        ("wrong Lib", r'(tauFreeMemVar Lib )"zarvo2.dll"', r'\1"zarvo2"'),
        ("Declare missing", r"[^\n]*Declare PtrSafe Function zrv2_ZuluDif[^\n]*\n", ""),
        ("record handle as Long", r"Mask As LongPtr", "Mask As Long"),
        ("record field widened", r"Tolerance As Long", "Tolerance As LongPtr"),
        ("scratch area short", r"Work\(0 To 88\)", "Work(0 To 87)"),
        ("status value", r"ST_ACCESS_DENIED As Integer = 132", "ST_ACCESS_DENIED As Integer = 133"),
        ("status missing", r"[^\n]*Const ST_BAD_SEG [^\n]*\n", ""),
    ],
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bas", required=True)
    ap.add_argument("--dialect", choices=sorted(DIALECTS), default="vb6",
                    help="vb6: VB6 against the i686 DLL; vba7: 32-bit VBA7 against the i686 DLL and 64-bit "
                         "VBA7 against the x64 DLL")
    ap.add_argument("--headers", required=True)
    ap.add_argument("--def", dest="deffile", required=True, help="the i686 .def file (name = name@N)")
    ap.add_argument("--library")
    ap.add_argument("--platform", default="posix")
    ap.add_argument("--mutations", action="store_true", help="also prove the check catches damaged modules")
    ap.add_argument("dump", nargs="*", help="the export-table dump command (objdump -p / nm -D)")
    a = ap.parse_args()

    text = pathlib.Path(a.bas).read_bytes().decode("latin-1")
    readings = DIALECTS[a.dialect]
    interfaces = {t.name: Interface(a.headers, t) for t in {r.target for r in readings}}
    headers = header_declarations(a.headers)
    defs = def_bytes(a.deffile)
    constants = header_constants(a.headers)
    exported = exported_names(a.dump, a.library, a.platform) if a.library and a.dump else None
    problems = []
    if len(headers) != 74:
        problems.append(f"headers declare {len(headers)} exports, expected 74")
    problems += check(text, headers, defs, constants, exported, readings, interfaces)
    for p in problems:
        print("bas check:", p)
    against = ", ".join(f"{r.name} against the {r.target.name} interface" for r in readings)
    print(f"{a.bas}: {len(headers)} Declares read as {against}; headers, .def"
          f"{' and export table' if exported is not None else ''}: {len(problems)} problems")

    missed = []
    if a.mutations:
        mutations = MUTATIONS[a.dialect]
        for what, pattern, repl in mutations:
            damaged, n = re.subn(pattern, repl, text.replace("\r\n", "\n"), count=1)
            damaged = damaged.replace("\n", "\r\n")
            if n == 0:
                missed.append(f"mutation '{what}' does not apply to the module")
            elif not check(damaged, headers, defs, constants, exported, readings, interfaces):
                missed.append(f"mutation '{what}' passes the check")
        for m in missed:
            print("bas check:", m)
        print(f"{len(mutations)} mutations tried, {len(mutations) - len(missed)} caught")
    return 1 if problems or missed else 0


if __name__ == "__main__":
    sys.exit(main())
