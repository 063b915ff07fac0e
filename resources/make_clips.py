#!/usr/bin/env python3
"""Draws the program's two animation clips and writes them as uncompressed AVI files.

anim.avi  (ANIM):  12 frames of 160 x 11, 16-bit RGB555, 83,333 us per frame: a light
                   travelling along a row of blocks, for the wait window.
wheel.avi (WHEEL): 16 frames of 64 x 64, 24-bit, on black: a turning wheel with one red
                   spoke, for the release dialog while an upgrade runs.

Run it from anywhere; it writes beside itself. The output is committed, so the build does
not need Python.
"""
import math
import os
import struct


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, fourcc, body):
    return kind + struct.pack("<I", len(body) + 4) + fourcc + body


def dib_row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def encode_frame(pixels, width, height, bits):
    """pixels: rows top first of (r, g, b); DIB rows go bottom first."""
    stride = dib_row_bytes(width, bits)
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for r, g, b in pixels[y]:
            if bits == 16:
                row += struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
            else:
                row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        out += row
    return bytes(out)


def write_avi(path, frames, width, height, bits, us_per_frame, fps):
    frame_bytes = dib_row_bytes(width, bits) * height
    avih = struct.pack("<10I4I", us_per_frame, frame_bytes * fps, 0, 0x10, len(frames), 0, 1,
                       frame_bytes, width, height, 0, 0, 0, 0)
    strh = b"vids" + b"DIB " + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, fps, 0,
                                            len(frames), frame_bytes, 0xFFFFFFFF, 0, 0, 0,
                                            width, height)
    strf = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, frame_bytes, 0, 0, 0, 0)
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) +
                     riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_body = b""
    index = b""
    for frame in frames:
        data = encode_frame(frame, width, height, bits)
        index += b"00db" + struct.pack("<III", 0x10, 4 + len(movi_body), len(data))
        movi_body += chunk(b"00db", data)
    movi = riff_list(b"LIST", b"movi", movi_body)
    body = hdrl + movi + chunk(b"idx1", index)
    with open(path, "wb") as f:
        f.write(riff_list(b"RIFF", b"AVI ", body))


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def anim_frames():
    width, height, count = 160, 11, 12
    background = (191, 205, 240)  # the wait window's colour
    idle = (150, 170, 220)
    lit = (20, 40, 140)
    frames = []
    for f in range(count):
        rows = [[background] * width for _ in range(height)]
        for block in range(count):
            # The light sits on block f and fades over the two blocks behind it.
            age = (f - block) % count
            shade = blend(lit, idle, min(age, 3) / 3)
            left = 3 + block * 13
            for y in range(2, 9):
                for x in range(left, left + 11):
                    rows[y][x] = shade
        frames.append(rows)
    return frames


def wheel_frames():
    size, count, spokes = 64, 16, 6
    centre = (size - 1) / 2
    rim_outer, rim_inner, hub = 29.5, 25.0, 6.0
    samples = 3  # supersampling for smooth edges

    def colour_at(px, py, angle):
        dx, dy = px - centre, py - centre
        r = math.hypot(dx, dy)
        if rim_inner <= r <= rim_outer:
            return (170, 180, 200)
        if r <= hub:
            return (230, 190, 60)
        if r < rim_inner:
            theta = math.atan2(dy, dx) - angle
            for s in range(spokes):
                a = theta - s * 2 * math.pi / spokes
                along = r * math.cos(a)
                across = abs(r * math.sin(a))
                if along > 0 and across <= 2.2:
                    return (220, 40, 40) if s == 0 else (220, 225, 235)
        return (0, 0, 0)

    frames = []
    for f in range(count):
        angle = 2 * math.pi * f / count
        rows = []
        for y in range(size):
            row = []
            for x in range(size):
                acc = [0, 0, 0]
                for sy in range(samples):
                    for sx in range(samples):
                        c = colour_at(x + (sx + 0.5) / samples - 0.5,
                                      y + (sy + 0.5) / samples - 0.5, angle)
                        for i in range(3):
                            acc[i] += c[i]
                row.append(tuple(round(v / samples ** 2) for v in acc))
            rows.append(row)
        frames.append(rows)
    return frames


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_avi(os.path.join(here, "anim.avi"), anim_frames(), 160, 11, 16, 83333, 12)
    write_avi(os.path.join(here, "wheel.avi"), wheel_frames(), 64, 64, 24, 83333, 12)


if __name__ == "__main__":
    main()
