#!/usr/bin/env bash
# Checks the Windows zip: it holds d88unpack.exe, README.md and LICENSE in
# one top folder, with the README's pages and the JSON schema in doc/, and
# the program needs no MinGW runtime beside it. Where Wine is installed, the
# program from the zip also unpacks the sample.
#
#   tests/install/check_zip.sh d88unpack-VERSION-win64.zip sample/sample.d88
set -euo pipefail
zip=$(realpath "$1")
sample=$(realpath "$2")
top=$(basename "$zip" .zip)

fail() { echo "check_zip: $*" >&2; exit 1; }

want="$top/LICENSE
$top/README.md
$top/d88unpack.exe
$top/doc/d88unpack-json.schema.json
$top/doc/speed.md
$top/doc/testing.md
$top/doc/worst-cases.md"
got=$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "zip holds
$got
expected
$want"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
exe="$work/$top/d88unpack.exe"
cmp -s "$work/$top/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "LICENSE differs from the source tree's"

[ "$(head -c 2 "$exe")" = MZ ] || fail "d88unpack.exe is not a Windows program"
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  if echo "$dlls" | grep -qiE 'libstdc|libgcc|libwinpthread'; then
    fail "d88unpack.exe needs MinGW libraries: $dlls"
  fi
fi

if command -v wine >/dev/null; then
  mkdir "$work/run"
  (cd "$work/run" && WINEDEBUG=-all timeout 120 wine "$exe" "$(winepath -w "$sample" 2>/dev/null)" \
     >"$work/listing" 2>/dev/null) || fail "d88unpack.exe failed on the sample under Wine"
  files=$(cd "$work/run" && find . -type f | wc -l)
  [ "$files" -eq 6 ] || fail "d88unpack.exe unpacked $files files of the sample, expected 6"
fi
echo "-- $zip: zip checked"
