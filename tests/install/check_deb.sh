#!/usr/bin/env bash
# Checks a built Debian package: lintian finds no error, the package holds
# exactly the tool, its manual page and its documentation, and the tool it
# installs unpacks the sample.
#
#   tests/install/check_deb.sh d88unpack_VERSION_ARCH.deb sample/sample.d88
set -euo pipefail
deb=$(realpath "$1")
sample=$(realpath "$2")

echo "-- lintian $deb"
# Informational tags are printed for the log; only errors fail.
lintian --fail-on error --display-info "$deb"

fail() { echo "check_deb: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section is not utils"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no library dependencies computed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

want='./usr/bin/d88unpack
./usr/share/doc/d88unpack/changelog.gz
./usr/share/doc/d88unpack/copyright
./usr/share/man/man1/d88unpack.1.gz'
got=$(cd "$work/root" && find . -type f | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "package holds
$got
expected
$want"

mkdir "$work/run"
(cd "$work/run" && "$work/root/usr/bin/d88unpack" "$sample" >"$work/listing" 2>"$work/errors") ||
  fail "the packaged tool failed on the sample"
[ ! -s "$work/errors" ] || fail "the packaged tool wrote to standard error: $(cat "$work/errors")"
grep -qx '\[.*\] -> 001' "$work/listing" || fail "no second disk in the listing: $(cat "$work/listing")"
files=$(cd "$work/run" && find . -type f | wc -l)
[ "$files" -eq 6 ] || fail "the packaged tool unpacked $files files of the sample, expected 6"
echo "-- $deb: package checked"
