#!/usr/bin/env bash
# Builds d88unpack.exe with MinGW-w64 and runs the tests against it under
# Wine: the cross-built unit tests, then the native end-to-end cases with the
# Windows expectations (CR LF line ends, Windows name rules, the program name
# as Windows passes it).
#
#   bash tests/run_windows_suite.sh [native build folder] [Windows build folder] [locales]
#
# The folders default to build and build-win. The native build must exist
# (it holds the end-to-end runner); it is brought up to date here.
#
# Everything runs once for each locale, each in a Wine prefix of its own:
# "ja", a Japanese Windows (ANSI code page 932), and "en", an English one
# (code page 1252). Names and outcomes must be the same in both; only the
# system's own texts differ. The third argument picks one ("ja" or "en");
# by default both run.
# Needs g++-mingw-w64-x86-64, wine, tmux and the ja_JP.UTF-8 locale.
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(realpath -m "${1:-build}")
win=$(realpath -m "${2:-build-win}")
locales=${3:-ja en}

if ! locale -a 2>/dev/null | grep -ix 'ja_JP.utf-\?8' >/dev/null; then
  echo "run_windows_suite: the locale ja_JP.UTF-8 is missing (generate it with locale-gen)" >&2
  exit 1
fi

echo "== Windows cross build ($win)"
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$win" -j"$(nproc)"
cmake --build "$native" -j"$(nproc)" --target e2e_tests make_bench

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exe="$win/d88unpack.exe"

# Runs the suite under Wine in the locale name (ja or en): LC_ALL=locale,
# whose ANSI code page must be acp.
run_in_locale() {
  local name=$1 locale=$2 acp=$3
  # No Mono or Gecko: console programs need neither, and their installers
  # would only slow the first start.
  export WINEPREFIX="$win/wineprefix-$name"
  export LC_ALL=$locale

  echo "== Wine prefix ($WINEPREFIX, $LC_ALL)"
  # One server for the whole run, so that each run of the tool starts in
  # milliseconds; it is stopped again at the end. (A server already running
  # for this prefix serves as well.)
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null || true
  # A new prefix is set up on the first start, which takes some seconds.
  wineboot -i >/dev/null 2>&1 || true

  local got
  got=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    sed -n 's/.*REG_SZ *\([0-9]*\).*/\1/p')
  if [ "$got" != "$acp" ]; then
    echo "run_windows_suite: Wine's code page under $LC_ALL is '$got', not $acp" >&2
    exit 1
  fi

  echo "== unit tests under Wine ($name, code page $acp)"
  wine "$win/tests/unit_tests.exe" --gtest_brief=1

  echo "== end-to-end cases against d88unpack.exe under Wine ($name, code page $acp)"
  D88UNPACK_COMMAND="wine $(printf %q "$exe")" \
  D88UNPACK_LINE_END=crlf \
  D88UNPACK_HOST=windows \
  D88UNPACK_WINDOWS_LOCALE=$name \
  D88UNPACK_PROGRAM_NAME="$(wine winepath -w "$exe" 2>/dev/null | tr -d '\r\n')" \
    "$native/tests/e2e_tests" --gtest_brief=1

  if [ "$name" = ja ]; then check_interrupted_runs; fi

  wineserver -k >/dev/null 2>&1 || true
}

# Ctrl-C part-way through a run (Wine turns SIGINT into it) leaves only
# whole files: each host file that exists has the size of a full run's, and
# no replacement file is left. The runs are interrupted at moments spread
# over the run, so most of them catch it in the middle of some file.
check_interrupted_runs() {
  echo "== runs interrupted by Ctrl-C under Wine"
  local work="$win/interrupted"
  rm -rf "$work" && mkdir -p "$work/full"
  "$native/bench/make_bench" "$work/bench.d88" >/dev/null
  (cd "$work/full" && wine "$exe" ../bench.d88 >/dev/null)
  (cd "$work/full" && find . -type f -printf '%p %s\n' | sort) >"$work/full.txt"
  local delay caught=0
  for delay in 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.2 1.3; do
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && exec wine "$exe" ../bench.d88 >/dev/null 2>&1) &
    local launcher=$! target=""
    sleep "$delay"
    target=$(pgrep -f "d88unpack.exe ../bench.d88" | head -1 || true)
    if [ -n "$target" ]; then kill -INT "$target" 2>/dev/null && caught=$((caught + 1)); fi
    wait "$launcher" || true
    while [ -n "$target" ] && [ -e "/proc/$target" ]; do sleep 0.05; done
    local left
    left=$(cd "$work/run" && find . -type f -printf '%p %s\n' | sort | comm -23 - "$work/full.txt")
    if [ -n "$left" ]; then
      echo "run_windows_suite: interrupted after ${delay}s, these files are not whole:" >&2
      echo "$left" >&2
      exit 1
    fi
  done
  echo "$caught of 10 runs interrupted, every file left whole"
}

trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
for name in $locales; do
  case $name in
    ja) run_in_locale ja ja_JP.UTF-8 932 ;;
    en) run_in_locale en C.UTF-8 1252 ;;
    *) echo "run_windows_suite: unknown locale '$name' (ja or en)" >&2; exit 1 ;;
  esac
done
