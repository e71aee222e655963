#!/usr/bin/env bash
# Times the tool's WebAssembly builds under Node against the native tool,
# on the benchmark file of bench/run.sh (64 disks, 3,072 files).
#
#   bench/wasm.sh [rounds]
#
# Builds the native tool, the benchmark generator and the WebAssembly
# builds (the target web: needs emscripten) in build-bench or $BENCH_BUILD,
# writes the benchmark file, then runs rounds times (default 11, at least
# 5), each run timed as a whole process (Node's start included) and each
# into a fresh folder, in an order that turns by one every round:
#   native      d88unpack bench.d88, and with -d
#   node        node d88unpack.js bench.d88, and with -d: the tool over
#               Node's file system, writing real files
#   page host   node bench/page_host_run.js d88core.js bench.d88, and with
#               -d: the page's core with the page's host, the file read in
#               place and the files kept in memory
#   node -e 0   Node's start alone
# It prints the median time of each and the median of the per-round ratios
# to the native run of the same kind, also with Node's start (that round's
# node -e 0) taken off, and checks that every build wrote the same files.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-11}
build=${BENCH_BUILD:-$root/build-bench}
work=${BENCH_WORK:-$build/wasm-work}
if ! [[ $rounds =~ ^[0-9]+$ ]] || [ "$rounds" -lt 5 ]; then
  echo "usage: $0 [rounds]   (rounds: 5 or more, default 11)" >&2
  exit 2
fi

. "$root/bench/common.sh"
installMissing
command -v node >/dev/null || { echo "bench/wasm.sh: node is not on PATH" >&2; exit 1; }
buildTargets make_bench
echo "== building the WebAssembly builds in $build/web"
cmake --build "$build" --target web >/dev/null
tool=$build/d88unpack
node=$(command -v node)
toolJs=$build/web/d88unpack.js
coreJs=$build/web/d88core.js
driver=$root/bench/page_host_run.js
havePage=1
[ -f "$coreJs" ] || { havePage=0; echo "   (no d88core.js: the page host runs are left out)"; }

echo "== writing the benchmark file"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$build/bench/make_bench" bench.d88 >/dev/null
echo "   $(stat -c %s bench.d88) bytes in; $($node --version), $(em++ --version 2>/dev/null | head -1 || echo 'em++')"

TIMEFORMAT='%3R'
# One timed run in a fresh folder "run", its streams into files beside it.
timed() {
  rm -rf run && mkdir run && sync
  cd run
  # The status is the tool's own (3 for -d here: files replace files of
  # the run); the files and listings are compared at the end.
  { time "$@" >../out.txt 2>../err.txt; } 2>../time.txt || true
  cd ..
  cat time.txt
}

kinds=(native native-d node node-d)
((havePage)) && kinds+=(page page-d)
kinds+=(start)
runKind() {
  case $1 in
    native) timed "$tool" ../bench.d88 ;;
    native-d) timed "$tool" ../bench.d88 -d ;;
    node) timed "$node" "$toolJs" ../bench.d88 ;;
    node-d) timed "$node" "$toolJs" ../bench.d88 -d ;;
    page) timed "$node" "$driver" "$coreJs" ../bench.d88 ;;
    page-d) timed "$node" "$driver" "$coreJs" ../bench.d88 -d ;;
    start) timed "$node" -e 0 ;;
  esac
}

pinToOneProcessor
echo "== $rounds rounds, ${#kinds[@]} kinds of run, the order turning each round, $where"
declare -A times
for ((i = 0; i < rounds; i++)); do
  declare -A this=()
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    kind=${kinds[(i + k) % ${#kinds[@]}]}
    this[$kind]=$(runKind "$kind")
    times[$kind]+="${this[$kind]} "
  done
  line="   round $((i + 1)):"
  for kind in "${kinds[@]}"; do line+=" $kind ${this[$kind]}"; done
  echo "$line"
  for kind in node node-d page page-d; do
    [ -n "${this[$kind]:-}" ] || continue
    base=native
    [[ $kind == *-d ]] && base=native-d
    times[$kind/ratio]+="$(awk -v t="${this[$kind]}" -v n="${this[$base]}" 'BEGIN {printf "%.3f", t / n}') "
    times[$kind/bare]+="$(awk -v t="${this[$kind]}" -v s="${this[start]}" -v n="${this[$base]}" \
      'BEGIN {printf "%.3f", (t - s) / n}') "
  done
done

med() { tr ' ' '\n' | grep . | median; }
echo "== medians (ratios: median of the per-round ratios to the native run of the same kind)"
printf '   %-44s %8s %10s %22s\n' "" "time" "ratio" "ratio without start"
for kind in "${kinds[@]}"; do
  case $kind in
    native) label="native d88unpack" ;;
    native-d) label="native d88unpack -d" ;;
    node) label="node d88unpack.js (real files)" ;;
    node-d) label="node d88unpack.js -d (real files)" ;;
    page) label="node page_host_run.js d88core.js" ;;
    page-d) label="node page_host_run.js d88core.js -d" ;;
    start) label="node -e 0 (Node's start)" ;;
  esac
  t=$(med <<<"${times[$kind]}")
  if [ -n "${times[$kind/ratio]:-}" ]; then
    printf '   %-44s %7.3fs %10.2f %22.2f\n' "$label" "$t" "$(med <<<"${times[$kind/ratio]}")" \
      "$(med <<<"${times[$kind/bare]}")"
  else
    printf '   %-44s %7.3fs\n' "$label" "$t"
  fi
done

echo "== the same files from every build"
same() {  # kind, then the command's words
  local kind=$1
  shift
  rm -rf "ref-$kind" && mkdir "ref-$kind"
  (cd "ref-$kind" && "$@" >../out-$kind.txt 2>../err-$kind.txt) || true
}
same native "$tool" ../bench.d88
same native-d "$tool" ../bench.d88 -d
same node "$node" "$toolJs" ../bench.d88
same node-d "$node" "$toolJs" ../bench.d88 -d
diff -r ref-native ref-node >/dev/null && cmp -s out-native.txt out-node.txt && cmp -s err-native.txt err-node.txt ||
  { echo "node d88unpack.js wrote other files or another listing" >&2; exit 1; }
diff -r ref-native-d ref-node-d >/dev/null && cmp -s out-native-d.txt out-node-d.txt &&
  cmp -s err-native-d.txt err-node-d.txt ||
  { echo "node d88unpack.js -d wrote other files or another listing" >&2; exit 1; }
checked="node d88unpack.js"
if ((havePage)); then
  for kind in "" -d; do
    rm -rf "page$kind" && mkdir "page$kind"
    (cd "page$kind" && PAGE_HOST_OUT="$PWD/files" "$node" "$driver" "$coreJs" ../bench.d88 $kind >/dev/null) || true
    diff -r "ref-native$kind" "page$kind/files" >/dev/null && cmp -s "out-native$kind.txt" "page$kind/page-stdout" &&
      cmp -s "err-native$kind.txt" "page$kind/page-stderr" ||
      { echo "the page's core${kind:+ with $kind} kept other files or gave another listing" >&2; exit 1; }
  done
  checked+=" and the page's core"
fi
echo "   $checked: the same files, listing and messages as the native tool, numbered and with -d"
