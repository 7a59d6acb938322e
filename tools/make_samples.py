#!/usr/bin/env python3
"""Writes the sample data of the build's demonstration into a folder:
recording.txt (a camera log, segment 1), notes.txt (segment 0), and two
160 x 120 24-bit BMP frames in which a dark square moves."""
import pathlib
import random
import struct
import sys

W, H = 160, 120


def frame(square_x, square_y):
    stride = (W * 3 + 3) // 4 * 4
    rows = []
    for stored in range(H):  # bottom-up, as BMP files keep them
        y = H - 1 - stored
        row = bytearray()
        for x in range(W):
            if square_x <= x < square_x + 24 and square_y <= y < square_y + 24:
                row += bytes((40, 30, 30))
            else:
                row += bytes((150 + x // 4, 160 + y // 4, 170))
        rows.append(bytes(row) + b"\0" * (stride - len(row)))
    header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, stride * H, 2835, 2835, 0, 0)
    body = header + b"".join(rows)
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 54) + body


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    r = random.Random(2001)
    events = ["motion at the door", "frame saved", "no change", "light level low", "camera reconnected"]
    lines = [f"2001-03-05 09:{m // 60:02d}:{m % 60:02d} camera {r.randint(1, 4)}: {r.choice(events)}\r\n"
             for m in range(3000)]
    (out / "recording.txt").write_text("".join(lines), newline="")
    (out / "notes.txt").write_text("Front door camera, night shift.\r\n", newline="")
    (out / "frame1.bmp").write_bytes(frame(40, 50))
    (out / "frame2.bmp").write_bytes(frame(52, 54))


if __name__ == "__main__":
    main()
