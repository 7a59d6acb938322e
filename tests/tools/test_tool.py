#!/usr/bin/env python3
"""Runs the built zarvo2tool on data made here, natively or under Wine, and
checks what a user sees: output, files written, exit codes and one-line
errors. Families of the library that are still placeholders are skipped."""
import argparse
import datetime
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

TOOL = None
EMULATOR = []
SOURCE = None
KEY = "123456"  # must never appear in any output


def placeholder(*families):
    return [f for f in families if "PLACEHOLDER" in (SOURCE / "exports" / f"{f}.cpp").read_text()]


class ToolCase(unittest.TestCase):
    FAMILIES = ()  # export families the case needs

    def setUp(self):
        missing = placeholder(*self.FAMILIES)
        if missing:
            self.skipTest("still a placeholder: " + ", ".join(missing))
        self._dir = tempfile.TemporaryDirectory(prefix="zrv2tool-")
        self.dir = pathlib.Path(self._dir.name)

    def tearDown(self):
        self._dir.cleanup()

    def run_tool(self, *args, env=None, ok=True):
        """Runs the tool in the test folder (relative paths work the same
        under Wine); returns (code, stdout bytes, stderr text)."""
        e = dict(os.environ)
        e.update(env or {})
        p = subprocess.run(EMULATOR + [TOOL] + list(args), cwd=self.dir, env=e, capture_output=True, timeout=120)
        out, err = p.stdout, p.stderr.decode("latin-1").replace("\r\n", "\n")
        text = out.decode("latin-1")
        self.assertNotIn(KEY, text + err, "the access key was printed")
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


# ---- command line ---------------------------------------------------------------

class CommandLine(ToolCase):
    def test_help_on_every_command(self):
        for cmd in ([], ["info"], ["pack"], ["unpack"], ["motion"]):
            _, out, _ = self.text(*cmd, "--help")
            self.assertIn("Usage:", out)
        _, out, _ = self.text("motion", "--help")
        for default in ("INT=30", "INT=10", "INT=2147483647", "0,1,2,3,4,5,6,7,8,9"):
            self.assertIn(default, out)

    def test_usage_errors_exit_2(self):
        self.fails(code=2, expect="subcommand")
        self.fails("frobnicate", code=2)
        self.fails("unpack", "x.slo", "--segment", "2", code=2)
        self.fails("pack", "a", "b", "--name", "X", "--block-size", "40000", code=2)
        self.fails("info", code=2)

    def test_key_never_from_command_line(self):
        self.fails("pack", "a", "b", "--name", "X", "--key", "5", code=2)


# ---- container files ----------------------------------------------------------------

def compressible(n, seed=1):
    words = [b"camera ", b"motion ", b"frame ", b"silo ", b"night ", b"door "]
    r = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += r.choice(words)
    return bytes(out[:n])


def noise(n, seed=2):
    return random.Random(seed).randbytes(n)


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


