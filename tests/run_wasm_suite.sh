#!/usr/bin/env bash
# Runs the native end-to-end cases against the tool built with emscripten
# (d88unpack.js, the command-line tool over Node's file system): the same
# standard output, standard error, exit status and files, byte for byte,
# but for the texts of the system's errors, which are musl's there
# (D88UNPACK_HOST=wasm compares a message up to the system's reason).
#
#   bash tests/run_wasm_suite.sh [native build folder] [web build folder]
#
# Then the page's core (d88core.js, where it is built) runs under Node with
# the page's host (bench/page_host_run.js: the file read in place, the
# files kept in memory) on the sample, and must keep the same files and
# give the same standard output, standard error and status as the native
# tool with the same arguments.
#
# The folders default to build and build/web; both must be built (the
# native one holds the end-to-end runner; `cmake --build build --target web`
# builds the other). Exits 77 when d88unpack.js or node is missing, unless
# D88UNPACK_WEB_REQUIRED=1, when that fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(realpath -m "${1:-build}")
web=$(realpath -m "${2:-$native/web}")
tool="$web/d88unpack.js"
runner="$native/tests/e2e_tests"

missing() {
  if [ "${D88UNPACK_WEB_REQUIRED:-}" = 1 ]; then
    echo "run_wasm_suite: $1" >&2
    exit 1
  fi
  echo "run_wasm_suite: skipped: $1"
  exit 77
}
node=$(command -v node || true)
[ -n "$node" ] || missing "no node on PATH to run $tool"
[ -f "$tool" ] || missing "$tool is not built (cmake --build $native --target web)"
[ -x "$runner" ] || { echo "run_wasm_suite: $runner is not built" >&2; exit 1; }

# The cases left out, by group, each with its reason. Every other case of
# the native suite must give the same under Node. (Cases with host faults,
# and so every case that ends by a signal, are skipped by the runner
# itself under D88UNPACK_HOST=wasm: the faults are injected into the
# native build only. The pipe's and SIGKILL's process tests are not run.)
excluded=(
  # Terminals: the cases start one of their own, and the tool runs under
  # Node, whose terminal is not the POSIX host's.
  '*Terminal*'
  # Names, arguments and variables that are not UTF-8: Node takes them as
  # UTF-8 text, so Shift_JIS bytes and stray bytes cannot reach the tool
  # or the file system as they are. (With --utf8 names are UTF-8: those
  # cases run.)
  '*ShiftJis*' 'CharacterOfTwoCodesIsTwoFilesHere' 'JapaneseD88Path' 'HangulD88Path' 'JsonJapaneseNames'
  'OutputFolderOutsideAnsiCodePage' 'StartFolderOutsideAnsiCodePage' 'PickImageZero' 'PickImageRepeated'
  'PickImageWithSwitchD' 'PickNameInUtf8*' 'PickNameByteRange' 'PickListNameByteRange' 'PickNameNoneOf'
  'PickNameStarAlone' 'D88PathRedirected' 'IgnoredArgumentRedirected' 'MissingD88PathRedirected'
  'OutputPathRedirected' 'PatternRedirected' 'TemporaryFolderRedirected' 'NamesRedirected'
  'UnknownOptionAndProgramNameRedirected'
  # Closed standard streams: Node opens /dev/null in place of a closed one
  # before the tool starts, so the tool's writes do not fail.
  'ListingToClosedOutput*'
  # Permissions: Node cannot open a folder that may be entered but not
  # read, which the start folder is opened by (there is no O_PATH).
  'StartFolderThatCannotBeRead'
)
filter="-"
for pattern in "${excluded[@]}"; do filter+="Cases/EndToEnd.OutputAndTree/$pattern:"; done
filter=${filter%:}

# The command under test: node with the script, as the user would type it.
wrapper="$web/d88unpack-under-node"
printf '#!/bin/sh\nexec %q %q "$@"\n' "$node" "$tool" >"$wrapper"
chmod +x "$wrapper"

echo "== end-to-end cases against $tool under $($node --version)"
D88UNPACK_COMMAND="$wrapper" \
D88UNPACK_HOST=wasm \
D88UNPACK_PROGRAM_NAME="$tool" \
  "$runner" --gtest_brief=1 --gtest_filter="$filter"

core="$web/d88core.js"
if [ ! -f "$core" ]; then
  echo "== the page's core: $core is not built, left out"
  exit 0
fi
echo "== the page's core under Node with the page's host, on the sample"
work="$web/page-core-check"
sample="$PWD/sample/sample.d88"
failed=0
driver="$PWD/bench/page_host_run.js"
for args in "" "-d" "--utf8" "--list --utf8" "--json --utf8" "--json --list --utf8" "--json -d"; do
  rm -rf "$work" && mkdir -p "$work/native" "$work/page"
  native_status=0
  page_status=0
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$work/native" && exec "$native/d88unpack" "$sample" $args >../native.out 2>../native.err) || native_status=$?
  # shellcheck disable=SC2086
  (cd "$work/page" && PAGE_HOST_OUT="$work/page-files" exec "$node" "$driver" "$core" "$sample" $args >/dev/null) ||
    page_status=$?
  mkdir -p "$work/page-files"
  if diff -r "$work/native" "$work/page-files" >/dev/null && cmp -s "$work/native.out" "$work/page-stdout" &&
     cmp -s "$work/native.err" "$work/page-stderr" && [ "$native_status" = "$page_status" ]; then
    echo "   same: d88unpack sample.d88 $args (status $native_status)"
  else
    echo "   DIFFERENT: d88unpack sample.d88 $args, status $native_status and $page_status (see $work)" >&2
    failed=1
    break
  fi
done
exit $failed
