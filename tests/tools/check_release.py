#!/usr/bin/env python3
"""The release archive as a user gets it: unpacked into a fresh folder, it
holds exactly the files it should, each matching its line in SHA256SUMS, the
texts with CR LF line ends and the version in every place; its programs
import only what Windows XP SP3 has; the tool reports the version; and the self-test, run from that
folder, passes every case, both as the emulator's default Windows and with
the emulator reporting Windows XP SP3."""
import argparse
import hashlib
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

FILES = {"zarvo2.dll", "vb/zarvo2.bas", "vb/zarvo2_vba7.bas", "zarvo2tool.exe", "zarvo2-selftest.exe", "README.txt",
         "CHANGES.txt", "SHA256SUMS"}
TEXTS = ["vb/zarvo2.bas", "vb/zarvo2_vba7.bas", "README.txt", "CHANGES.txt", "SHA256SUMS"]
XP_KEY = r"HKCU\Software\Wine\AppDefaults\zarvo2-selftest.exe"
# By the DLL's width (--arch): the archive's name, the oldest Windows (the
# emulator's name for it, what the self-test then reports) and the newest PE
# subsystem version its programs may ask for.
ARCH = {
    "x86": {"suffix": "win32", "xp": ("winxp", " 5.1.2600 Service Pack 3: ", "XP SP3"), "subsystem": (5, 1)},
    "x64": {"suffix": "win64", "xp": ("winxp64", " 5.2.3790 Service Pack 2: ", "XP x64 Edition"),
            "subsystem": (5, 2)},
}
arch = ARCH["x86"]
arch_name = "x86"

problems = []


def check(ok, what):
    if not ok:
        problems.append(what)
    return ok


def check_contents(folder, archive, version):
    names = {os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
             for d, _, fs in os.walk(folder) for f in fs}
    check(names == FILES, f"archive holds {sorted(names)}, want {sorted(FILES)}")
    check(os.path.basename(archive) == f"zarvo2-{version}-{arch['suffix']}.zip",
          f"archive name {os.path.basename(archive)}")

    sums = {}
    for line in open(os.path.join(folder, "SHA256SUMS"), "rb").read().decode("ascii").splitlines():
        m = re.fullmatch(r"([0-9a-f]{64}) \*(\S+)", line)
        if check(m, f"SHA256SUMS line {line!r}"):
            check(m.group(2) not in sums, f"SHA256SUMS names {m.group(2)} twice")
            sums[m.group(2)] = m.group(1)
    check(set(sums) == FILES - {"SHA256SUMS"}, f"SHA256SUMS covers {sorted(sums)}")
    for name, digest in sums.items():
        path = os.path.join(folder, name)
        if os.path.exists(path):
            check(hashlib.sha256(open(path, "rb").read()).hexdigest() == digest, f"{name} does not match SHA256SUMS")

    for name in TEXTS:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        data = open(path, "rb").read()
        check(data.count(b"\n") > 0 and data.count(b"\n") == data.count(b"\r\n"), f"{name}: not CR LF throughout")
        check(b"@VERSION@" not in data, f"{name}: @VERSION@ left in")
    changes = open(os.path.join(folder, "CHANGES.txt"), "rb").read().decode("utf-8")
    check(f"Version {version}\r\n" in changes, f"CHANGES.txt has no section for {version}")
    readme = open(os.path.join(folder, "README.txt"), "rb").read().decode("utf-8")
    check(readme.startswith(f"zarvo2 {version} "), "README.txt does not name the version")


