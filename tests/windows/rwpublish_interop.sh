#!/usr/bin/env bash
# rw-publish.exe under Wine against minisign and the Linux rw-publish, which share its key and
# signature files: keys made with and without a password (typed through standard input), sites
# packed, extended and verified by the .exe, their signatures checked by minisign, a damaged
# archive refused, serve refused. With the Linux rw-publish at hand, each also verifies and
# extends the other's sites with the other's keys; without it, that part is skipped (exit 77).
# Usage: rwpublish_interop.sh RW_PUBLISH_EXE LINUX_RW_PUBLISH
set -euo pipefail
exe=$1
linux=$2
unset RW_PUBLISH_PASSWORD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { wine "$exe" "$@"; }
# The output of a command that must fail, with its status checked.
refused() {
    local output status=0
    output=$("$@" 2>&1) || status=$?
    [ "$status" -ne 0 ] || fail "$* succeeded"
    printf '%s\n' "$output"
}
key_line() { sed -n 2p "$1"; }
archive_of() { echo "$1/sample-app/releases/$2/sample-app-$2.zip"; }

# A release with a nested folder and incompressible bytes, and its notes. The release and the
# site lie in folders named outside ASCII, which the .exe takes from its wide command line.
release="Café release"
site=sité
mkdir -p "$release/bin" "$release/data"
printf 'echo 1\n' > "$release/bin/start.cmd"
head -c 200000 /dev/urandom > "$release/data/blob.bin"
printf 'What is new\n' > notes.txt
pack() {  # PROGRAM KEY VERSION SITE
    "$1" pack --app "Sample App" --version "$3" --date 15/12/2026 --notes notes.txt --key "$2" \
        --download-server http://127.0.0.1:9 "$release" -o "$4"
}

# Keys: one without a password; one whose password comes as lines of standard input.
printed=$(win keygen -o plain --no-password </dev/null | tr -d '\r') || fail "keygen --no-password"
[ "$printed" = "$(key_line plain.pub)" ] || fail "keygen printed another key than plain.pub holds"
printf 'pass word\npass word\n' | win keygen -o locked >/dev/null || fail "keygen with a password"
refused sh -c "printf 'one\ntwo\n' | wine '$exe' keygen -o differ" | grep -q "passwords differ" ||
    fail "keygen took two different passwords"
refused win keygen -o none </dev/null | grep -q "no password was typed" ||
    fail "keygen went on without a password"
# The secret keys' access list lets their owner alone in, which Wine shows as no bits for
# others; the public key stays readable by all.
for key in plain.key locked.key; do
    [ "$(stat -c %A "$key" | cut -c8-10)" = "---" ] || fail "others may read $key"
done
[ "$(stat -c %A plain.pub | cut -c8)" = "r" ] || fail "others may not read plain.pub"

# The .exe packs, then packs a newer release into the same site (moves over its files, a
# delta from the first), and verifies both; minisign accepts what it signed.
pack win plain.key 1.0 "$site" >/dev/null || fail "pack 1.0"
pack win plain.key 1.1 "$site" >/dev/null || fail "pack 1.1 into the same site"
ls "$site"/sample-app/releases/1.1/from-1.0*.zip >/dev/null || fail "no delta from 1.0 to 1.1"
win verify "$site/sample-app" --key plain.pub >/dev/null || fail "verify of the .exe's own site"
printf 'pass word\n' | pack win locked.key 1.0 locked-site >/dev/null ||
    fail "pack with the password through standard input"
minisign -Vq -p plain.pub -m "$(archive_of "$site" 1.1)" ||
    fail "minisign refused the .exe's archive"
minisign -Vq -p plain.pub -m "$site/sample-app/request3.ini" \
    -x "$site/sample-app/request3.ini.minisig" ||
    fail "minisign refused the .exe's action list"
minisign -Vq -p locked.pub -m "$(archive_of locked-site 1.0)" ||
    fail "minisign refused what the password-protected key signed"
mkdir unpacked && unzip -q "$(archive_of "$site" 1.1)" -d unpacked && diff -r "$release" unpacked ||
    fail "the .exe's archive holds other bytes than the release"

# A damaged archive fails verify; serve says it is not there on Windows.
cp -r "$site" damaged
printf 'X' | dd of="$(archive_of damaged 1.1)" bs=1 seek=5000 conv=notrunc status=none
refused win verify damaged/sample-app --key plain.pub | grep -q "sample-app-1.1.zip" ||
    fail "verify passed a damaged archive"
refused win serve "$site" | grep -q "not available on Windows" || fail "serve did not refuse"

if [ ! -x "$linux" ]; then
    echo "no Linux rw-publish at $linux (build the Linux tree first): its checks are skipped"
    exit 77
fi
# Each verifies the other's sites, packs into them with the other's keys (the encrypted one
# opened with the password the .exe took), and the other verifies the result.
"$linux" verify "$site/sample-app" --key plain.pub >/dev/null ||
    fail "Linux verify of the .exe's site"
"$linux" keygen -o linux-key --no-password >/dev/null </dev/null || fail "Linux keygen"
pack "$linux" linux-key.key 2.0 linux-site >/dev/null </dev/null || fail "Linux pack"
win verify linux-site/sample-app --key linux-key.pub >/dev/null || fail ".exe verify of a Linux site"
pack win linux-key.key 2.1 linux-site >/dev/null || fail ".exe pack with a Linux key"
"$linux" verify linux-site/sample-app --key "$(key_line linux-key.pub)" >/dev/null ||
    fail "Linux verify after the .exe packed into its site"
export RW_PUBLISH_PASSWORD='pass word'
pack "$linux" locked.key 1.1 locked-site >/dev/null </dev/null ||
    fail "Linux pack with the .exe's encrypted key"
unset RW_PUBLISH_PASSWORD
win verify locked-site/sample-app --key locked.pub >/dev/null ||
    fail ".exe verify after Linux packed into its site"
echo "rw-publish.exe, minisign and the Linux rw-publish agree"
