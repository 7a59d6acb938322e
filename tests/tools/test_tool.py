#!/usr/bin/env python3
"""Runs the built zarvo2tool on data made here, natively or under Wine, and
checks what a user sees: output, files written and left, exit codes and
one-line errors."""
import argparse
import datetime
import json
import math
import os
import pathlib
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = None
EMULATOR = []
KEY = "123456"  # must never appear in any output


def wine():
    return bool(EMULATOR)


def compressible(n, seed=1):
    words = [b"camera ", b"motion ", b"frame ", b"silo ", b"night ", b"door "]
    r = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += r.choice(words)
    return bytes(out[:n])


def noise(n, seed=2):
    return random.Random(seed).randbytes(n)


class ToolCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="zrv2tool-")
        self.dir = pathlib.Path(self._dir.name)

    def tearDown(self):
        self._dir.cleanup()

    def run_tool(self, *args, env=None, ok=True, cwd=None, stdin=None, stdout_to=None):
        """Runs the tool in the test folder (relative paths work the same
        under Wine); returns (code, stdout bytes, stderr text)."""
        e = dict(os.environ)
        e.update(env or {})
        out_file = open(stdout_to, "wb") if stdout_to else None
        try:
            p = subprocess.run(EMULATOR + [TOOL] + list(args), cwd=cwd or self.dir, env=e, input=stdin,
                               stdin=None if stdin is not None else subprocess.DEVNULL,
                               stdout=out_file or subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        finally:
            if out_file:
                out_file.close()
        out, err = p.stdout or b"", p.stderr.decode("latin-1").replace("\r\n", "\n")
        self.assertNotIn(KEY, out.decode("latin-1") + err, "the access key was printed")
        if ok:
            self.assertEqual(p.returncode, 0, f"{args}: {err}")
        return p.returncode, out, err

    def text(self, *args, **kw):
        code, out, err = self.run_tool(*args, **kw)
        return code, out.decode("latin-1").replace("\r\n", "\n"), err

    def fails(self, *args, code=1, expect=None, **kw):
        """The command fails with one line on stderr that names the problem."""
        got, _, err = self.run_tool(*args, ok=False, **kw)
        self.assertEqual(got, code, f"{args}: exit {got}, stderr {err!r}")
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, f"{args}: not one line: {err!r}")
        self.assertTrue(lines[0].startswith("zarvo2tool: "), lines[0])
        if expect:
            self.assertRegex(lines[0], expect)
        return lines[0]

    def write(self, name, data):
        (self.dir / name).write_bytes(data)
        return name

    def pack(self, data, out="c.slo", *opts, seg0=None, env=None):
        args = ["pack", "-q", "-f", self.write("data.bin", data), out, "--name", "cam 1"]
        if seg0 is not None:
            args += ["--seg0", self.write("seg0.bin", seg0)]
        self.text(*args, *opts, env=env)
        return out

    def run_table(self, rows):
        """Each row runs in a folder of its own, made of the files it names;
        afterwards the folder must hold exactly what the row says is left."""
        for i, row in enumerate(rows):
            if row.get("only") == "posix" and wine() or row.get("only") == "wine" and not wine():
                continue
            with self.subTest(row["what"]):
                folder = self.dir / f"row{i}"
                folder.mkdir()
                for name, content in row.get("files", {}).items():
                    (folder / name).write_bytes(content)
                if "prepare" in row:
                    row["prepare"](folder)
                try:
                    self.check_row(row, folder)
                finally:
                    if "after" in row:
                        row["after"](folder)

    def check_row(self, row, folder):
        code, out, err = self.run_tool(*row["args"], ok=False, cwd=folder, env=row.get("env"),
                                       stdin=row.get("stdin"), stdout_to=row.get("stdout_to"))
        self.assertEqual(code, row["code"], f"{row['args']}: exit {code}, stderr {err!r}")
        lines = [l for l in err.splitlines() if not l.startswith("TrMain:")]
        if row["code"] and "lines" not in row:
            self.assertEqual(len(lines), 1, f"not one line: {err!r}")
        if "err" in row:
            self.assertRegex(err, row["err"])
        if "out" in row:
            want = row["out"]
            if callable(want):
                want(out)
            elif isinstance(want, bytes):
                self.assertEqual(out, want)
            else:
                self.assertRegex(out.decode("latin-1").replace("\r\n", "\n"), want)
        if "left" in row:
            left = row["left"]
            self.assertEqual(sorted(p.name for p in folder.iterdir()), sorted(left), "files left")
            for name, want in left.items():
                if callable(want):
                    want(folder / name)
                elif want is not None:
                    self.assertEqual((folder / name).read_bytes(), want, name)


# ---- fixtures ------------------------------------------------------------------------

DATA = compressible(70000)
HALF = 4000
MIXED = b"".join(compressible(HALF, i) if i % 2 == 0 else noise(HALF, i) for i in range(6))  # coded, plain, ...
FIX = {}


def make_fixtures(case):
    """Containers packed once by the tool under test."""
    if FIX:
        return
    d = case.dir
    for name, data, opts, env in [("c.slo", DATA, ["-c", "-b", "10000"], None),
                                  ("m.slo", MIXED, ["-c", "-b", str(HALF)], None),
                                  ("k.slo", DATA, ["-c", "--key-env", "ZK"], {"ZK": KEY})]:
        case.pack(data, name, *opts, env=env)
        FIX[name] = (d / name).read_bytes()


def table_of(image, blocks):
    """Segment 1 is last: its table of blocks + 1 entries, then the trailer."""
    t = len(image) - 4 - 4 * (blocks + 1)
    entries = list(struct.unpack_from(f"<{blocks + 1}i", image, t))
    stored = entries[-1] - 1 + 4 * (blocks + 1)
    return entries, len(image) - 4 - stored, t  # entries, segment 1's start, the table's offset


