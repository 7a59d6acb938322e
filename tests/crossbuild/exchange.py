#!/usr/bin/env python3
"""Container files between the builds (exchange.cpp): each build given saves
the same containers made by the same calls, then each loads every build's
files. Checked:
  - the files the builds save for the same calls are the same bytes but for
    the random words and the time stamp: the same size, the same plain head
    (magic, version, segment count) and the same bytes past the prefix, and
    the same prefix once unscrambled, those fields blanked;
  - every build reads every build's file to the same results (contents,
    statuses, a change made to it and saved again), and saves a file it
    loaded back byte for byte;
  - the readers of one file agree on its random words and stamp too.
The DLLs run under Wine, each in its own prefix (--win32-prefix,
--win64-prefix; by default the WINEPREFIX of the environment)."""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

PREFIX = 68  # bytes of the prefix; the trailer is the last 4 bytes


def run(build, verb, folder):
    command, env, path = build["command"], build["env"], folder
    if build["wine"]:
        path = "Z:" + folder.replace("/", "\\")
    out = subprocess.run(command + [verb, path, build["tag"]], capture_output=True, env=env)
    if out.returncode != 0:
        sys.exit(f"{build['tag']}: exchange_driver {verb} failed ({out.returncode}): "
                 f"{out.stderr.decode('latin-1', 'replace')[-2000:]}")
    lines = {}
    for raw in out.stdout.decode("latin-1").splitlines():
        key, sep, value = raw.rstrip("\r").partition(": ")
        if not sep or key in lines:
            sys.exit(f"{build['tag']}: bad transcript line {raw!r}")
        lines[key] = value
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", help="the native exchange_driver")
    ap.add_argument("--win32", help="the i686 exchange_driver.exe (beside its zarvo2.dll)")
    ap.add_argument("--win64", help="the x64 exchange_driver.exe (beside its zarvo2.dll)")
    ap.add_argument("--wine32", default="wine")
    ap.add_argument("--wine64", default="/usr/lib/wine/wine64")
    ap.add_argument("--win32-prefix")
    ap.add_argument("--win64-prefix")
    a = ap.parse_args()
    base = dict(os.environ, TZ="UTC")
    wine = dict(base, WINEDEBUG="-all", DISPLAY="")
    builds = []
    if a.native:
        builds.append({"tag": "native", "command": [a.native], "env": base, "wine": False})
    if a.win32:
        env = dict(wine, WINEARCH="win32", **({"WINEPREFIX": a.win32_prefix} if a.win32_prefix else {}))
        builds.append({"tag": "i686", "command": [a.wine32, a.win32], "env": env, "wine": True})
    if a.win64:
        env = dict(wine, WINEARCH="win64", **({"WINEPREFIX": a.win64_prefix} if a.win64_prefix else {}))
        builds.append({"tag": "x64", "command": [a.wine64, a.win64], "env": env, "wine": True})
    if not builds:
        ap.error("give at least one build")

    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for b in builds:
            run(b, "write", folder)
        # The same calls, the same bytes (random words and stamp aside).
        names = sorted(p.name.split(".", 1)[1] for p in pathlib.Path(folder).glob(builds[0]["tag"] + ".*.slo"))
        for name in names:
            files = {b["tag"]: (pathlib.Path(folder) / f"{b['tag']}.{name}").read_bytes() for b in builds}
            first, bytes0 = next(iter(files.items()))
            for tag, data in files.items():
                if len(data) != len(bytes0):
                    problems.append(f"{name}: {tag} saved {len(data)} bytes, {first} {len(bytes0)}")
                elif data[:8] != bytes0[:8] or data[PREFIX:-4] != bytes0[PREFIX:-4]:
                    problems.append(f"{name}: {tag}'s file differs from {first}'s outside the prefix's "
                                    f"scrambled words and the trailer")
        reads = {b["tag"]: run(b, "read", folder) for b in builds}

    # Every item alike for every reader and writer; raw. items for the
    # readers of one file.
    groups = {}
    for reader, lines in reads.items():
        for key, value in lines.items():
            raw = key.startswith("raw.")
            writer, _, item = key[4 if raw else 0:].partition("/")
            group = ("raw", writer, item) if raw else ("all", item)
            groups.setdefault(group, {})[(reader, writer)] = value
    pairs = {(r, b["tag"]) for r in reads for b in builds}
    checked = 0
    for group, seen in sorted(groups.items()):
        values = set(seen.values())
        want = {p for p in pairs if group[0] == "all" or p[1] == group[1]}
        if set(seen) != want:
            problems.append(f"{'/'.join(group[1:])}: read by {sorted(seen)}, expected {sorted(want)}")
        if len(values) > 1:
            problems.append(f"{'/'.join(group[1:])}: " + "; ".join(f"{r} reading {w}: {v!r}"
                                                                 for (r, w), v in sorted(seen.items())))
        if group[0] == "all" and group[1].endswith(".same") and values != {"1"}:
            problems.append(f"{group[1]}: {sorted(values)} (1 wanted)")
        checked += len(seen)
    same = sum(1 for g in groups if g[0] == "all" and g[1].endswith(".same"))
    print(f"file exchange: {len(names)} containers saved by {len(builds)} builds "
          f"({', '.join(b['tag'] for b in builds)}), alike but for random words and stamps; "
          f"{checked} results of {len(pairs)} reader/writer pairs, {same} byte-for-byte checks each; "
          f"{len(problems)} problems")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