class Containers(ToolCase):
    FAMILIES = ("storage", "images")

    def pack(self, data, out="c.slo", *opts, seg0=None, env=None):
        args = ["pack", self.write("data.bin", data), out, "--name", "cam 1"]
        if seg0 is not None:
            args += ["--seg0", self.write("seg0.bin", seg0)]
        self.text(*args, *opts, env=env)
        return out

    def info(self, *files, env=None, ok=True):
        code, out, err = self.text("info", *files, env=env, ok=ok)
        return code, parse_info(out), err

    def test_round_trips(self):
        half = 4000
        mixed = b"".join(compressible(half, i) if i % 2 == 0 else noise(half, i) for i in range(6))
        cases = [
            # (what, data, segment 0, options, block size, blocks coded)
            ("plain", noise(1000), None, [], 32000, 0),
            ("plain with segment 0", compressible(50000), b"notes for segment 0\n", [], 32000, 0),
            ("compressed", compressible(70000), b"seg0", ["--compress"], 32000, 3),
            ("compressed, small blocks", compressible(70000), None, ["-c", "--block-size", "4000"], 4000, 18),
            ("compressed noise stays plain", noise(9000), None, ["-c", "-b", "3000"], 3000, 0),
            ("mixed blocks", mixed, None, ["-c", "-b", str(half)], half, 3),
            ("empty", b"", None, ["-c"], 32000, 0),
        ]
        before = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, microsecond=0)
        for what, data, seg0, opts, block, coded in cases:
            with self.subTest(what):
                self.pack(data, "c.slo", *opts, seg0=seg0)
                _, files, _ = self.info("c.slo")
                i = files["c.slo"]
                self.assertNotIn("damaged", i)
                self.assertEqual((i["name"], i["version"], i["segments"], i["access key"]), ("CAM 1", "1", "2", "none"))
                stamp = datetime.datetime.strptime(i["stamp"], "%Y-%m-%d %H:%M:%S UTC")
                self.assertLess(abs((stamp - before).total_seconds()), 600)
                self.assertTrue(i["file size"].startswith(f"{(self.dir / 'c.slo').stat().st_size} bytes"))
                s1 = seg_fields(i["segment 1"])
                self.assertEqual(s1["content"], len(data))
                self.assertEqual(s1["block"], block)
                self.assertEqual(s1["blocks"], math.ceil(len(data) / block))
                self.assertEqual(s1["coded"], coded)
                self.assertEqual(s1["mode"], "compressed" if "-c" in opts or "--compress" in opts else "plain")
                if coded:
                    self.assertLess(s1["stored"], len(data))
                s0 = seg_fields(i["segment 0"])
                self.assertEqual((s0["mode"], s0["content"]), ("plain", len(seg0 or b"")))

                self.text("unpack", "c.slo", "-o", "out1.bin")
                self.assertEqual((self.dir / "out1.bin").read_bytes(), data)
                _, out, _ = self.run_tool("unpack", "c.slo")  # standard output, byte for byte
                self.assertEqual(out, data)
                self.text("unpack", "c.slo", "--segment", "0", "-o", "out0.bin")
                self.assertEqual((self.dir / "out0.bin").read_bytes(), seg0 or b"")

    def test_access_key(self):
        env = {"ZK": KEY, "ZK_HEX": hex(int(KEY)), "ZK_BAD": "654321", "ZK_TEXT": "12ab"}
        self.write("key.txt", (KEY + "\r\n").encode())
        self.write("wrong.txt", b"7\n")
        data = compressible(5000)
        self.pack(data, "k.slo", "-c", "--key-env", "ZK", env=env)

        for opts, state in [([], "guarded (no key given)"),
                            (["--key-env", "ZK"], "guarded (the key given fits)"),
                            (["--key-env", "ZK_HEX"], "guarded (the key given fits)"),
                            (["--key-file", "key.txt"], "guarded (the key given fits)"),
                            (["--key-file", "wrong.txt"], "guarded (the key given is refused)")]:
            with self.subTest(opts):
                _, files, _ = self.info("k.slo", *opts, env=env)
                self.assertEqual(files["k.slo"]["access key"], state)
                self.assertEqual(seg_fields(files["k.slo"]["segment 1"])["content"], 5000)

        self.fails("unpack", "k.slo", expect=r"ST_ACCESS_DENIED \(132\).*--key-env", env=env)
        self.fails("unpack", "k.slo", "--key-env", "ZK_BAD", expect=r"ST_ACCESS_DENIED \(132\)", env=env)
        self.text("unpack", "k.slo", "--key-file", "key.txt", "-o", "k.bin", env=env)
        self.assertEqual((self.dir / "k.bin").read_bytes(), data)

        self.fails("unpack", "k.slo", "--key-env", "ZK_TEXT", expect="ZK_TEXT does not hold a 32-bit number", env=env)
        self.fails("unpack", "k.slo", "--key-env", "ZK_UNSET_HERE", expect="ZK_UNSET_HERE is not set")
        self.fails("unpack", "k.slo", "--key-env", "ZK", "--key-file", "key.txt", code=2, env=env)
        self.write("zero.txt", b"0\n")
        self.fails("pack", "data.bin", "z.slo", "--name", "z", "--key-file", "zero.txt", expect="open")

    def test_refusals_name_the_status(self):
        self.write("d.bin", b"abc")
        self.fails("pack", "d.bin", "x.slo", "--name", "ninechars", expect=r"ST_BAD_NAME \(123\)")
        self.fails("pack", "d.bin", "x.slo", "--name", "   ", expect=r"ST_BAD_NAME \(123\)")
        self.fails("pack", "nothing.bin", "x.slo", "--name", "x", expect="nothing.bin")
        self.fails("unpack", "nothing.slo", expect="no such file")
        self.write("empty.slo", b"")
        self.fails("unpack", "empty.slo", expect="empty")
        self.fails("pack", "d.bin", "no/such/dir/x.slo", "--name", "x", expect=r"\(12[67]\)")

    def test_damaged_files_are_reported(self):
        data = compressible(70000)
        good = (self.dir / self.pack(data, "good.slo", "-c", "-b", "10000")).read_bytes()
        blocks = 7
        table = len(good) - 4 - (4 * blocks + 4)  # segment 1 is last: its table, then the trailer
        bad_table = bytearray(good)
        bad_table[table:table + 4] = struct.pack("<i", 5)
        cases = [
            # (file name, bytes, what info says, what unpack says)
            ("noise.slo", noise(500), "no container prefix|refuses", r"ST_BAD_SILO \(122\)"),
            ("short.slo", good[:40], "no container prefix|refuses", r"\(12[27]\)"),
            ("prefix.slo", good[:80], "truncated", r"\(12[27]\)"),
            ("cut.slo", good[:-10], "truncated", r"\(12[27]\)"),
            ("table.slo", bytes(bad_table), "block table damaged", r"ST_BAD_SILO \(122\)"),
            ("empty.slo", b"", "empty file", "empty"),
        ]
        for name, content, says, unpack_says in cases:
            with self.subTest(name):
                self.write(name, content)
                code, files, err = self.info(name, "good.slo", ok=False)
                self.assertEqual(code, 1, err)
                self.assertRegex(" ".join(files[name]["damaged"]), says)
                self.assertNotIn("damaged", files["good.slo"])
                self.assertIn("1 of 2 files", err)
                self.fails("unpack", name, "-o", "x.bin", expect=unpack_says)
        (self.dir / "folder.slo").mkdir()
        code, files, err = self.info("missing.slo", "folder.slo", ok=False)
        self.assertEqual(code, 1)
        self.assertRegex(files["missing.slo"]["damaged"][0], "cannot open missing.slo")
        self.assertRegex(files["folder.slo"]["damaged"][0], "cannot (open|read) folder.slo")
        self.assertIn("2 of 2 files", err)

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
            for cmd in (["info", "r.slo"], ["unpack", "r.slo", "-o", "r.bin"]):
                code, _, err = self.run_tool(*cmd, ok=False)
                self.assertIn(code, (0, 1), f"case {i} {cmd}: {err}")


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
    FAMILIES = ("motion", "memblocks")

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
        self.fails("motion", "a.bmp", "a.bmp", "--weights", "1,2,3", expect="--weights")
        self.fails("motion", "a.bmp", "a.bmp", "--watch", "0,100,x,5", expect="--watch")


def main():
    global TOOL, EMULATOR, SOURCE
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--source", required=True, help="the source tree, to see which families are placeholders")
    ap.add_argument("--emulator", nargs="*", default=[], help="runs the tool, e.g. wine")
    a, rest = ap.parse_known_args()
    TOOL, EMULATOR, SOURCE = str(pathlib.Path(a.tool).resolve()), a.emulator, pathlib.Path(a.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