def unpacked(case, path):
    code, out, err = case.run_tool("unpack", str(path), "-o", "-", ok=False, cwd=path.parent)
    case.assertEqual(code, 0, err)
    return out


def is_container_of(case, data):
    return lambda path: case.assertEqual(unpacked(case, path), data)


def plain_container(content, block, compressed):
    """A container made here, with an unscrambled prefix (random words 0,
    which the format allows) and every block stored plain, so that its
    content may be a sparse file's zeros."""
    n = -(-content // block)
    table = b"".join(struct.pack("<i", -(1 + i * block)) for i in range(n))
    table += struct.pack("<i", (content + 1) if compressed else -(1 + n * block))
    stored = content + len(table)
    prefix = b"SILO" + struct.pack("<HhHH", 1, 2, 0, 0) + b"BIG     " + bytes(8)
    prefix += bytes([1, 1]) + struct.pack("<H", 2026) + bytes(4)
    prefix += struct.pack("<iiiHh", 0, 0, 0, 0, 32000) + struct.pack("<iiiHh", 68, stored, content, 0,
                                                                      -block if compressed else block)
    return prefix, table + bytes(4)


class Conventions(ToolCase):
    """Outputs, - , keys and messages: a table of command lines with their
    exit codes, messages and the files they leave."""

    def test_command_table(self):
        make_fixtures(self)
        C, K = FIX["c.slo"], FIX["k.slo"]
        cut = C[:len(C) // 2]
        mode = lambda m: lambda p: self.assertEqual(p.stat().st_mode & 0o777, m)

        def link(folder):
            os.symlink("target.slo", folder / "link.slo")

        def readonly(folder):
            os.chmod(folder / "out.slo", 0o444)

        def full_disk(folder):
            (folder / "disk").mkdir()
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48k", "tmpfs", str(folder / "disk")],
                               capture_output=True)
            if r.returncode != 0:
                self.skipTest("no tmpfs can be mounted here")
            (folder / "disk" / "old.slo").write_bytes(b"old")

        def unmount(folder):
            subprocess.run(["umount", str(folder / "disk")], capture_output=True)

        def on_disk(names):
            return lambda p: self.assertEqual(sorted(x.name for x in p.iterdir()), names)

        rows = [
            # never replace what the user did not name
            dict(what="pack refuses an existing output", files={"d.bin": DATA, "out.slo": b"keep"},
                 args=["pack", "d.bin", "out.slo", "-n", "x"], code=1,
                 err=r"pack: out.slo: already exists; give -f to replace it", left={"d.bin": DATA, "out.slo": b"keep"}),
            dict(what="pack -f replaces it", files={"d.bin": DATA, "out.slo": b"keep"},
                 args=["pack", "-f", "d.bin", "out.slo", "-n", "x"], code=0,
                 left={"d.bin": DATA, "out.slo": is_container_of(self, DATA)}),
            dict(what="unpack refuses an existing output", files={"c.slo": C, "o.bin": b"keep"},
                 args=["unpack", "c.slo", "-o", "o.bin"], code=1, err="o.bin: already exists",
                 left={"c.slo": C, "o.bin": b"keep"}),
            dict(what="unpack -f replaces it", files={"c.slo": C, "o.bin": b"keep"},
                 args=["unpack", "c.slo", "-o", "o.bin", "--force"], code=0, left={"c.slo": C, "o.bin": DATA}),
            dict(what="pack onto its own input, even with -f", files={"d.bin": DATA},
                 args=["pack", "-f", "d.bin", "d.bin", "-n", "x"], code=1, err="d.bin: is the input itself",
                 left={"d.bin": DATA}),
            dict(what="pack onto its segment 0 input", files={"d.bin": DATA, "s0.bin": b"zero"},
                 args=["pack", "-f", "d.bin", "s0.bin", "--seg0", "s0.bin", "-n", "x"], code=1,
                 err="is the input itself", left={"d.bin": DATA, "s0.bin": b"zero"}),
            dict(what="unpack onto its container, even with -f", files={"c.slo": C},
                 args=["unpack", "c.slo", "-o", "c.slo", "-f"], code=1, err="is the input itself", left={"c.slo": C}),
            dict(what="a read-only output keeps its permissions", files={"d.bin": DATA, "out.slo": b"keep"},
                 prepare=readonly, args=["pack", "-f", "d.bin", "out.slo", "-n", "x"], code=0,
                 left={"d.bin": DATA, "out.slo": lambda p: (mode(0o444)(p), is_container_of(self, DATA)(p))}),
            dict(what="a link stays, its target is replaced", files={"d.bin": DATA, "target.slo": b"old"},
                 prepare=link, args=["pack", "-f", "d.bin", "link.slo", "-n", "x"], code=0, only="posix",
                 left={"d.bin": DATA, "target.slo": is_container_of(self, DATA),
                       "link.slo": lambda p: self.assertTrue(p.is_symlink())}),
            dict(what="a device is written, not replaced", files={"d.bin": DATA},
                 args=["pack", "d.bin", "/dev/null", "-n", "x"], code=0, left={"d.bin": DATA}, only="posix"),
            dict(what="a write error names the system's reason", files={"d.bin": DATA},
                 args=["pack", "-f", "d.bin", "/dev/full", "-n", "x"], code=1,
                 err="cannot write /dev/full: No space left on device", only="posix"),
            dict(what="a full disk leaves no partial output", files={"d.bin": noise(200000)}, prepare=full_disk,
                 after=unmount,
                 args=["pack", "d.bin", "disk/new.slo", "-n", "x"], code=1,
                 err=r"cannot write disk/new.slo: (No space left on device|Disk full|There is not enough space)",
                 left={"d.bin": None, "disk": on_disk(["old.slo"])}),
            dict(what="a full disk keeps the file -f would replace", files={"d.bin": noise(200000)},
                 prepare=full_disk, after=unmount, args=["pack", "-f", "d.bin", "disk/old.slo", "-n", "x"], code=1,
                 err="cannot write disk/old.slo", left={"d.bin": None,
                                                        "disk": lambda p: self.assertEqual(
                                                            (p / "old.slo").read_bytes(), b"old")}),
            dict(what="info to a full standard output", files={"c.slo": C}, args=["info", "c.slo"],
                 stdout_to="/dev/full", code=1, err="info: cannot write standard output: No space left", only="posix"),
            dict(what="unpack to a full standard output", files={"c.slo": C}, args=["unpack", "c.slo"],
                 stdout_to="/dev/full", code=1, err="unpack: cannot write standard output: No space left",
                 only="posix"),
            # - is standard input and standard output
            dict(what="pack - out.slo", stdin=DATA, args=["pack", "-", "out.slo", "-n", "x"], code=0,
                 left={"out.slo": is_container_of(self, DATA)}),
            dict(what="pack data -", files={"d.bin": DATA}, args=["pack", "-q", "d.bin", "-", "-n", "x"], code=0,
                 out=lambda out: self.assertEqual(out[:4], b"SILO"), left={"d.bin": DATA}),
            dict(what="pack - -", stdin=DATA, args=["pack", "-q", "-", "-", "-n", "x"], code=0,
                 out=lambda out: self.assertEqual(
                     self.run_tool("unpack", "-", "-o", "-", stdin=out)[1], DATA)),
            dict(what="pack --seg0 -", files={"d.bin": DATA}, stdin=b"notes",
                 args=["pack", "d.bin", "out.slo", "--seg0", "-", "-n", "x"], code=0,
                 left={"d.bin": DATA, "out.slo": lambda p: self.assertEqual(
                     self.run_tool("unpack", "-s", "0", p.name, cwd=p.parent)[1], b"notes")}),
            dict(what="unpack - -o -", stdin=C, args=["unpack", "-", "-o", "-"], code=0, out=DATA, left={}),
            dict(what="unpack - --seg0 file", stdin=C, args=["unpack", "-", "--seg0", "s0.bin", "-o", "o.bin"],
                 code=0, left={"o.bin": DATA, "s0.bin": b""}),
            dict(what="info -", stdin=C, args=["info", "-"], code=0,
                 out=r"^-\n(.|\n)*segment 1    compressed, content 70000 bytes"),
            dict(what="test -", stdin=C, args=["test", "-"], code=0, out=r"^-: ok \(segment 1: 7 blocks, 7 coded"),
            dict(what="- read twice", stdin=C, args=["info", "-", "-"], code=2, err="only once"),
            dict(what="a file named - is reached as ./-", files={"-": C}, args=["info", "--brief", "./-"], code=0,
                 out=r" 70000 .* ok +\./-\n$"),
            # keys: decimal (a leading zero stays decimal) or 0x hexadecimal
            *[dict(what=f"key {text!r}", files={"k.slo": K}, env={"ZK": text},
                   args=["unpack", "k.slo", "--key-env", "ZK", "-o", "o.bin"], code=code, err=err,
                   left={"k.slo": K, "o.bin": DATA} if code == 0 else {"k.slo": K})
              for text, code, err in [(KEY, 0, "^$"), ("0" + KEY, 0, "^$"), (hex(int(KEY)), 0, "^$"),
                                      ("0X" + format(int(KEY), "X"), 0, "^$"), (f" {KEY}\t", 0, "^$"),
                                      (oct(int(KEY))[2:], 1, r"ST_ACCESS_DENIED \(132\)"),
                                      ("0o" + oct(int(KEY))[2:], 1, "ZK does not hold a 32-bit number"),
                                      ("12ab", 1, "ZK does not hold a 32-bit number"),
                                      ("4294967296", 1, "ZK does not hold a 32-bit number"),
                                      ("0x", 1, "ZK does not hold a 32-bit number")]],
            dict(what="a guarded container without its key", files={"k.slo": K}, args=["unpack", "k.slo"], code=1,
                 err=r"ST_ACCESS_DENIED \(132\).*--key-env"),
            dict(what="salvage asks for the key too", files={"k.slo": K}, args=["unpack", "--salvage", "k.slo"],
                 code=1, err=r"ST_ACCESS_DENIED \(132\)"),
            # messages name what failed; wrong command lines exit 2
            dict(what="unknown subcommand", args=["frobnicate", "x"], code=2, err="unknown subcommand 'frobnicate'"),
            dict(what="no subcommand", args=[], code=2, err="subcommand"),
            dict(what="bad --watch", files={"a.bmp": b""}, args=["motion", "a.bmp", "a.bmp", "--watch", "1,2"],
                 code=2, err="--watch"),
            dict(what="bad --weights", args=["motion", "a.bmp", "a.bmp", "-w", "1"], code=2, err="--weights"),
            dict(what="no key on the command line", args=["pack", "a", "b", "-n", "x", "--key", "5"], code=2),
            dict(what="segment 2", args=["unpack", "x.slo", "--segment", "2"], code=2),
            dict(what="--brief with --json", args=["info", "--brief", "--json", "x.slo"], code=2),
            dict(what="a missing input", args=["unpack", "nothing.slo"], code=1,
                 err="cannot read nothing.slo: no such file"),
            dict(what="a truncated container at unpack", files={"cut.slo": cut}, args=["unpack", "cut.slo"], code=1,
                 err=r"cut.slo is truncated: the prefix describes \d+ bytes, the file has \d+.*--salvage"),
            dict(what="an empty file", files={"e.slo": b""}, args=["unpack", "e.slo"], code=1, err="empty file"),
            dict(what="not a container", files={"t.slo": b"just text\n" * 20}, args=["unpack", "t.slo"], code=1,
                 err=r"not a container \(no \"SILO\" at its start\)"),
            dict(what="a folder", prepare=lambda f: (f / "dir.slo").mkdir(), args=["unpack", "dir.slo"], code=1,
                 err="cannot read dir.slo: is a directory"),
            dict(what="an output folder that is not there", files={"d.bin": DATA},
                 args=["pack", "d.bin", "no/dir/x.slo", "-n", "x"], code=1, err="cannot create a file in no/dir"),
            # quiet and verbose
            dict(what="pack says what it wrote", files={"d.bin": DATA}, args=["pack", "d.bin", "o.slo", "-n", "x"],
                 code=0, err=r"^zarvo2tool: o.slo: segment 0 0 bytes, segment 1 70000 bytes plain"),
            dict(what="-q: nothing but errors", files={"d.bin": DATA, "c.slo": C},
                 args=["-q", "pack", "d.bin", "o.slo", "-n", "x"], code=0, err="^$"),
            dict(what="test -q", files={"c.slo": C}, args=["test", "-q", "c.slo"], code=0, out=b"", err="^$"),
        ]
        self.run_table(rows)

    def test_listings(self):
        make_fixtures(self)
        for name in ("c.slo", "m.slo", "k.slo"):
            self.write(name, FIX[name])
        self.write("cut.slo", FIX["c.slo"][:3000])
        code, out, err = self.text("info", "--brief", "c.slo", "m.slo", "k.slo", "cut.slo", ok=False)
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), 5, out)
        self.assertEqual(lines[0].split(), ["NAME", "SEG", "CONTENT", "STORED", "RATIO", "BLOCKS", "CODED", "KEY",
                                            "STATE", "FILE"])
        rows = {l.split()[-1]: l.rsplit(None, 9) for l in lines[1:]}  # the name may hold a space
        self.assertEqual(rows["c.slo"][:3] + rows["c.slo"][5:], ["CAM 1", "2", "70000", "7", "7", "open", "ok", "c.slo"])
        self.assertEqual(rows["m.slo"][5:], ["6", "3", "open", "ok", "m.slo"])
        self.assertEqual(rows["k.slo"][7:], ["guarded", "ok", "k.slo"])
        self.assertEqual(rows["cut.slo"][-2:], ["damaged", "cut.slo"])

        code, out, _ = self.text("info", "--json", "c.slo", "cut.slo", "none.slo", ok=False)
        self.assertEqual(code, 1)
        got = json.loads(out)
        self.assertEqual([g["ok"] for g in got], [True, False, False])
        c = got[0]
        self.assertEqual((c["name"], c["segments"], c["access_key"], c["image_size"]), ("CAM 1", 2, "none",
                                                                                        len(FIX["c.slo"])))
        self.assertEqual({k: c["segment"][1][k] for k in ("compressed", "content", "block_size", "blocks", "coded")},
                         {"compressed": True, "content": 70000, "block_size": 10000, "blocks": 7, "coded": 7})
        self.assertTrue(any("truncated" in d["what"] for d in got[1]["damage"]))
        self.assertIn("no such file", got[2]["error"])


