#!/usr/bin/env bash
# Renew_Warden.exe under Wine as the instance that installs for all users: a release the
# user's folder holds, signed by minisign, is checked again and installed; an archive swapped
# in the user's folder installs nothing; a command line naming anything else is refused.
# Usage: install_for_all_users.sh RENEW_WARDEN_EXE
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
crlf() { printf '%s\r\n' "$@"; }

minisign -G -W -p k.pub -s k.sec > /dev/null
mkdir -p install/bin install/docs user/.renew-warden-staging release/bin release/docs
cp "$exe" install/Renew_Warden.exe
printf 'old app' > install/bin/app.exe
printf 'old readme' > install/docs/readme.txt
crlf '[RenewWarden]' 'version=1.0' > install/app.cfg
crlf '[application]' 'name=Demo' 'main_program=bin/app.exe' 'filename_config=app.cfg' \
    'param_appli_version=version' 'start_watch=0' '[server]' \
    "release_public_key=$(sed -n 2p k.pub)" > install/Renew_Warden.ini

# The user's folder as the user's instance leaves it: the signed list and the staged release.
stage() {
    printf '%s' "$1" > release/bin/app.exe
    printf 'new readme' > release/docs/readme.txt
    rm -f user/.renew-warden-staging/release.zip
    (cd release && zip -q -r ../user/.renew-warden-staging/release.zip .)
    minisign -S -s k.sec -m user/.renew-warden-staging/release.zip \
        -t "$(printf 'timestamp:1\tfile:release.zip\tapp:Demo\tversion:1.1\thashed')" > /dev/null
}
stage 'new app'
zip=user/.renew-warden-staging/release.zip
crlf '[release]' 'download_server_adr1=http://127.0.0.1:9/dl' 'filedir=/rel' \
    'filename1=release.zip' "filesize1=$(stat -c %s "$zip")" \
    "filehash1=$(sha256sum "$zip" | cut -d' ' -f1)" > user/actionlist.ini
minisign -S -s k.sec -m user/actionlist.ini \
    -t "$(printf 'timestamp:1\tapp:Demo\tversion:1.1\tactionlist')" > /dev/null
cp "$zip" good.zip
cp "$zip.minisig" good.zip.minisig
from="Z:$work/user/"
install() {
    local status=0
    timeout 120 wine install/Renew_Warden.exe "$@" > out.txt 2>&1 || status=$?
    echo "$status"
}

# Another archive the same publisher signed: not the one the signed list names.
stage 'swapped app'
[ "$(install --install-release 1.1 --from "$from")" = 1 ] || fail "a swapped archive: $(cat out.txt)"
grep -q 'Download release .*: Failed' out.txt || fail "no failed download line: $(cat out.txt)"
[ "$(cat install/bin/app.exe)" = 'old app' ] || fail "a swapped archive was installed"

[ "$(install --install-release 1.1 --staging 'C:/elsewhere/')" = 2 ] || fail "--staging accepted"
[ "$(install --install-release 1.1 --from "Z:$work/install/")" = 2 ] ||
    fail "a folder inside the installation accepted"

cp good.zip "$zip"
cp good.zip.minisig "$zip.minisig"
[ "$(install --install-release 1.1 --from "$from")" = 0 ] || fail "not installed: $(cat out.txt)"
grep -q 'Install release .*: Done successfuly' out.txt || fail "no success line: $(cat out.txt)"
[ "$(cat install/bin/app.exe)" = 'new app' ] || fail "bin/app.exe is not the new one"
grep -q 'version=1.1' install/app.cfg || fail "the version was not written"
grep -q 'Install release' install/.renew-warden-progress || fail "no progress file"
[ ! -e install/.renew-warden-staging ] || fail "the staging folder stayed"
echo "ok"
