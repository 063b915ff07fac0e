#!/usr/bin/env python3
"""Writes the hostile archives beside this script. Each is built record by record, so
names, counts and sizes say exactly what an attacker would make them say."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def item(name, data, method=8, declared_size=None, crc=None, offset_shift=0):
    raw = name.encode("utf-8") if isinstance(name, str) else name
    payload = zlib.compress(data)[2:-4] if method == 8 else data
    size = len(data) if declared_size is None else declared_size
    crc = zlib.crc32(data) if crc is None else crc
    return dict(name=raw, payload=payload, method=method, size=size, crc=crc,
                shift=offset_shift)


def archive(items, count=None, tail=b"", zip64_locator=False):
    out = b""
    central = b""
    for it in items:
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, it["method"], 0, 0x5821,
                           it["crc"], len(it["payload"]), it["size"], len(it["name"]), 0)
        out += it["name"] + it["payload"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, it["method"], 0,
                               0x5821, it["crc"], len(it["payload"]), it["size"],
                               len(it["name"]), 0, 0, 0, 0, 0x20, offset + it["shift"])
        central += it["name"]
    start = len(out)
    out += central
    if zip64_locator:
        out += struct.pack("<IIQI", 0x07064B50, 0, 0, 1)
    n = len(items) if count is None else count
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), start, 0)
    return out + tail


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


good = item("good.txt", b"fine")
write("dotdot.zip", archive([item("../x.txt", b"escaped"), good]))
write("absolute.zip", archive([item("/tmp/rw_abs_x.txt", b"escaped"), good]))
write("drive.zip", archive([item("C:\\x.txt", b"escaped"), good]))
write("backslash_dotdot.zip", archive([item("a\\..\\..\\x.txt", b"escaped"), good]))
write("deep_dotdot.zip", archive([item("a/b/../../../x.txt", b"escaped"), good]))
write("unc.zip", archive([item("\\\\server\\share\\x.txt", b"escaped"), good]))
write("count_too_large.zip", archive([good], count=60000))
write("count_ffff.zip", archive([good], count=0xFFFF))
# Declares 4 bytes but inflates to 4 MiB: must stop at the declared size.
write("size_lie.zip", archive([item("bomb.txt", b"\0" * (4 << 20), declared_size=4), good]))
write("bad_crc.zip", archive([item("crc.txt", b"payload", crc=0x12345678), good]))
write("offset_past_end.zip", archive([item("far.txt", b"far", offset_shift=10 ** 9), good]))
write("zip64_locator_nowhere.zip", archive([good], zip64_locator=True))
write("truncated.zip", archive([good, item("cut.txt", os.urandom(0) + b"x" * 5000)])[:-100])
write("no_records.zip", b"PK\x05\x06" + b"\xff" * 18)
