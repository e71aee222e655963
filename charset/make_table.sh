#!/usr/bin/env bash
# Generates charset/shift_jis_table.inc, the decoder's table of code page
# 932, from Windows' own strict conversion: dump_cp932.cpp is cross-built
# with MinGW-w64 and run under Wine (on Windows it runs as it is). Run it
# once when the table is to be made anew; the table is committed, so that
# every build decodes alike without Wine.
#
#   bash charset/make_table.sh
#
# Needs g++-mingw-w64-x86-64 and wine.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/dump_cp932.exe" dump_cp932.cpp
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$work/wineprefix"
wine "$work/dump_cp932.exe" | tr -d '\r' >"$work/table.inc"
wineserver -k >/dev/null 2>&1 || true
mv "$work/table.inc" shift_jis_table.inc
echo "wrote charset/shift_jis_table.inc"
