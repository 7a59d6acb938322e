#!/usr/bin/env python3
"""Runs the cross-build driver on the native build and the i686 DLL, and on
the x64 DLL when given (the DLLs under Wine, each in its own prefix), and
holds the transcripts to each other: every line must be the same, but for the
few keys below, whose values are facts of the platform and may differ
between the native library and a DLL (never between the two DLLs)."""
import argparse
import os
import subprocess
import sys
import tempfile

# key: why the builds may differ there.
PLATFORM_FACTS = {
    "mem.alloc0.size": "a block of 0 bytes: Wine's GlobalSize reports 1, the native block table 0",
    "host.osversion.value": "the system's own version record: Linux's kernel release natively, "
                            "the version Wine presents (6.1.7601 in a fresh prefix) for the DLL",
}


def transcript(command, env):
    out = subprocess.run(command, check=True, capture_output=True, env=env).stdout
    lines = {}
    for raw in out.decode("latin-1").splitlines():
        line = raw.rstrip("\r")
        key, sep, value = line.partition(": ")
        if not sep:
            sys.exit(f"not a transcript line: {line!r}")
        if key in lines:
            sys.exit(f"key twice in the transcript: {key}")
        lines[key] = value
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", required=True, help="the native driver")
    ap.add_argument("--win32", required=True, help="the i686 driver (.exe beside zarvo2.dll)")
    ap.add_argument("--win64", help="the x64 driver (.exe beside its zarvo2.dll)")
    ap.add_argument("--wine", default="wine")
    ap.add_argument("--wine64", default="/usr/lib/wine/wine64")
    ap.add_argument("--win32-prefix", help="the i686 build's Wine prefix (default: WINEPREFIX)")
    ap.add_argument("--win64-prefix", help="the x64 build's Wine prefix (default: WINEPREFIX)")
    a = ap.parse_args()
    env = dict(os.environ, TZ="UTC")  # every build reads the same clock zone
    wine = dict(env, WINEDEBUG="-all", DISPLAY="")
    runs = [("win32", [a.wine, a.win32], dict(wine, WINEARCH="win32"), a.win32_prefix)]
    if a.win64:
        runs.append(("win64", [a.wine64, a.win64], dict(wine, WINEARCH="win64"), a.win64_prefix))
    transcripts = {}
    with tempfile.TemporaryDirectory() as native_dir:
        transcripts["native"] = transcript([a.native, native_dir], env)
    for name, command, run_env, prefix in runs:
        if prefix:
            run_env["WINEPREFIX"] = prefix
        with tempfile.TemporaryDirectory() as win_dir:
            transcripts[name] = transcript(command + ["Z:" + win_dir.replace("/", "\\")], run_env)
    native = transcripts["native"]
    failed = False
    # Each DLL against the native library, where the platform facts may
    # differ; the two DLLs against each other, where nothing may.
    pairs = [("native", name) for name, *_ in runs]
    if a.win64:
        pairs.append(("win32", "win64"))
    for left, right in pairs:
        one, two = transcripts[left], transcripts[right]
        facts_allowed = left == "native"
        bad, facts = [], []
        for key in sorted(set(one) | set(two)):
            n, w = one.get(key, "(missing)"), two.get(key, "(missing)")
            if n == w:
                continue
            if facts_allowed and key in PLATFORM_FACTS:
                facts.append(f"  {key}: {left} {n!r}, {right} {w!r} ({PLATFORM_FACTS[key]})")
            else:
                bad.append(f"  {key}: {left} {n!r}, {right} {w!r}")
        same = len(set(one) & set(two)) - len(facts) - len([b for b in bad if "(missing)" not in b])
        print(f"cross-build {left} / {right}: {len(one)} results on {left}, {len(two)} on {right}; "
              f"{same} the same, {len(facts)} platform facts, {len(bad)} differences")
        for line in facts:
            print(line)
        if bad:
            print(f"differences between {left} and {right}:")
            for line in bad:
                print(line)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
