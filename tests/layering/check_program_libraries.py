#!/usr/bin/env python3
"""Fails when the start-up executable needs a library that only its window module may bring.

Every start of the application runs the executable, and most starts show no window: the
signature code (libsodium, libcrypto), Qt and libcurl must come with the window module or at
the first request that needs them, not with the program's own start.
Usage: check_program_libraries.py PROGRAM
"""
import re
import subprocess
import sys

NOT_AT_START = {
    "libsodium": "signatures come with the window module",
    "libcrypto": "SHA-256 and signatures come with the window module",
    "libssl": "TLS comes with libcurl, opened at the first request that needs it",
    "libcurl": "opened at the first request that needs it",
    "libQt6": "the windows come with the window module",
}


def main():
    dynamic = subprocess.run(["readelf", "--dynamic", "--wide", sys.argv[1]], check=True,
                             capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    if not needed:
        print(f"{sys.argv[1]}: readelf names no needed library; is it a dynamic executable?")
        return 1
    faults = [f"{sys.argv[1]} needs {library}: {why}"
              for library in needed
              for prefix, why in NOT_AT_START.items() if library.startswith(prefix)]
    for fault in faults:
        print(fault)
    print("needed: " + ", ".join(needed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
