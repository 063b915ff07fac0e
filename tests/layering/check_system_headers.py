#!/usr/bin/env python3
"""Fails when a file outside the system backends includes a POSIX or Windows header.

Backends are the files named for their system or library (*_posix.cpp, *_win32.cpp,
*_curl.cpp, *_wininet.cpp) and the native windows of src/gui/win32/: everything else reaches the system through the platform layer's
headers, so it builds for Linux and Windows alike. Usage: check_system_headers.py DIR...
"""
import pathlib
import re
import sys

BACKEND = re.compile(r"_(posix|win32|curl|wininet)\.(cpp|h)$")

POSIX = re.compile(
    r"(unistd|fcntl|dirent|fnmatch|glob|pwd|grp|spawn|dlfcn|iconv|poll|netdb|termios|pthread|"
    r"sched|syslog|strings|libgen|utime|langinfo|semaphore|"
    r"(sys|arpa|netinet|net)/[a-z_]+)\.h$")
WINDOWS = re.compile(
    r"(windows|winbase|windef|winnt|winuser|winerror|winsock2?|ws2tcpip|wininet|winhttp|"
    r"shellapi|shlobj|shobjidl|shlwapi|objbase|objidl|ole2|io|direct|process|conio|tchar|"
    r"richedit|commctrl|commdlg|psapi|tlhelp32)\.h$", re.IGNORECASE)


def main():
    include = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
    faults = []
    for top in sys.argv[1:]:
        top = pathlib.Path(top)
        for path in [top] if top.is_file() else sorted(top.rglob("*")):
            if path.suffix not in {".h", ".hpp", ".cpp", ".cc"} or BACKEND.search(path.name):
                continue
            if path.parent.name == "win32" and path.parent.parent.name == "gui":
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = include.match(line)
                if match and (POSIX.match(match.group(1)) or WINDOWS.match(match.group(1))):
                    faults.append(f"{path}:{number}: system header <{match.group(1)}> "
                                  "outside a backend")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