class Containers(ToolCase):
    def test_round_trips(self):
        mixed = b"".join(compressible(HALF, i) if i % 2 == 0 else noise(HALF, i) for i in range(6))
        cases = [
            # (what, data, segment 0, options, block size, blocks coded)
            ("plain", noise(1000), None, [], 32000, 0),
            ("plain with segment 0", compressible(50000), b"notes for segment 0\n", [], 32000, 0),
            ("compressed", compressible(70000), b"seg0", ["--compress"], 32000, 3),
            ("compressed, small blocks", compressible(70000), None, ["-c", "--block-size", "4000"], 4000, 18),
            ("compressed noise stays plain", noise(9000), None, ["-c", "-b", "3000"], 3000, 0),
            ("mixed blocks", mixed, None, ["-c", "-b", str(HALF)], HALF, 3),
            ("empty", b"", None, ["-c"], 32000, 0),
        ]
        before = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, microsecond=0)
        for what, data, seg0, opts, block, coded in cases:
            with self.subTest(what):
                self.pack(data, "c.slo", *opts, seg0=seg0)
                _, out, _ = self.text("info", "c.slo")
                i = parse_info(out)["c.slo"]
                self.assertNotIn("damaged", i)
                self.assertEqual((i["name"], i["version"], i["segments"], i["access key"]), ("CAM 1", "1", "2", "none"))
                stamp = datetime.datetime.strptime(i["stamp"], "%Y-%m-%d %H:%M:%S UTC")
                self.assertLess(abs((stamp - before).total_seconds()), 600)
                self.assertTrue(i["file size"].startswith(f"{(self.dir / 'c.slo').stat().st_size} bytes"))
                s1 = seg_fields(i["segment 1"])
                self.assertEqual((s1["content"], s1["block"], s1["blocks"], s1["coded"]),
                                 (len(data), block, math.ceil(len(data) / block), coded))
                self.assertEqual(s1["mode"], "compressed" if "-c" in opts or "--compress" in opts else "plain")
                if coded:
                    self.assertLess(s1["stored"], len(data))
                s0 = seg_fields(i["segment 0"])
                self.assertEqual((s0["mode"], s0["content"]), ("plain", len(seg0 or b"")))
                _, out, _ = self.text("test", "c.slo")
                self.assertRegex(out, rf"^c.slo: ok \(segment 1: {s1['blocks']} blocks, {coded} coded and decoded")

                self.text("unpack", "-f", "c.slo", "-o", "out1.bin")
                self.assertEqual((self.dir / "out1.bin").read_bytes(), data)
                _, out, _ = self.run_tool("unpack", "c.slo")  # standard output, byte for byte
                self.assertEqual(out, data)
                self.text("unpack", "-f", "c.slo", "--segment", "0", "-o", "out0.bin")
                self.assertEqual((self.dir / "out0.bin").read_bytes(), seg0 or b"")
                _, out, _ = self.run_tool("unpack", "--salvage", "c.slo")
                self.assertEqual(out, data)

    def test_access_key_state(self):
        make_fixtures(self)
        env = {"ZK": KEY, "ZK_BAD": "654321"}
        self.write("k.slo", FIX["k.slo"])
        self.write("key.txt", (KEY + "\r\n").encode())
        for opts, state in [([], "guarded (no key given)"),
                            (["--key-env", "ZK"], "guarded (the key given fits)"),
                            (["--key-file", "key.txt"], "guarded (the key given fits)"),
                            (["--key-env", "ZK_BAD"], "guarded (the key given is refused)")]:
            with self.subTest(opts):
                _, out, _ = self.text("info", "k.slo", *opts, env=env)
                self.assertEqual(parse_info(out)["k.slo"]["access key"], state)
        self.text("unpack", "k.slo", "--key-file", "key.txt", "-o", "k.bin")
        self.assertEqual((self.dir / "k.bin").read_bytes(), DATA)
        self.fails("unpack", "k.slo", "--key-env", "ZK", "--key-file", "key.txt", code=2, env=env)
        self.write("zero.txt", b"0\n")
        self.fails("pack", "k.slo", "z.slo", "--name", "z", "--key-file", "zero.txt", expect="open")

    def test_random_damage_never_crashes(self):
        good = bytearray((self.dir / self.pack(compressible(20000), "g.slo", "-c", "-b", "2000")).read_bytes())
        r = random.Random(7)
        for i in range(12):
            bad = bytearray(good)
            for _ in range(r.randint(1, 8)):
                bad[r.randrange(4 if i % 2 else 12, len(bad))] = r.randrange(256)
            if i % 3 == 0:
                bad = bad[:r.randrange(68, len(bad))]
            self.write("r.slo", bytes(bad))
            for cmd in (["info", "r.slo"], ["test", "r.slo"], ["unpack", "-f", "r.slo", "-o", "r.bin"],
                        ["unpack", "-f", "--salvage", "r.slo", "-o", "r.bin"]):
                code, _, err = self.run_tool(*cmd, ok=False)
                self.assertIn(code, (0, 1), f"case {i} {cmd}: {err}")


