#!/usr/bin/env bash
# Times d88unpack on the slowest inputs known (bench/worst_case.cpp) against
# `cp -r` of the very tree it writes, and against reading the input once.
#
#   bench/worst.sh [rounds]
#
# Builds the tool and the generator (Release, in build-bench or
# $BENCH_BUILD), writes the inputs (small, large, dense, firsts, farchain,
# scattered, dotdot and uniform; $WORST_MODES picks some of them; the large
# ones are sparse files of 2 to 4.3 GB with up to 1 GiB on disk), then for
# each alternates timed runs of the tool (into a fresh folder each time), of
# `cp -r` of the tree it wrote and of `cat` of the input to /dev/null,
# rounds times (default 5, at least 3). It prints the medians, the median
# of the per-round ratios tool / cp -r and tool / (cat + cp -r), and the
# tool's peak resident memory (/usr/bin/time -v). With $BENCH_BEFORE set to
# another build of the tool, each round times that one too, and its median
# and ratio stand beside. The work folder ($BENCH_WORK, by default
# worst-work in the build folder) is left behind for a look.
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
before=${BENCH_BEFORE:-}
for size in ${WORST_MODES:-small large dense firsts farchain scattered dotdot uniform}; do
  echo "== worst case $size"
  "$build/bench/worst_case" "$size" "$size.d88"
  echo "   $(stat -c %s "$size.d88") bytes, $(du -k "$size.d88" | cut -f1) KiB on disk"
  rm -rf ref && mkdir ref
  (cd ref && "$tool" "../$size.d88" >../listing.txt 2>../messages.txt || true)
  echo "   writes $(find ref -type f | wc -l) files and $(find ref -mindepth 1 -type d | wc -l) folders," \
    "$(find ref -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}') bytes;" \
    "$(wc -l <messages.txt) messages"
  times=() copies=() reads=() ratios=() readRatios=() befores=() beforeRatios=()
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
    extra=""
    if [ -n "$before" ]; then
      rm -rf tool && mkdir tool
      b=$(cd tool && seconds "$before" "../$size.d88")
      befores+=("$b")
      beforeRatios+=("$(awk -v t="$b" -v c="$c" -v r="$r" 'BEGIN {printf "%.2f", t / (c + r)}')")
      extra=$(printf ', before %.3f s (%s)' "$b" "${beforeRatios[-1]}")
    fi
    printf '   round %d: d88unpack %.3f s, cp -r %.3f s, cat %.3f s, ratios %s and %s%s\n' \
      "$i" "$t" "$c" "$r" "${ratios[-1]}" "${readRatios[-1]}" "$extra"
  done
  diff -r ref tool >/dev/null || { echo "the tool's tree differs from the reference" >&2; exit 1; }
  rm -rf tool && mkdir tool
  kb=$(cd tool && peakKb "$tool" "../$size.d88")
  line=$(printf '%-9s %9.3f %9.3f %9.3f %12s %14s %9.2f' "$size" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${copies[@]}" | median)" \
    "$(printf '%s\n' "${reads[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${readRatios[@]}" | median)" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')")
  if [ -n "$before" ]; then
    line+=$(printf ' %9.3f %14s' "$(printf '%s\n' "${befores[@]}" | median)" \
      "$(printf '%s\n' "${beforeRatios[@]}" | median)")
  fi
  summary+=("$line")
done

echo
echo "== results, $rounds rounds (medians, seconds)"
printf '%-9s %9s %9s %9s %12s %14s %9s' "" "d88unpack" "cp -r" "cat" "tool / cp" "tool / (cat" "peak RSS"
[ -z "$before" ] || printf ' %9s %14s' "before" "before / (cat"
printf '\n%-9s %9s %9s %9s %12s %14s %9s' "" "" "" "" "" "+ cp -r)" "(MiB)"
[ -z "$before" ] || printf ' %9s %14s' "" "+ cp -r)"
printf '\n'
printf '%s\n' "${summary[@]}"
