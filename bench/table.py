#!/usr/bin/env python3
"""Reads the outputs bench/table.sh collected and prints one table.

Files: <dir>/<build>.<native|dll>.<bench>.<run>.txt. Every figure is the median
over the runs, with the lowest and highest beside it. Rows are found by their
shape, not their place, so benches that gain rows keep working: a job a build
does not print is left empty.
"""
import argparse
import collections
import glob
import os
import re
import statistics
import sys

NUM = r"([0-9]+(?:\.[0-9]+)?)"


class Job:
    def __init__(self, name, unit, higher_better, peer_name):
        self.name = name
        self.unit = unit
        self.higher_better = higher_better
        self.peer_name = peer_name
        # (build, side) -> [values], [peer ratios]
        self.values = collections.defaultdict(list)
        self.peers = collections.defaultdict(list)
        # (build, side) -> {run: value}, for ratios within one turn
        self.by_run = collections.defaultdict(dict)


JOBS = collections.OrderedDict()


def job(name, unit, higher_better, peer_name):
    if name not in JOBS:
        JOBS[name] = Job(name, unit, higher_better, peer_name)
    return JOBS[name]


def parse_codec(text, build, side, run, native_peers):
    """Sections 'corpus: N MB', a header, then rows 'codec ratio enc dec ...'."""
    corpus = None
    rows = {}
    sections = []
    for line in text.splitlines():
        m = re.match(r"^(\w[\w -]*): " + NUM + r" MB\s*$", line)
        if m:
            corpus = m.group(1)
            rows = {}
            sections.append((corpus, rows))
            continue
        m = re.match(r"^\s+([A-Za-z][\w.+-]*)\s+" + NUM + r"\s+" + NUM + r"\s+" + NUM + r"(\s|$)", line)
        if corpus and m and m.group(1) != "codec":
            rows[m.group(1)] = (float(m.group(3)), float(m.group(4)))
    for corpus, rows in sections:
        peer = rows.get("zlib-1")
        if peer:
            native_peers[(build, run, corpus)] = peer
        peer = peer or native_peers.get((build, run, corpus))
        for codec, (enc, dec) in rows.items():
            if codec in ("memcpy", "zlib-1", "lz4"):
                continue
            suffix = "" if codec == "lzw" else " [%s]" % codec
            for k, (what, v) in enumerate((("encode", enc), ("decode", dec))):
                j = job("%s %s%s" % (what, corpus, suffix), "MB/s", True, "x zlib-1")
                j.values[(build, side)].append(v)
                if peer and peer[k] > 0:
                    j.peers[(build, side)].append(v / peer[k])


def parse_motion(text, build, side):
    """Rows 'job  ms  ceiling-ms  ratio x  [target]'; a job's "[reads]" row has
    a second floor in the ceiling's place."""
    for line in text.splitlines():
        m = re.match(r"^([a-z].*?)\s+" + NUM + r"\s+" + NUM + r"\s+" + NUM + r"x", line)
        if not m or line.startswith("job"):
            continue
        name, ms, ceiling = m.group(1).strip(), float(m.group(2)), float(m.group(3))
        # A merge's "[reads]" row: the same time, against its second floor.
        j = job("motion: " + name, "ms", False, "x reads" if name.endswith("[reads]") else "x ceiling")
        j.values[(build, side)].append(ms)
        if ceiling > 0:
            j.peers[(build, side)].append(ms / ceiling)


def parse_road(text, build, side):
    """Rows 'job  ms  peer  ms  x ratio' and the large store's 'job  ms  MB/s  x speedup'."""
    for line in text.splitlines():
        m = re.match(r"^\s+([0-9]+ workers?)\s+" + NUM + r" ms\s+[0-9]+ workers?\s+" + NUM + r" ms\s+x " + NUM, line)
        if m:
            j = job("threads: " + m.group(1) + " started and joined", "ms", False, "x one worker")
            j.values[(build, side)].append(float(m.group(2)))
            j.peers[(build, side)].append(float(m.group(4)))
            continue
        m = re.match(r"^\s+(\S.*?)\s+" + NUM + r" ms\s+(\S.*?)\s+" + NUM + r" ms\s+x " + NUM, line)
        if m:
            j = job("road: " + m.group(1), "ms", False, "x codec alone")
            j.values[(build, side)].append(float(m.group(2)))
            j.peers[(build, side)].append(float(m.group(5)))
            continue
        m = re.match(r"^\s+(store\S*.*?)\s+" + NUM + r" ms\s+" + NUM + r" MB/s\s+x " + NUM, line)
        if m:
            j = job("large store: " + m.group(1), "ms", False, "x faster than 1 thread")
            j.values[(build, side)].append(float(m.group(2)))
            j.peers[(build, side)].append(float(m.group(4)))