def parse_info(text):
    """{file: {label: value}} from info's report."""
    files, current = {}, None
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            current = files.setdefault(line, {})
            continue
        label, value = line[2:14].strip(), line[15:]
        if label == "damaged":
            current.setdefault("damaged", []).append(value)
        else:
            current[label] = value
    return files


SEG = re.compile(r"(plain|compressed), content (\d+) bytes, stored (\d+) bytes(?: \(ratio [\d.]+%\))?, "
                 r"block size (\d+), blocks (\d+), coded (\d+)$")


def seg_fields(value):
    m = SEG.match(value)
    assert m, value
    return {"mode": m.group(1), "content": int(m.group(2)), "stored": int(m.group(3)), "block": int(m.group(4)),
            "blocks": int(m.group(5)), "coded": int(m.group(6))}


class Damage(ToolCase):
    """test, info and unpack --salvage on damaged and truncated copies of one
    container whose blocks alternate coded and plain."""

    def test_damage_table(self):
        make_fixtures(self)
        M = FIX["m.slo"]
        self.write("m.slo", M)
        entries, seg1, table = table_of(M, 6)
        start = [abs(e) - 1 + seg1 for e in entries]  # file offset of each block, and of the table
        self.assertEqual([e > 0 for e in entries[:6]], [True, False] * 3)

        def changed(at, value=None, xor=0x10):
            b = bytearray(M)
            if value is None:
                b[at] ^= xor
            else:
                b[at:at + len(value)] = value
            return bytes(b)

        def zeroed(*blocks, keep=0):
            out = bytearray(MIXED)
            for i in blocks:
                out[i * HALF + (keep if i == blocks[0] else 0):(i + 1) * HALF] = bytes(HALF - (keep if i == blocks[0] else 0))
            return bytes(out)

        mid2 = (start[2] + start[3]) // 2
        cases = [
            # (what, file, test exit, what test says, info exit, unpack exit, salvage exit, salvaged content,
            #  lost ranges)
            ("intact", M, 0, r"m.slo: ok \(segment 1: 6 blocks, 3 coded and decoded, 3 plain", 0, 0, 0, MIXED, []),
            ("a flipped byte in a coded block", changed(mid2), 1,
             r"segment 1 block 2 \(content 8000-11999\): coded block", 0, 1, 1, zeroed(2), ["8000-11999 \\(block 2\\)"]),
            ("a coded block that does not decode", changed(start[0], b"\xff" * 6), 1,
             r"segment 1 block 0 \(content 0-3999\): coded block", 0, 1, 1, zeroed(0), ["0-3999 \\(block 0\\)"]),
            # Plain bytes carry no check: the format cannot tell.
            ("a flipped byte in a plain block", changed(start[1] + 100), 0, "ok", 0, 0, 0,
             MIXED[:HALF + 100] + bytes([MIXED[HALF + 100] ^ 0x10]) + MIXED[HALF + 101:], []),
            ("a damaged table entry", changed(table + 12, struct.pack("<i", 0x7fff0000)), 1,
             r"segment 1 block [23] \(content \d+-\d+\): block table entries", 1, 1, 0, MIXED, []),
            ("a changed trailer", changed(len(M) - 2), 1, "trailer does not repeat", 1, 0, 0, MIXED, []),
            ("cut in the middle of block 3", M[:start[3] + 1000], 1,
             r"truncated(.|\n)*segment 1 block 3 \(content 13000-15999\): cut by the end of the file; 1000 of its",
             1, 1, 1, zeroed(3, 4, 5, keep=1000), ["13000-23999 \\(blocks 3-5\\)"]),
            ("cut in the block table", M[:table + 6], 1, r"truncated(.|\n)*block table lost", 1, 1, 0, MIXED, []),
            ("cut inside the prefix", M[:50], 1, r"truncated: 50 bytes, less than the 68-byte prefix", 1, 1, 1, None,
             []),
        ]
        for what, content, test_code, test_says, info_code, unpack_code, salvage_code, salvaged, lost in cases:
            with self.subTest(what):
                self.write("x.slo", content)
                code, out, err = self.text("test", "x.slo", "m.slo", ok=False)
                self.assertEqual(code, test_code, out + err)
                self.assertRegex(out, test_says)
                self.assertRegex(out, r"m.slo: ok")
                code, out, err = self.text("info", "x.slo", ok=False)
                self.assertEqual(code, info_code, out + err)
                code, out, err = self.run_tool("unpack", "x.slo", ok=False)
                self.assertEqual(code, unpack_code, err)
                if code:
                    self.assertRegex(err, "truncated|damaged")
                    self.assertEqual(out, b"")
                code, out, err = self.run_tool("unpack", "--salvage", "x.slo", "-o", "-", ok=False)
                self.assertEqual(code, salvage_code, err)
                if salvaged is not None:
                    self.assertEqual(out, salvaged)
                for r in lost:
                    self.assertRegex(err, r"x.slo: segment 1 content " + r + " lost: zeros in its place")
                if salvage_code and salvaged is not None:
                    self.assertRegex(err, r"\d+ of 24000 content bytes could not be recovered")
                if what == "a coded block that does not decode":
                    self.assertIn("Zarvo1.dll: Buffer overrun", err)  # the library's box, on stderr

    def test_segment_0_survives_segment_1(self):
        self.pack(MIXED, "s.slo", "-c", "-b", str(HALF), seg0=b"zero segment")
        image = (self.dir / "s.slo").read_bytes()
        self.write("cut.slo", image[:len(image) - 5000])
        self.text("unpack", "cut.slo", "-s", "0", "-o", "s0.bin")
        self.assertEqual((self.dir / "s0.bin").read_bytes(), b"zero segment")
        code, out, err = self.run_tool("unpack", "--salvage", "cut.slo", "--seg0", "z.bin", ok=False)
        self.assertEqual(code, 1)
        self.assertEqual((self.dir / "z.bin").read_bytes(), b"zero segment")
        self.assertEqual(out[:12000], MIXED[:12000])


