#!/usr/bin/env bash
# Builds d88unpack.exe with MinGW-w64 and runs the tests against it under
# Wine: the cross-built unit tests, then the native end-to-end cases with the
# Windows expectations (CR LF line ends, Windows name rules, the program name
# as Windows passes it).
#
#   bash tests/run_windows_suite.sh [native build folder] [Windows build folder]
#
# The folders default to build and build-win. The native build must exist
# (it holds the end-to-end runner); it is brought up to date here.
# Needs g++-mingw-w64-x86-64, wine and the ja_JP.UTF-8 locale.
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(realpath -m "${1:-build}")
win=$(realpath -m "${2:-build-win}")

if ! locale -a 2>/dev/null | grep -ix 'ja_JP.utf-\?8' >/dev/null; then
  echo "run_windows_suite: the locale ja_JP.UTF-8 is missing (generate it with locale-gen)" >&2
  exit 1
fi

echo "== Windows cross build ($win)"
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$win" -j"$(nproc)"
cmake --build "$native" -j"$(nproc)" --target e2e_tests

# Wine in a prefix of the build, under a Japanese locale so that the ANSI code
# page is 932 as on the users' machines. No Mono or Gecko: console programs
# need neither, and their installers would only slow the first start.
export WINEPREFIX="$win/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ja_JP.UTF-8

echo "== Wine prefix ($WINEPREFIX)"
# One server for the whole suite, so that each run of the tool starts in
# milliseconds; it is stopped again at the end. (A server already running
# for this prefix serves as well.)
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# A new prefix is set up on the first start, which takes some seconds.
wineboot -i >/dev/null 2>&1 || true

acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
  sed -n 's/.*REG_SZ *\([0-9]*\).*/\1/p')
if [ "$acp" != 932 ]; then
  echo "run_windows_suite: Wine's code page is '$acp', not 932" >&2
  exit 1
fi

echo "== unit tests under Wine"
wine "$win/tests/unit_tests.exe" --gtest_brief=1

echo "== end-to-end cases against d88unpack.exe under Wine"
exe="$win/d88unpack.exe"
D88UNPACK_COMMAND="wine $(printf %q "$exe")" \
D88UNPACK_LINE_END=crlf \
D88UNPACK_HOST=windows \
D88UNPACK_PROGRAM_NAME="$(wine winepath -w "$exe" 2>/dev/null | tr -d '\r\n')" \
  "$native/tests/e2e_tests" --gtest_brief=1
