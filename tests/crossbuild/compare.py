#!/usr/bin/env python3
"""Runs the cross-build driver on both builds (the win32 one under Wine) and
holds the two transcripts to each other: every line must be the same, but
for the few keys below, whose values are facts of the platform."""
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
    ap.add_argument("--win32", required=True, help="the win32 driver (.exe beside zarvo2.dll)")
    ap.add_argument("--wine", default="wine")
    a = ap.parse_args()
    env = dict(os.environ, TZ="UTC")  # both builds read the same clock zone
    with tempfile.TemporaryDirectory() as native_dir, tempfile.TemporaryDirectory() as win_dir:
        native = transcript([a.native, native_dir], env)
        win32 = transcript([a.wine, a.win32, "Z:" + win_dir.replace("/", "\\")],
                           dict(env, WINEDEBUG="-all", DISPLAY=""))
    bad, facts = [], []
    for key in sorted(set(native) | set(win32)):
        n, w = native.get(key, "(missing)"), win32.get(key, "(missing)")
        if n == w:
            continue
        if key in PLATFORM_FACTS:
            facts.append(f"  {key}: native {n!r}, win32 {w!r} ({PLATFORM_FACTS[key]})")
        else:
            bad.append(f"  {key}: native {n!r}, win32 {w!r}")
    same = len(set(native) & set(win32)) - len(facts) - len([b for b in bad if "(missing)" not in b])
    print(f"cross-build: {len(native)} results natively, {len(win32)} on win32; {same} the same, "
          f"{len(facts)} platform facts, {len(bad)} differences")
    for line in facts:
        print(line)
    if bad:
        print("differences between the builds:")
        for line in bad:
            print(line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