class Size(ToolCase):
    """Large content from sparse files: read piece by piece, and refused
    before reading when no container can hold it."""
    CONTENT = 300_000_000

    def test_large_container(self):
        for compressed in (False, True):
            with self.subTest(compressed=compressed):
                prefix, tail = plain_container(self.CONTENT, 32000, compressed)
                with open(self.dir / "big.slo", "wb") as f:
                    f.write(prefix)
                    f.seek(len(prefix) + self.CONTENT)
                    f.write(tail)
                _, out, _ = self.text("info", "big.slo")
                s1 = seg_fields(parse_info(out)["big.slo"]["segment 1"])
                self.assertEqual((s1["content"], s1["blocks"]), (self.CONTENT, 9375))
                _, out, _ = self.text("test", "big.slo")
                self.assertIn("9375 plain", out)
                p = subprocess.Popen(EMULATOR + [TOOL, "unpack", "big.slo"], cwd=self.dir, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                total, nonzero = 0, False
                while chunk := p.stdout.read(1 << 20):
                    total += len(chunk)
                    nonzero = nonzero or chunk.count(0) != len(chunk)
                err = p.stderr.read().decode("latin-1")
                p.stdout.close()
                p.stderr.close()
                self.assertEqual((p.wait(), total, nonzero), (0, self.CONTENT, False), err)

    def test_pack_large(self):
        with open(self.dir / "zeros.bin", "wb") as f:
            f.truncate(self.CONTENT)
        self.text("pack", "-q", "zeros.bin", "z.slo", "-n", "zeros", "-c")
        _, out, _ = self.text("test", "z.slo")
        self.assertIn("9375 coded and decoded", out)

    def test_oversize_refused_before_reading(self):
        for size, opts, limit in [(2 ** 31, [], 2147215167), (5 * 2 ** 30, ["-b", "100"], 2064888047)]:
            with self.subTest(size=size):
                with open(self.dir / "huge.bin", "wb") as f:
                    f.truncate(size)
                self.fails("pack", "huge.bin", "h.slo", "-n", "h", *opts,
                           expect=rf"huge.bin holds {size} bytes .*; a container holds at most {limit} bytes")
                self.assertFalse((self.dir / "h.slo").exists())


class Windows(ToolCase):
    def setUp(self):
        super().setUp()
        if not wine():
            self.skipTest("the Windows tool only")

    def test_paths(self):
        make_fixtures(self)
        self.write("c.slo", FIX["c.slo"])
        _, out, _ = self.text("info", str(self.dir / "c.slo"))  # /tmp/...: a path, not an option
        self.assertIn("70000 bytes", out)
        self.write("\u03ba\u03b1\u03bc.slo", FIX["c.slo"])
        self.fails("info", "\u03ba\u03b1\u03bc.slo", code=2, expect="ANSI code page")


# ---- motion -----------------------------------------------------------------------------

def bmp(width, height, pixel, bits=24, top_down=False):
    """A BMP file; pixel(x, row) gives (b, g, r) with row 0 the top row."""
    stride = (width * bits + 31) // 32 * 4
    colours = 256 if bits == 8 else 0
    rows = []
    for stored in range(height):
        row_in_picture = stored if top_down else height - 1 - stored
        row = bytearray()
        for x in range(width):
            row += bytes(pixel(x, row_in_picture)) if bits == 24 else b"\x01"
        rows.append(bytes(row) + b"\xee" * (stride - len(row)))  # padding the library must ignore
    header = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0, stride * height,
                         0, 0, colours, 0)
    offbits = 14 + 40 + 4 * colours
    body = header + b"\0" * (4 * colours) + b"".join(rows)
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offbits) + body