def load_import_checker(source):
    spec = importlib.util.spec_from_file_location("check_imports", os.path.join(source, "tests/dll/check_imports.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def def_exports(source):
    text = open(os.path.join(source, "exports/zarvo2.def"), encoding="utf-8").read()
    return {("zarvo2.dll", m) for m in re.findall(r"^\s*(\w+)\s*=", text, re.M)}


def check_imports(folder, source, objdump):
    """The DLL's table is held to its list elsewhere (both ways); here every
    program of the archive is held to what XP SP3 has: the DLL's list plus the
    release programs' own. The programs may import the DLL's exports besides."""
    ci = load_import_checker(source)
    dll_list = ci.read_list(os.path.join(source, "exports/xp_sp3_imports.txt"), arch_name)
    own_list = ci.read_list(os.path.join(source, "dist/xp_sp3_imports.txt"), arch_name)
    known = {**dll_list, **own_list}
    exports = def_exports(source)
    for name in ("zarvo2.dll", "zarvo2-selftest.exe", "zarvo2tool.exe"):
        header, imports = ci.read_dll(objdump, os.path.join(folder, name))
        ours = imports & exports if name != "zarvo2.dll" else set()
        system = imports - ours
        for key in sorted(system - known.keys()):
            problems.append(f"{name} imports {key[0]} {key[1]}, not on the XP SP3 lists")
        sub = (header.get("MajorSubsystemVersion", 99), header.get("MinorSubsystemVersion", 99))
        top = arch["subsystem"]
        check(sub <= top, f"{name}: PE subsystem version {sub[0]}.{sub[1]} is above {top[0]}.{top[1]}")
        print(f"{name}: {len(system)} imports of Windows from {len({k[0] for k in system})} DLLs, "
              f"{len(system - known.keys())} of them not on the XP SP3 lists"
              + (f"; {len(ours)} exports of zarvo2.dll" if ours else "") + f"; subsystem {sub[0]}.{sub[1]}")


def run(emulator, folder, *args):
    p = subprocess.run(emulator + list(args), cwd=folder, capture_output=True, text=True, timeout=600,
                       stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.replace("\r\n", "\n"), p.stderr.replace("\r\n", "\n")


def check_selftest(emulator, folder, version, as_xp):
    rc, out, err = run(emulator, folder, "zarvo2-selftest.exe")
    label = f"as Windows {arch['xp'][2]}" if as_xp else "as the emulator's Windows"
    print(f"--- zarvo2-selftest {label} (exit {rc})")
    print(out, end="")
    if err.strip():
        print("--- standard error\n" + err, end="")
    lines = out.splitlines()
    check(rc == 0, f"self-test {label}: exit {rc}")
    check(lines and lines[0].startswith(f"zarvo2-selftest {version} on Windows "), f"self-test {label}: first line")
    if as_xp:
        check(lines and arch["xp"][1] in lines[0], f"self-test {label}: not on {arch['xp'][2]}")
    last = re.fullmatch(r"(\d+) passed, (\d+) failed", lines[-1]) if lines else None
    if check(last, f"self-test {label}: last line {lines[-1] if lines else ''!r}"):
        check(int(last.group(1)) > 0 and last.group(2) == "0", f"self-test {label}: {lines[-1]}")
    families = [l for l in lines[1:-1] if re.fullmatch(r"\S+ +\d+ passed, \d+ failed.*", l)]
    check(len(families) >= 5, f"self-test {label}: {len(families)} family lines")
    check("cannot remove" not in err, f"self-test {label}: left its fixture folder")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--archive", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--emulator", nargs="*", default=[])
    ap.add_argument("--arch", choices=sorted(ARCH), default="x86")
    ap.add_argument("--files", nargs="*", help="the archive's files (default: the i686 archive's)")
    a = ap.parse_args()
    global arch, arch_name, FILES, TEXTS
    arch, arch_name = ARCH[a.arch], a.arch
    if a.files:
        FILES = set(a.files) | {"SHA256SUMS"}
        TEXTS = sorted(n for n in FILES if n.endswith((".bas", ".txt")) or n == "SHA256SUMS")

    folder = tempfile.mkdtemp(prefix="zarvo2-release-")
    try:
        with zipfile.ZipFile(a.archive) as z:
            print(f"{os.path.basename(a.archive)}:")
            for info in z.infolist():
                digest = hashlib.sha256(z.read(info)).hexdigest()
                print(f"  {info.file_size:9d}  {digest}  {info.filename}")
            z.extractall(folder)
        check_contents(folder, a.archive, a.version)
        check_imports(folder, a.source, a.objdump)

        rc, out, _ = run(a.emulator, folder, "zarvo2tool.exe", "--version")
        print(f"zarvo2tool.exe --version: {out.strip()}")
        check(rc == 0 and out.strip() == f"zarvo2tool, library version {a.version}",
              f"zarvo2tool --version: exit {rc}, {out.strip()!r}")

        check_selftest(a.emulator, folder, a.version, as_xp=False)
        if a.emulator and os.path.basename(a.emulator[0]).startswith("wine"):
            subprocess.run(a.emulator + ["reg", "add", XP_KEY, "/v", "Version", "/d", arch["xp"][0], "/f"],
                           capture_output=True, check=True)
            try:
                check_selftest(a.emulator, folder, a.version, as_xp=True)
            finally:
                subprocess.run(a.emulator + ["reg", "delete", XP_KEY, "/f"], capture_output=True)
        left = {os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
                for d, _, fs in os.walk(folder) for f in fs}
        check(left == FILES, f"the self-test left files in its folder: {sorted(left - FILES)}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
