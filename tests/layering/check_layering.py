#!/usr/bin/env python3
"""Fails when a file under src/ includes a header that its folder may not use.

The table below states, for each folder, the folders it may include (a folder always includes
itself); ALSO names single headers beyond that, the types of the interfaces the windows
implement. Usage: check_layering.py SRC_DIR
"""
import pathlib
import re
import sys

MAY_INCLUDE = {
    "archive": set(),
    "platform": set(),
    # Readers and writers of document formats use the platform's files and code pages.
    "documents": {"platform"},
    "platform/qt": {"documents", "platform"},
    "core": {"documents", "platform"},
    "updateclient": {"core", "documents", "platform"},
    # The release's authenticity and the delta format: below the installation, which checks
    # every release against them, and below the download, which checks each file's hash.
    "release": {"core", "archive", "documents", "platform"},
    "installation": {"release", "core", "archive", "documents", "platform"},
    "download": {"installation", "release", "core", "documents", "platform"},
    # The upgrade's steps call the layers that do the work; only the one containment rule of
    # the archive engine is used from there directly.
    "upgrade": {"download", "installation", "release", "updateclient", "core", "archive",
                "documents", "platform"},
    # Windows show: they reach the upgrade, the platform's services and the Qt services, and
    # nothing below the upgrade for work of their own.
    "gui": {"upgrade", "platform/qt", "documents", "platform"},
    # The native windows of the Windows build: the same level, the system's controls in place
    # of the Qt services.
    "gui/win32": {"upgrade", "documents", "platform"},
    "app": {"gui", "gui/win32", "upgrade", "updateclient", "core", "platform/qt", "documents",
            "platform"},
}

WINDOW_INTERFACE_TYPES = {
    "core/StepOutcome.h",
    "installation/ArchiveJobMonitor.h",
    "download/DownloadProgress.h",
    "download/HttpDownload.h",  # the credentials a download window asks for
    "download/ReleaseFileDownload.h",
}

ALSO = {
    "gui": WINDOW_INTERFACE_TYPES,
    "gui/win32": WINDOW_INTERFACE_TYPES,
}


def layer_of(relative_path):
    """The layer a path under src/ belongs to: its folder, platform/qt and gui/win32 counted
    apart."""
    parts = pathlib.PurePosixPath(relative_path).parts
    if len(parts) >= 3 and (parts[0], parts[1]) in {("platform", "qt"), ("gui", "win32")}:
        return f"{parts[0]}/{parts[1]}"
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
        if own not in MAY_INCLUDE:
            faults.append(f"{path}: folder '{own}' is no known layer")
            continue
        allowed = MAY_INCLUDE[own] | {own}
        headers = ALSO.get(own, set())
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is not None and target not in allowed and match.group(1) not in headers:
                faults.append(f"{path}:{number}: layer '{own}' includes '{match.group(1)}'")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layering table")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
