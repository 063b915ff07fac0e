#!/usr/bin/env bash
# rwzip.exe under Wine against the Linux archive tools: what it packs, unzip and bsdtar
# extract byte for byte (and unzip -t finds whole); what zip and bsdtar pack, it extracts
# byte for byte, names outside ASCII included. The engine stores such names in the OEM code
# page under a Unix host byte, which unzip and bsdtar take as raw bytes, so the first
# direction uses ASCII names. Usage: rwzip_interop.sh RWZIP_EXE
set -euo pipefail
rwzip=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A tree with a nested folder, an empty file, a name outside ASCII and incompressible bytes.
mkdir -p tree/sub/deeper tree/"caf$(printf '\xc3\xa9')"
printf 'hello\n' > tree/a.txt
: > tree/sub/empty
head -c 300000 /dev/urandom > tree/sub/deeper/random.bin
seq 1 20000 > tree/"caf$(printf '\xc3\xa9')"/numbers.txt

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir ascii && cp -r tree/a.txt tree/sub ascii/
wine "$rwzip" add made.zip -C ascii '*' || fail "rwzip.exe add"
unzip -tq made.zip || fail "unzip -t of rwzip.exe's archive"
mkdir by-unzip by-bsdtar
unzip -q made.zip -d by-unzip || fail "unzip"
diff -r ascii by-unzip || fail "unzip extracted other bytes"
bsdtar -xf made.zip -C by-bsdtar || fail "bsdtar"
diff -r ascii by-bsdtar || fail "bsdtar extracted other bytes"

(cd tree && zip -qr ../by-zip.zip .)
(cd tree && bsdtar --format zip -cf ../by-bsdtar.zip .)
for archive in by-zip.zip by-bsdtar.zip; do
    wine "$rwzip" extract "$archive" -C "out-${archive%.zip}" || fail "rwzip.exe extract $archive"
    diff -r tree "out-${archive%.zip}" || fail "rwzip.exe extracted other bytes from $archive"
done

# Archive and folder names outside ASCII on the command line reach the files as written.
e=$(printf '\xc3\xa9')
cp by-zip.zip "r${e}sum${e}.zip"
wine "$rwzip" extract "r${e}sum${e}.zip" -C "d${e}j${e}" || fail "rwzip.exe with names outside ASCII"
diff -r tree "d${e}j${e}" || fail "rwzip.exe extracted other bytes into d${e}j${e}"
echo "rwzip.exe and the Linux tools agree"
