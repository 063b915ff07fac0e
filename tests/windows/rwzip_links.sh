#!/usr/bin/env bash
# rwzip.exe under Wine never writes through a link in the target folder: Wine shows a Linux
# link as a reparse point; extraction refuses to enter a linked folder and replaces a linked
# file by the item, as on Linux.
# Usage: rwzip_links.sh RWZIP_EXE
set -euo pipefail
rwzip=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p tree/inner outside target
printf 'payload\n' > tree/inner/file.txt
printf 'kept\n' > tree/top.txt
(cd tree && zip -qr ../release.zip .)
ln -s "$work/outside" target/inner
printf 'victim\n' > outside/victim.txt
ln -s "$work/outside/victim.txt" target/top.txt

status=0
wine "$rwzip" extract release.zip -C target 2>err.txt || status=$?
if [ -e outside/file.txt ]; then echo "FAIL: written through the link" >&2; exit 1; fi
[ "$status" -ne 0 ] || { echo "FAIL: the refused item was not reported" >&2; exit 1; }
grep -q "file.txt" err.txt || { echo "FAIL: the report does not name the item" >&2; cat err.txt; exit 1; }
[ "$(cat outside/victim.txt)" = "victim" ] || { echo "FAIL: a linked file was written" >&2; exit 1; }
[ ! -L target/top.txt ] && [ "$(cat target/top.txt)" = "kept" ] ||
    { echo "FAIL: the item did not replace the link" >&2; exit 1; }
echo "rwzip.exe refused to write through the link"