def spread(values, digits):
    if not values:
        return ""
    f = "%%.%df" % digits
    med = statistics.median(values)
    return (f + " (" + f + "–" + f + ")") % (med, min(values), max(values))


def digits_for(values):
    m = statistics.median(values) if values else 0
    return 3 if m < 1 else 2 if m < 100 else 1


def time_ratio(j, a, b):
    """Median cost of a over b (above 1: a is slower)."""
    if not a or not b:
        return ""
    ma, mb = statistics.median(a), statistics.median(b)
    if ma <= 0 or mb <= 0:
        return ""
    return "%.2f" % ((mb / ma) if j.higher_better else (ma / mb))


def turn_ratio(j, a, b):
    """Cost of a over b within each turn that has both, as median (min–max):
    the builds of one turn ran minutes apart at most, so a change in the
    machine's pace between turns does not enter the ratio."""
    ratios = []
    for run, va in a.items():
        vb = b.get(run)
        if vb is None or va <= 0 or vb <= 0:
            continue
        ratios.append((vb / va) if j.higher_better else (va / vb))
    return spread(ratios, 2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--build", action="append", required=True, help="build labels, the first is the current")
    a = ap.parse_args()

    runs = set()
    native_peers = {}
    # Native files first, so that the DLL's codec rows find the native peers.
    files = sorted(glob.glob(os.path.join(a.dir, "*.txt")), key=lambda p: (".dll." in p, p))
    for path in files:
        m = re.match(r"^(.+)\.(native|dll)\.(\w+)\.(\d+)\.txt$", os.path.basename(path))
        if not m:
            continue
        build, side, bench, run = m.group(1), m.group(2), m.group(3), int(m.group(4))
        runs.add(run)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        before = {name: len(jj.values[(build, side)]) for name, jj in JOBS.items()}
        if bench == "codec_bench":
            parse_codec(text, build, side, run, native_peers)
        elif bench == "motion_bench":
            parse_motion(text, build, side)
        elif bench == "road_bench":
            parse_road(text, build, side)
        for name, jj in JOBS.items():
            got = jj.values[(build, side)]
            if len(got) == before.get(name, 0) + 1:
                jj.by_run[(build, side)][run] = got[-1]
    if not JOBS:
        print("table.py: no bench output under %s" % a.dir, file=sys.stderr)
        return 1

    print("%d runs per build; median (min–max) over the runs. DLL = the i686 build under Wine." % len(runs))
    print("DLL/native: the DLL's time over the native time (MB/s inverted), above 1 = the DLL is slower;")
    print("the ratio of the medians, then the median (min–max) of the ratios within each turn.")
    print()
    print("| job | unit | build | native | DLL | DLL/native | per turn | against | native | DLL |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for j in JOBS.values():
        for b in a.build:
            nat, dll = j.values.get((b, "native"), []), j.values.get((b, "dll"), [])
            if not nat and not dll:
                continue
            d = digits_for(nat or dll)
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                j.name, j.unit, b, spread(nat, d), spread(dll, d), time_ratio(j, dll, nat),
                turn_ratio(j, j.by_run.get((b, "dll"), {}), j.by_run.get((b, "native"), {})), j.peer_name,
                spread(j.peers.get((b, "native"), []), 2), spread(j.peers.get((b, "dll"), []), 2)))
    if len(a.build) > 1:
        now, then = a.build[0], a.build[1]
        print()
        print("Before and after: the time of %s over the time of %s (below 1 = faster now): the ratio of" % (now, then))
        print("the medians, then the median (min–max) of the ratios within each turn.")
        print()
        print("| job | native | per turn | DLL | per turn |")
        print("|---|---|---|---|---|")
        for j in JOBS.values():
            n = time_ratio(j, j.values.get((now, "native"), []), j.values.get((then, "native"), []))
            w = time_ratio(j, j.values.get((now, "dll"), []), j.values.get((then, "dll"), []))
            nt = turn_ratio(j, j.by_run.get((now, "native"), {}), j.by_run.get((then, "native"), {}))
            wt = turn_ratio(j, j.by_run.get((now, "dll"), {}), j.by_run.get((then, "dll"), {}))
            if n or w:
                print("| %s | %s | %s | %s | %s |" % (j.name, n, nt, w, wt))
    return 0


if __name__ == "__main__":
    sys.exit(main())
