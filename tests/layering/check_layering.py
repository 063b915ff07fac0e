#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer it may not use.

Each layer may include itself and the layers below it; the order is the project's layering:
app -> gui -> upgrade -> {transfer, server} -> core -> platform; transfer -> archive;
gui -> platform/qt -> platform. Usage: check_layering.py SRC_DIR
"""
import pathlib
import re
import sys

BELOW = {
    "archive": set(),
    "platform": set(),
    "platform/qt": {"platform"},
    "core": {"platform"},
    "server": {"core"},
    "transfer": {"core", "archive"},
    "upgrade": {"transfer", "server"},
    "gui": {"upgrade", "platform/qt"},
    "app": {"gui"},
}


def reachable(layer):
    seen, todo = {layer}, [layer]
    while todo:
        for lower in BELOW[todo.pop()]:
            if lower not in seen:
                seen.add(lower)
                todo.append(lower)
    return seen


def layer_of(relative_path):
    """The layer a path under src/ belongs to: its folder, platform/qt counted apart."""
    parts = pathlib.PurePosixPath(relative_path).parts
    if len(parts) >= 2 and parts[0] == "platform" and parts[1] == "qt":
        return "platform/qt"
    return parts[0] if len(parts) > 1 else None


def main():
    src = pathlib.Path(sys.argv[1])
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp", ".cc"}:
            continue
        own = layer_of(path.relative_to(src).as_posix())
        if own is None:
            continue
        if own not in BELOW:
            faults.append(f"{path}: folder '{own}' is no known layer")
            continue
        allowed = reachable(own)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is not None and target not in allowed:
                faults.append(f"{path}:{number}: layer '{own}' includes '{match.group(1)}'")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layer order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
