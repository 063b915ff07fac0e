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

# An existing file must survive an item that cannot be decoded.
write("unsupported_method.zip", archive([item("keep.txt", b"new content", method=12), good]))
write("bad_crc_keep.zip", archive([item("keep.txt", b"new content", crc=0x12345678), good]))

# 32,000 nested folders: longer than any path the system can open.
write("deep_name.zip", archive([item("a/" * 32000 + "f", b"deep"), good]))

# A NUL byte ends the name where the system reads it, though the whole segment is not "..":
# a file item and a folder item (with a file below it) that would land beside the base.
write("nul_file.zip", archive([item(b"..\0/x.txt", b"escaped"), good]))
write("nul_folder.zip", archive([item(b"..\0/a/", b"", method=0), item(b"..\0/a/x.txt", b"escaped"),
                                 good]))

# Legal names on this system: ":" and an empty segment.
write("legal_names.zip", archive([item("File::Spec.3pm.gz", b"spec"),
                                  item("12:30 report.log", b"log"),
                                  item("a//b.txt", b"b"), good]))


def shared_data(count, size):
    """count directory entries that all point at one local header and its data."""
    payload = zlib.compress(b"\0" * size)[2:-4]
    name = b"z0"
    out = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5821, zlib.crc32(b"\0" * size),
                      len(payload), size, len(name), 0) + name + payload
    central = b""
    for i in range(count):
        n = b"z%d" % i
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x5821,
                               zlib.crc32(b"\0" * size), len(payload), size, len(n), 0, 0, 0,
                               0, 0x20, 0) + n
    start = len(out)
    return out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count,
                                       len(central), start, 0)


def nested():
    """A stored item whose data is a whole second item, listed as an item of its own."""
    inner_name, inner_data = b"inner.txt", b"inner data"
    inner = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5821, zlib.crc32(inner_data),
                        len(inner_data), len(inner_data), len(inner_name), 0)
    inner += inner_name + inner_data
    outer_name = b"outer.bin"
    out = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5821, zlib.crc32(inner),
                      len(inner), len(inner), len(outer_name), 0) + outer_name + inner
    central = b""
    for name, data, offset in ((outer_name, inner, 0),
                               (inner_name, inner_data, 30 + len(outer_name))):
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x5821,
                               zlib.crc32(data), len(data), len(data), len(name), 0, 0, 0, 0,
                               0x20, offset) + name
    start = len(out)
    return out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central),
                                       start, 0)


write("overlap_shared.zip", shared_data(200, 10 << 20))
write("overlap_nested.zip", nested())


def links():
    """Symbolic links as Unix tools store them: mode 0120777 in the upper attribute half."""
    import io
    import zipfile
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        def add(name, data, mode):
            info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, data)
        add("target.txt", b"target", 0o100644)
        add("inlink", b"target.txt", 0o120777)
        add("sub/uplink_ok", b"../target.txt", 0o120777)
        add("outlink", b"/etc/passwd", 0o120777)
        add("uplink", b"../outside.txt", 0o120777)
        add("sub/deep_out", b"../../x", 0o120777)
        add("through", b"sub/../../x", 0o120777)
    return buffer.getvalue()


write("links.zip", links())


def zip64_offset_all_ones():
    """A first item whose Zip64 field puts its header at offset 2**64 - 1."""
    data = b"far away"
    name = b"far.txt"
    out = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x5821, zlib.crc32(data),
                      len(data), len(data), len(name), 0) + name + data
    good_offset = len(out)
    g_name, g_data = b"good.txt", b"fine"
    out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5821, zlib.crc32(g_data),
                       len(g_data), len(g_data), len(g_name), 0) + g_name + g_data
    extra = struct.pack("<HHQ", 1, 8, 0xFFFFFFFFFFFFFFFF)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x5821,
                          zlib.crc32(data), len(data), len(data), len(name), len(extra), 0, 0,
                          0, 0x20, 0xFFFFFFFF) + name + extra
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x5821,
                           zlib.crc32(g_data), len(g_data), len(g_data), len(g_name), 0, 0, 0,
                           0, 0x20, good_offset) + g_name
    start = len(out)
    return out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central),
                                       start, 0)


write("zip64_offset_all_ones.zip", zip64_offset_all_ones())