def grey(_x, _y):
    return (100, 100, 100)


def spot(cells, delta):
    """A 10 x 10 frame with the picture cells (x, row) shifted by delta."""
    return lambda x, y: tuple(100 + delta for _ in range(3)) if (x, y) in cells else (100, 100, 100)


def parse_motion(text):
    out = {}
    for line in text.splitlines():
        label, value = line.split(None, 1)
        out[label] = value
    return out


class Motion(ToolCase):
    def motion(self, b_pixel, *opts, a_pixel=grey, size=(10, 10)):
        self.write("a.bmp", bmp(*size, a_pixel))
        self.write("b.bmp", bmp(*size, b_pixel))
        _, out, _ = self.text("motion", "a.bmp", "b.bmp", *opts)
        m = parse_motion(out)
        return {k: int(m[k].split()[0]) for k in ("above", "below", "within", "changed", "index")}, m

    def test_counts_and_index(self):
        # The changed pixel sits at column 5 of picture row 4 (stored row 5).
        one = {(5, 4)}
        block = {(x, y) for x in (4, 5, 6) for y in (3, 4, 5)}
        cases = [
            # (what, frame B, options, above, below, within, changed, index)
            ("identical", grey, [], 0, 0, 300, 0, 0),
            ("one brighter pixel", spot(one, 40), [], 0, 3, 297, 1, 8),
            ("one darker pixel", spot(one, -40), [], 3, 0, 297, 1, 8),
            ("within tolerance", spot(one, 40), ["--tolerance", "40"], 0, 3, 297, 0, 0),
            ("within the stat limit", spot(one, 40), ["--stat-limit", "40"], 0, 0, 300, 1, 8),
            ("3x3 block, centre weight only", spot(block, 60), ["-w", "0,0,0,0,0,0,0,0,0,7"], 0, 27, 273, 9, 3),
            ("stop limit 0", spot(one, 40), ["--stop-limit", "0"], 0, 3, 297, 1, 1),
            # Watch the top 30% (rows 0 to 4): the pixel in row 4 is watched.
            ("watch top", spot(one, 40), ["--watch", "0,3000,0,10000"], 0, 3, 297, 1, 8),
            # Watch the left 30% (columns 0 to 3): the pixel in column 5 is not.
            ("watch left", spot(one, 40), ["--watch", "0,10000,0,3000"], 0, 3, 297, 0, 0),
            ("two watches", spot(one, 40), ["--watch", "0,10000,0,3000", "--watch", "4000,4000,5000,5000"],
             0, 3, 297, 1, 8),
            ("ignore", spot(one, 40), ["--ignore", "4000,4000,5000,5000"], 0, 3, 297, 0, 0),
        ]
        for what, b_pixel, opts, above, below, within, changed, index in cases:
            with self.subTest(what):
                got, _ = self.motion(b_pixel, *opts)
                self.assertEqual(got, {"above": above, "below": below, "within": within, "changed": changed,
                                       "index": index})

    def test_watched_area_follows_rectangles(self):
        for opts, watched in [([], 100), (["--watch", "0,3000,0,10000"], 50), (["--watch", "0,10000,0,3000"], 40),
                              (["--watch", "0,10000,0,10000", "--ignore", "0,10000,0,3000"], 60)]:
            with self.subTest(opts):
                _, m = self.motion(grey, *opts)
                self.assertEqual(m["frames"], f"10 x 10, {watched} pixels watched")

    def test_change_map_file(self):
        self.motion(spot({(5, 4)}, 40), "--map", "map.bmp", "--watch", "0,3000,0,10000")
        f = (self.dir / "map.bmp").read_bytes()
        self.assertEqual(f[:2], b"BM")
        size, _, _, offbits = struct.unpack_from("<IHHI", f, 2)
        self.assertEqual((size, offbits), (len(f), 14 + 40 + 1024))
        hsize, w, h, planes, bits, comp, _, _, _, used, _ = struct.unpack_from("<IiiHHIIiiII", f, 14)
        self.assertEqual((hsize, w, h, planes, bits, comp, used), (40, 10, 10, 1, 8, 0, 256))
        table = f[54:54 + 1024]
        self.assertEqual([table[4 * i:4 * i + 4] for i in range(3)], [b"\0\0\0\0", b"\0\xff\0\0", b"\0\x80\0\0"])
        self.assertEqual(len(f), offbits + 12 * 10)
        rows = [f[offbits + 12 * r:offbits + 12 * r + 10] for r in range(10)]  # stored, bottom row first
        for r, row in enumerate(rows):
            picture_row = 9 - r
            want = bytes([(2 if (x, picture_row) == (5, 4) else 1) if picture_row <= 4 else 0 for x in range(10)])
            self.assertEqual(row, want, f"stored row {r}")

    def test_top_down_frames_match_bottom_up(self):
        one = spot({(2, 1)}, 50)
        self.write("a.bmp", bmp(7, 5, grey))
        self.write("b.bmp", bmp(7, 5, one))
        self.write("bt.bmp", bmp(7, 5, one, top_down=True))
        _, up, _ = self.text("motion", "a.bmp", "b.bmp", "--watch", "0,2000,0,10000", "--map", "up.bmp")
        _, down, _ = self.text("motion", "a.bmp", "bt.bmp", "--watch", "0,2000,0,10000", "--map", "down.bmp")
        self.assertEqual(up.replace("up.bmp", ""), down.replace("down.bmp", ""))
        self.assertEqual((self.dir / "up.bmp").read_bytes(), (self.dir / "down.bmp").read_bytes())
        self.assertEqual(parse_motion(up)["changed"], "1 pixels")

    def test_overlay_and_plot(self):
        one, block = {(5, 4)}, {(x, y) for x in (4, 5, 6) for y in (3, 4, 5)}
        frames = [grey, spot(one, 40), spot(block, 60), spot(block, 60)]
        (self.dir / "seq").mkdir()
        for i, f in enumerate(frames):
            self.write(f"seq/f{i}.bmp", bmp(10, 10, f))

        self.text("motion", "seq/f0.bmp", "seq/f2.bmp", "--watch", "0,5000,0,10000", "--map", "map.bmp",
                  "--overlay", "ov.bmp")
        m, o = (self.dir / "map.bmp").read_bytes(), (self.dir / "ov.bmp").read_bytes()
        self.assertEqual(o[:2], b"BM")
        size, _, _, offbits = struct.unpack_from("<IHHI", o, 2)
        hsize, w, h, _, bits, comp = struct.unpack_from("<IiiHHI", o, 14)
        self.assertEqual((size, offbits, hsize, w, h, bits, comp), (len(o), 54, 40, 10, 10, 24, 0))
        self.assertEqual(len(o), 54 + 32 * 10)
        moff = struct.unpack_from("<I", m, 10)[0]
        mapped = lambda x, r: m[moff + 12 * r + x]  # stored row r, bottom first, as in the overlay
        watched = lambda x, r: 0 <= x < 10 and 0 <= r < 10 and mapped(x, r) != 0
        for r in range(10):
            for x in range(10):
                got = tuple(o[54 + 32 * r + 3 * x:54 + 32 * r + 3 * x + 3])
                if mapped(x, r) == 2:
                    want = (0, 0, 255)
                elif watched(x, r) and not all(watched(x + dx, r + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                    want = (0, 255, 255)
                else:
                    want = spot(block, 60)(x, 9 - r)
                self.assertEqual(got, want, f"stored row {r}, column {x}")
        self.assertEqual(sum(mapped(x, r) == 2 for x in range(10) for r in range(10)), 9)

        _, out, _ = self.text("motion-scan", "seq", "--plot", "plot.svg", "--stop-limit", "20")
        rows = [l.split() for l in out.splitlines()[1:] if l.split()[0].isdigit()]
        self.assertEqual([r[0] for r in rows], ["1", "2", "3"])
        sep = "\\" if wine() else "/"
        self.assertEqual([r[-2:] for r in rows], [[f"seq{sep}f{i}.bmp", f"seq{sep}f{i + 1}.bmp"] for i in range(3)])
        index = [int(r[5]) for r in rows]
        self.assertEqual(index[2], 0)  # identical frames
        self.assertGreater(index[1], index[0])
        svg = ET.fromstring((self.dir / "plot.svg").read_bytes())
        ns = "{http://www.w3.org/2000/svg}"
        points = [c for c in svg.iter(ns + "circle") if c.get("class") == "pair"]
        self.assertEqual([int(c.get("data-pair")) for c in points], [1, 2, 3])
        self.assertEqual([int(c.get("data-index")) for c in points], index)
        xs, ys = [float(c.get("cx")) for c in points], [float(c.get("cy")) for c in points]
        self.assertEqual(xs, sorted(xs))
        self.assertLess(len(set(xs)), 4)
        limit = [l for l in svg.iter(ns + "line") if l.get("class") == "stop-limit"]
        self.assertEqual(len(limit), 1)
        self.assertEqual(limit[0].get("data-value"), "20")
        ly = float(limit[0].get("y1"))
        zero = ys[2]  # index 0 sits on the axis
        for i, y in zip(index, ys):  # y falls linearly with the index, the limit on the same scale
            self.assertAlmostEqual(zero - y, (zero - ly) * i / 20, delta=0.05)
        self.fails("motion-scan", "seq/f0.bmp", code=2, expect="at least two frames")

    def test_bad_input(self):
        self.write("a.bmp", bmp(10, 10, grey))
        self.write("small.bmp", bmp(10, 8, grey))
        self.write("eight.bmp", bmp(10, 10, grey, bits=8))
        self.write("cut.bmp", bmp(10, 10, grey)[:200])
        self.write("text.bmp", b"not a picture at all, just some text" * 3)
        self.fails("motion", "a.bmp", "eight.bmp", expect="8-bit BMP; motion takes 24-bit")
        self.fails("motion", "a.bmp", "small.bmp", expect="differ in size: 10 x 10 and 10 x 8")
        self.fails("motion", "cut.bmp", "a.bmp", expect="cut.bmp: truncated")
        self.fails("motion", "text.bmp", "a.bmp", expect="not a BMP")
        self.fails("motion", "a.bmp", "none.bmp", expect="none.bmp")
        self.fails("motion", "a.bmp", "a.bmp", "--weights", "1,2,3", code=2, expect="--weights")
        self.fails("motion", "a.bmp", "a.bmp", "--watch", "0,100,x,5", code=2, expect="--watch")


def main():
    global TOOL, EMULATOR
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--emulator", nargs="*", default=[], help="runs the tool, e.g. wine")
    a, rest = ap.parse_known_args()
    TOOL, EMULATOR = str(pathlib.Path(a.tool).resolve()), a.emulator
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
