#!/usr/bin/env python3
"""Fails when a file under src/ or tools/ includes a header that its folder may not use.

The table below states, for each folder, the folders it may include (a folder always includes
itself); ALSO names single headers beyond that, the types of the interfaces the windows
implement; WINDOW_ONLY names the platform services that only the windows use, which the layers
below them may not include. Each tool under tools/ is a layer of its own.
Usage: check_layering.py SRC_DIR [TOOLS_DIR]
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
    # The release check takes the check of a signed rollout share from its caller: the
    # program's start links no signature code until a window module brings it.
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
    # What each window shows when and what its clicks mean, without a toolkit.
    "presenters": {"upgrade", "download", "installation", "release", "updateclient", "core",
                   "archive", "documents", "platform"},
    # Windows show: they reach the upgrade, the platform's services and the Qt services, and
    # nothing below the upgrade for work of their own.
    "gui": {"presenters", "upgrade", "platform/qt", "documents", "platform"},
    # The native windows of the Windows build: the same level, the system's controls in place
    # of the Qt services.
    "gui/win32": {"presenters", "upgrade", "documents", "platform"},
    # The start-up windows check the rollout share the release check fetched.
    "app": {"gui", "gui/win32", "presenters", "upgrade", "updateclient", "release", "core",
            "platform/qt", "documents", "platform"},
    # The tools build on the program's layers but never on its windows.
    "tools/rwzip": {"archive", "platform"},
    "tools/rw-publish": {"upgrade", "download", "installation", "release", "updateclient",
                         "core", "archive", "documents", "platform"},
}

# Platform services that only the windows and the program's start use: display, pictures and
# formatted text, text conversion for drawing. The work below the windows has no use for them.
WINDOW_ONLY = {
    "documents/AviClip.h",
    "platform/CodePage.h",
    "platform/DisplayChoice.h",
    "platform/DisplayProbe.h",
    "documents/RtfControlWords.h",
    "documents/RtfReader.h",
}
BELOW_THE_WINDOWS = {"archive", "core", "updateclient", "release", "installation", "download",
                     "upgrade", "tools/rwzip", "tools/rw-publish"}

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


def tool_of(relative_path):
    """The layer of a path under tools/: the tool's folder, or a one-file tool's name."""
    parts = pathlib.PurePosixPath(relative_path).parts
    return "tools/" + (parts[0] if len(parts) > 1 else pathlib.PurePosixPath(parts[0]).stem)


def sources(root, layer):
    """(path, its layer) for every source file below root."""
    for path in sorted(root.rglob("*")):
        if path.suffix in {".h", ".hpp", ".cpp", ".cc"}:
            yield path, layer(path.relative_to(root).as_posix())


def main():
    files = list(sources(pathlib.Path(sys.argv[1]), layer_of))
    if len(sys.argv) > 2:
        files += sources(pathlib.Path(sys.argv[2]), tool_of)
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    faults = []
    for path, own in files:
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
            header = match.group(1)
            target = layer_of(header)
            if target is not None and target not in allowed and header not in headers:
                faults.append(f"{path}:{number}: layer '{own}' includes '{header}'")
            elif own in BELOW_THE_WINDOWS and header in WINDOW_ONLY:
                faults.append(f"{path}:{number}: layer '{own}' includes '{header}', "
                              "which only the windows use")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layering table")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
