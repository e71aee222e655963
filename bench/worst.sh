#!/usr/bin/env bash
# Times d88unpack on the slowest inputs known (bench/worst_case.cpp) and on
# a dense file of records against `cp -r` of the very tree it writes, and
# against reading the input once.
#
#   bench/worst.sh [rounds]
#
# Builds the tool and the generator (Release, in build-bench or
# $BENCH_BUILD), writes the four inputs (the large one is a sparse file of
# 2 GiB with about 257 MiB on disk, the dense one 171 MB, the one whose
# files hold only their first cluster 2 MiB), then for each
# alternates timed runs of the tool (into a fresh folder each time), of
# `cp -r` of the tree it wrote and of `cat` of the input to /dev/null,
# rounds times (default 5, at least 3). It prints the medians, the median
# of the per-round ratios tool / cp -r and tool / (cat + cp -r), and the
# tool's peak resident memory (/usr/bin/time -v). The work folder
# ($BENCH_WORK, by default worst-work in the build folder) is left behind
# for a look.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
build=${BENCH_BUILD:-$root/build-bench}
work=${BENCH_WORK:-$build/worst-work}
if ! [[ $rounds =~ ^[0-9]+$ ]] || [ "$rounds" -lt 3 ]; then
  echo "usage: $0 [rounds]   (rounds: 3 or more, default 5)" >&2
  exit 2
fi

. "$root/bench/common.sh"
installMissing
buildTargets worst_case
tool=$build/d88unpack

rm -rf "$work"
mkdir -p "$work"
cd "$work"

TIMEFORMAT='%3R'
seconds() { { time "$@" >/dev/null 2>&1 || true; } 2>&1; }
peakKb() { { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } | awk -F': ' '/Maximum resident set size/ {print $2}'; }

pinToOneProcessor
echo "== tool, cp -r and cat alternating, $where"

summary=()
for size in small large dense firsts; do
  echo "== worst case $size"
  "$build/bench/worst_case" "$size" "$size.d88"
  echo "   $(stat -c %s "$size.d88") bytes, $(du -k "$size.d88" | cut -f1) KiB on disk"
  rm -rf ref && mkdir ref
  (cd ref && "$tool" "../$size.d88" >../listing.txt 2>../messages.txt || true)
  echo "   writes $(find ref -type f | wc -l) files and $(find ref -mindepth 1 -type d | wc -l) folders," \
    "$(find ref -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}') bytes;" \
    "$(wc -l <messages.txt) messages"
  times=() copies=() reads=() ratios=() readRatios=()
  for ((i = 1; i <= rounds; i++)); do
    rm -rf tool copy && mkdir tool && sync
    if ((i % 2)); then
      t=$(cd tool && seconds "$tool" "../$size.d88")
      c=$(seconds cp -r ref copy)
    else
      c=$(seconds cp -r ref copy)
      t=$(cd tool && seconds "$tool" "../$size.d88")
    fi
    r=$(seconds cat "$size.d88")
    times+=("$t") copies+=("$c") reads+=("$r")
    ratios+=("$(awk -v t="$t" -v c="$c" 'BEGIN {printf "%.1f", t / c}')")
    readRatios+=("$(awk -v t="$t" -v c="$c" -v r="$r" 'BEGIN {printf "%.2f", t / (c + r)}')")
    printf '   round %d: d88unpack %.3f s, cp -r %.3f s, cat %.3f s, ratios %s and %s\n' \
      "$i" "$t" "$c" "$r" "${ratios[-1]}" "${readRatios[-1]}"
  done
  diff -r ref tool >/dev/null || { echo "the tool's tree differs from the reference" >&2; exit 1; }
  rm -rf tool && mkdir tool
  kb=$(cd tool && peakKb "$tool" "../$size.d88")
  summary+=("$(printf '%-6s %9.3f %9.3f %9.3f %12s %14s %9.2f' "$size" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${copies[@]}" | median)" \
    "$(printf '%s\n' "${reads[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${readRatios[@]}" | median)" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')")")
done

echo
echo "== results, $rounds rounds (medians, seconds)"
printf '%-6s %9s %9s %9s %12s %14s %9s\n' "" "d88unpack" "cp -r" "cat" "tool / cp" "tool / (cat" "peak RSS"
printf '%-6s %9s %9s %9s %12s %14s %9s\n' "" "" "" "" "" "+ cp -r)" "(MiB)"
printf '%s\n' "${summary[@]}"
