#!/usr/bin/env bash
# Times d88unpack against `cp -r` of the very tree it writes.
#
#   bench/run.sh [rounds]
#
# Builds the tool and the benchmark generator (Release, in build-bench or
# $BENCH_BUILD), writes a D88 file of 64 disks with 48 files each (3,072
# files, about 50 MB), then alternates timed runs of the tool (into a fresh
# folder each time) with timed runs of `cp -r` of the tree it wrote, rounds
# times (default 15, at least 7). It prints the median time of each, the
# median of the per-round ratios tool / cp -r, the peak resident memory of
# each (/usr/bin/time -v) and the system calls per file written
# (strace -c -f). With $BENCH_BEFORE set to another build of the tool, each
# round times that one too, and its median, ratio and peak memory stand
# beside. The work folder ($BENCH_WORK, by default bench-work in the build
# folder) is left behind for a look.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-15}
build=${BENCH_BUILD:-$root/build-bench}
work=${BENCH_WORK:-$build/bench-work}
if ! [[ $rounds =~ ^[0-9]+$ ]] || [ "$rounds" -lt 7 ]; then
  echo "usage: $0 [rounds]   (rounds: 7 or more, default 15)" >&2
  exit 2
fi

. "$root/bench/common.sh"
installMissing strace
buildTargets make_bench
tool=$build/d88unpack

echo "== writing the benchmark file"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$build/bench/make_bench" bench.d88

# The reference tree: the tool's output, which cp -r copies in every round.
mkdir ref
(cd ref && "$tool" ../bench.d88 >../listing.txt)
files=$(find ref -type f | wc -l)
bytes=$(find ref -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "   $(stat -c %s bench.d88) bytes in, $files files of $bytes bytes out"


# Wall-clock and CPU time (user + system) of one command, in seconds, from
# the shell's own timer, so that no extra process runs inside the timing.
TIMEFORMAT='%3R %3U %3S'
report() { awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$1"; }

runTool() {  # into a fresh folder, the listing into a file; $1: the tool (default $tool)
  rm -rf tool && mkdir tool && sync
  cd tool
  { time "${1:-$tool}" ../bench.d88 >../listing.txt 2>../errors.txt; } 2>../time.txt
  cd ..
  report time.txt
}

runCopy() {
  rm -rf copy && sync
  { time cp -r ref copy 2>errors.txt; } 2>time.txt
  report time.txt
}


# Both run on one and the same processor, one after the other: on a busy
# machine the two of a round then meet the same neighbours.
pinToOneProcessor

echo "== $rounds rounds, tool and cp -r alternating, $where"
toolTimes=()
copyTimes=()
ratios=()
cpuRatios=()
before=${BENCH_BEFORE:-}
beforeTimes=()
beforeRatios=()
for ((i = 1; i <= rounds; i++)); do
  # Take turns at going first, so that a drifting machine favours neither.
  if ((i % 2)); then
    read -r t tc < <(runTool)
    read -r c cc < <(runCopy)
  else
    read -r c cc < <(runCopy)
    read -r t tc < <(runTool)
  fi
  r=$(awk -v t="$t" -v c="$c" 'BEGIN {printf "%.3f\n", t / c}')
  rc=$(awk -v t="$tc" -v c="$cc" 'BEGIN {printf "%.3f\n", (c > 0 ? t / c : 0)}')
  toolTimes+=("$t")
  copyTimes+=("$c")
  ratios+=("$r")
  cpuRatios+=("$rc")
  printf '   round %2d: d88unpack %.3f s, cp -r %.3f s, ratio %s (CPU time %.3f s / %.3f s)\n' \
    "$i" "$t" "$c" "$r" "$tc" "$cc"
  if [ -n "$before" ]; then
    read -r b bc < <(runTool "$before")
    beforeTimes+=("$b")
    beforeRatios+=("$(awk -v t="$b" -v c="$c" 'BEGIN {printf "%.3f\n", t / c}')")
    printf '             before %.3f s, ratio %s\n' "$b" "${beforeRatios[-1]}"
  fi
done

# The tool wrote the same tree every time.
diff -r ref tool >/dev/null || { echo "the tool's tree differs from the reference" >&2; exit 1; }

peakKb() {  # peak resident memory of a command, in KiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
rm -rf tool copy && mkdir tool
toolKb=$(cd tool && peakKb "$tool" ../bench.d88)
copyKb=$(peakKb cp -r ref copy)
if [ -n "$before" ]; then
  rm -rf tool && mkdir tool
  beforeKb=$(cd tool && peakKb "$before" ../bench.d88)
fi

callsPerFile() {  # system calls of a command (children included) per file written
  strace -c -f -o strace.txt "$@" >/dev/null
  awk -v files="$files" '$NF == "total" {printf "%.2f\n", $4 / files}' strace.txt
}
rm -rf tool copy && mkdir tool
toolCalls=$(cd tool && callsPerFile "$tool" ../bench.d88)
copyCalls=$(callsPerFile cp -r ref copy)

toolMedian=$(printf '%s\n' "${toolTimes[@]}" | median)
copyMedian=$(printf '%s\n' "${copyTimes[@]}" | median)
ratio=$(printf '%s\n' "${ratios[@]}" | median)

echo
echo "== results: $files files, $rounds rounds"
printf '%-28s %12s %12s\n' "" "d88unpack" "cp -r"
printf '%-28s %12.3f %12.3f\n' "median time (s)" "$toolMedian" "$copyMedian"
printf '%-28s %12.2f %12.2f\n' "peak resident memory (MiB)" \
  "$(awk -v k="$toolKb" 'BEGIN {print k / 1024}')" "$(awk -v k="$copyKb" 'BEGIN {print k / 1024}')"
printf '%-28s %12s %12s\n' "system calls per file" "$toolCalls" "$copyCalls"
printf '%-28s %12s\n' "median ratio tool / cp -r" "$ratio"
printf '%-28s %12s\n' "  the same in CPU time" "$(printf '%s\n' "${cpuRatios[@]}" | median)"
if [ -n "$before" ]; then
  printf '%-28s %12.3f\n' "before: median time (s)" "$(printf '%s\n' "${beforeTimes[@]}" | median)"
  printf '%-28s %12s\n' "before: median ratio" "$(printf '%s\n' "${beforeRatios[@]}" | median)"
  printf '%-28s %12.2f\n' "before: peak memory (MiB)" "$(awk -v k="$beforeKb" 'BEGIN {print k / 1024}')"
fi
echo
awk -v r="$ratio" -v k="$toolKb" -v tc="$toolCalls" -v cc="$copyCalls" 'BEGIN {
  printf "goal: ratio <= 0.80 %s, peak memory <= 3 MiB %s, fewer system calls per file than cp -r %s\n",
    (r <= 0.80 ? "met" : "NOT met"), (k <= 3072 ? "met" : "NOT met"), (tc < cc ? "met" : "NOT met")
}'
