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
# (strace -c -f). The work folder ($BENCH_WORK, by default bench-work in the
# build folder) is left behind for a look.
#
# In the same rounds it times a --list run and a --json --list run of the
# same file (each the mean of ten runs, since one takes about 15 ms), and
# reports the median of their per-round ratios (the goal: --json costs at
# most 1.2 times what the listing costs).
#
# BENCH_BEFORE=PATH times another build of the tool (an earlier version, say)
# in the same rounds, right after this one, and reports it side by side.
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

runTool() {  # into a fresh folder, the listing into a file
  rm -rf tool && mkdir tool && sync
  cd tool
  { time "$tool" ../bench.d88 >../listing.txt 2>../errors.txt; } 2>../time.txt
  cd ..
  report time.txt
}

before=${BENCH_BEFORE:-}
runBefore() {  # the other build, the same way
  rm -rf before && mkdir before && sync
  cd before
  { time "$before" ../bench.d88 >../listing-before.txt 2>../errors-before.txt; } 2>../time.txt
  cd ..
  report time.txt
}

# --list, with or without --json: nothing written but the listing. Ten runs,
# each a tenth of the time, each listing into a new file: truncating the
# last one would make ext4 write it out first (auto_da_alloc), which costs
# more than the run itself.
runList() {
  rm -rf lists && mkdir lists && sync
  { time for ((k = 0; k < 10; k++)); do "$tool" "$@" --list bench.d88 >lists/$k.txt 2>lists/errors.txt; done; } 2>time.txt
  awk '{printf "%.4f %.4f\n", $1 / 10, ($2 + $3) / 10}' time.txt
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
beforeTimes=()
beforeRatios=()
listTimes=()
jsonTimes=()
jsonRatios=()
for ((i = 1; i <= rounds; i++)); do
  # Take turns at going first, so that a drifting machine favours neither.
  if ((i % 2)); then
    read -r t tc < <(runTool)
    read -r c cc < <(runCopy)
  else
    read -r c cc < <(runCopy)
    read -r t tc < <(runTool)
  fi
  if [ -n "$before" ]; then
    read -r b bc < <(runBefore)
    beforeTimes+=("$b")
    beforeRatios+=("$(awk -v b="$b" -v c="$c" 'BEGIN {printf "%.3f\n", b / c}')")
    printf '   round %2d: before %.3f s, ratio %s\n' "$i" "$b" "${beforeRatios[-1]}"
  fi
  if ((i % 2)); then
    read -r l lc < <(runList)
    read -r j jc < <(runList --json)
  else
    read -r j jc < <(runList --json)
    read -r l lc < <(runList)
  fi
  listTimes+=("$l")
  jsonTimes+=("$j")
  jsonRatios+=("$(awk -v j="$j" -v l="$l" 'BEGIN {printf "%.3f\n", j / l}')")
  printf '   round %2d: --list %.4f s, --json --list %.4f s, ratio %s\n' "$i" "$l" "$j" "${jsonRatios[-1]}"
  r=$(awk -v t="$t" -v c="$c" 'BEGIN {printf "%.3f\n", t / c}')
  rc=$(awk -v t="$tc" -v c="$cc" 'BEGIN {printf "%.3f\n", (c > 0 ? t / c : 0)}')
  toolTimes+=("$t")
  copyTimes+=("$c")
  ratios+=("$r")
  cpuRatios+=("$rc")
  printf '   round %2d: d88unpack %.3f s, cp -r %.3f s, ratio %s (CPU time %.3f s / %.3f s)\n' \
    "$i" "$t" "$c" "$r" "$tc" "$cc"
done

# The tool wrote the same tree every time.
diff -r ref tool >/dev/null || { echo "the tool's tree differs from the reference" >&2; exit 1; }

peakKb() {  # peak resident memory of a command, in KiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
rm -rf tool copy && mkdir tool
toolKb=$(cd tool && peakKb "$tool" ../bench.d88)
copyKb=$(peakKb cp -r ref copy)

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
jsonRatio=$(printf '%s\n' "${jsonRatios[@]}" | median)
printf '%-28s %12.4f\n' "--list: median time (s)" "$(printf '%s\n' "${listTimes[@]}" | median)"
printf '%-28s %12.4f\n' "--json --list: median (s)" "$(printf '%s\n' "${jsonTimes[@]}" | median)"
printf '%-28s %12s\n' "median ratio json / list" "$jsonRatio"
if [ -n "$before" ]; then
  rm -rf before && mkdir before
  beforeKb=$(cd before && peakKb "$before" ../bench.d88)
  rm -rf before && mkdir before
  beforeCalls=$(cd before && callsPerFile "$before" ../bench.d88)
  printf '%-28s %12.3f\n' "before: median time (s)" "$(printf '%s\n' "${beforeTimes[@]}" | median)"
  printf '%-28s %12s\n' "before: median ratio" "$(printf '%s\n' "${beforeRatios[@]}" | median)"
  printf '%-28s %12.2f\n' "before: peak memory (MiB)" "$(awk -v k="$beforeKb" 'BEGIN {print k / 1024}')"
  printf '%-28s %12s\n' "before: system calls/file" "$beforeCalls"
fi
echo
awk -v r="$ratio" -v k="$toolKb" -v tc="$toolCalls" -v cc="$copyCalls" 'BEGIN {
  printf "goal: ratio <= 0.80 %s, peak memory <= 3 MiB %s, fewer system calls per file than cp -r %s\n",
    (r <= 0.80 ? "met" : "NOT met"), (k <= 3072 ? "met" : "NOT met"), (tc < cc ? "met" : "NOT met")
}'
awk -v j="$jsonRatio" 'BEGIN {printf "goal: --json --list <= 1.2 times --list %s\n", (j <= 1.2 ? "met" : "NOT met")}'
