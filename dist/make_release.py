#!/usr/bin/env python3
"""Writes the release archive: the files given as NAME=PATH (NAME is the
path inside the archive), the .txt files with @VERSION@ replaced and CR LF
line ends (Notepad on older Windows shows nothing else), the DLLs without
their debugging information, and SHA256SUMS of every file. The archive's entries carry one fixed time, so the same inputs
give the same archive."""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

STAMP = (2000, 1, 1, 0, 0, 0)


def text_for_windows(data, version, name):
    text = data.decode("utf-8")
    if "@VERSION@" not in text and name == "CHANGES.txt":
        sys.exit("make_release: CHANGES.txt has no section headed @VERSION@ for this version")
    text = text.replace("@VERSION@", version)
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def stripped(strip, data):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "x.dll")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run([strip, "--strip-debug", path], check=True)
        with open(path, "rb") as f:
            return f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("--strip", help="strip program for the DLLs")
    ap.add_argument("files", nargs="+", metavar="NAME=PATH")
    a = ap.parse_args()

    entries = []
    for item in a.files:
        name, _, path = item.partition("=")
        with open(path, "rb") as f:
            data = f.read()
        if name.endswith(".txt"):
            data = text_for_windows(data, a.version, name)
        elif name.endswith(".dll") and a.strip:
            data = stripped(a.strip, data)
        entries.append((name, data))
    sums = "".join(f"{hashlib.sha256(d).hexdigest()} *{n}\r\n" for n, d in entries)
    entries.append(("SHA256SUMS", sums.encode("ascii")))

    folder = os.path.dirname(os.path.abspath(a.output))
    os.makedirs(folder, exist_ok=True)
    # Written beside the target and renamed over it: a reader never sees half
    # an archive.
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".release-", suffix=".zip")
    try:
        with os.fdopen(fd, "wb") as f, zipfile.ZipFile(f, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            for name, data in entries:
                info = zipfile.ZipInfo(name, STAMP)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                z.writestr(info, data)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, a.output)
    except BaseException:
        os.unlink(temp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
