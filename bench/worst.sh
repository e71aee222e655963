#!/usr/bin/env bash
# Times d88unpack on the slowest inputs known (bench/worst_case.cpp) against
# `cp -r` of the very tree it writes, and against reading the input once.
#
#   bench/worst.sh [rounds]
#
# Builds the tool, the generator and the floor (Release, in build-bench or
# $BENCH_BUILD), writes the inputs (small, large, dense, firsts, farchain,
# scattered, dotdot, uniform, everypos, listmissing, listempty, listfull and
# farsectors;
# $WORST_MODES picks some of them; the large ones are sparse files of 2 to
# 4.3 GB with up to 1 GiB on disk), checks the floor's answers against
# plain walks, then for each alternates timed runs of the tool (into a fresh
# folder each time), of `cp -r` of the tree it wrote, of `cat` of the input
# to /dev/null and of bench/worst_floor, the least work an exact answer to
# the tool's searches needs, rounds times (default 5, at least 3). It
# prints the medians, the median of the per-round ratios tool / cp -r,
# tool / (cat + cp -r) and tool / floor, the nanoseconds per record header
# that the floor looks at (tool and floor, whole processes, where there are
# a million headers or more) and the tool's peak resident memory
# (/usr/bin/time -v). For the list inputs each round also times a --list
# run, and a second table gives its median and its ratios to (cat + cp -r
# of its output, an empty folder) and to the unpacking run, and (with
# strace) the bytes that --list and the unpacking run fetch from the input,
# as times its length. With
# $BENCH_BEFORE set to another build of the tool, each round times that one
# too (and its --list run), and its median and ratio stand beside. The work
# folder ($BENCH_WORK, by default worst-work in the build folder) is left
# behind for a look.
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
buildTargets worst_case worst_floor
tool=$build/d88unpack
floor=$build/bench/worst_floor

rm -rf "$work"
mkdir -p "$work"
cd "$work"

TIMEFORMAT='%3R'
seconds() { { time "$@" >/dev/null 2>&1 || true; } 2>&1; }
peakKb() { { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } | awk -F': ' '/Maximum resident set size/ {print $2}'; }

pinToOneProcessor
echo "== tool, cp -r and cat alternating, $where"

summary=()
listSummary=()
before=${BENCH_BEFORE:-}
# Bytes that a run of the tool (and what it starts) fetches from the input,
# by its reads at positions.
traced=$PWD/pread.txt
fetched() {
  strace -f -qq -e trace=pread64 -o "$traced" "$@" >/dev/null 2>&1 || true
  awk -F'= ' '/pread64/ {s += $NF} END {print s + 0}' "$traced"
}

for size in ${WORST_MODES:-small large dense firsts farchain scattered dotdot uniform everypos listmissing listempty listfull farsectors}; do
  echo "== worst case $size"
  "$build/bench/worst_case" "$size" "$size.d88"
  echo "   $(stat -c %s "$size.d88") bytes, $(du -k "$size.d88" | cut -f1) KiB on disk"
  rm -rf ref && mkdir ref
  (cd ref && "$tool" "../$size.d88" >../listing.txt 2>../messages.txt || true)
  echo "   writes $(find ref -type f | wc -l) files and $(find ref -mindepth 1 -type d | wc -l) folders," \
    "$(find ref -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}') bytes;" \
    "$(wc -l <messages.txt) messages"
  # The floor's answers, checked against plain walks of every 13th track
  # (all of them for the files under 200 MB), and the record headers it
  # looks at.
  every=1
  [ "$(stat -c %s "$size.d88")" -lt 200000000 ] || every=13
  "$floor" --check "$every" "$size.d88" >floor.txt || { cat floor.txt; echo "the floor's answers differ from walking" >&2; exit 1; }
  records=$(awk '/^searches/ {for (i = 1; i < NF; ++i) if ($i == "records") print $(i + 1)}' floor.txt)
  echo "   floor: $records record headers; $(sed -n 's/^checked/checked/p' floor.txt)"
  listing=0
  case $size in list* | farsectors) listing=1 ;; esac
  if ((listing)) && command -v strace >/dev/null; then
    length=$(stat -c %s "$size.d88")
    ofLength() { awk -v b="$1" -v n="$length" 'BEGIN {printf "%.0f bytes, %.2f times the file", b, b / n}'; }
    echo "   --list fetches $(ofLength "$(fetched "$tool" --list "$size.d88")")"
    rm -rf tool && mkdir tool
    echo "   the unpacking run fetches $(ofLength "$(cd tool && fetched "$tool" "../$size.d88")")"
    if [ -n "${BENCH_BEFORE:-}" ]; then
      echo "   before: --list fetches $(ofLength "$(fetched "$BENCH_BEFORE" --list "$size.d88")")"
    fi
    rm -rf tool "$traced"
  fi
  times=() copies=() reads=() ratios=() readRatios=() befores=() beforeRatios=()
  floors=() floorRatios=() lists=() listRatios=() listToRuns=() beforeLists=() beforeListRatios=()
  for ((i = 1; i <= rounds; i++)); do
    rm -rf tool copy && mkdir tool && sync
    # Each run that writes starts with what the one before wrote on disk
    # (sync), so that none pays for the writeback of another's output.
    if ((i % 2)); then
      t=$(cd tool && seconds "$tool" "../$size.d88")
      sync
      c=$(seconds cp -r ref copy)
    else
      c=$(seconds cp -r ref copy)
      sync
      t=$(cd tool && seconds "$tool" "../$size.d88")
    fi
    sync
    r=$(seconds cat "$size.d88")
    f=$(seconds "$floor" "$size.d88")
    times+=("$t") copies+=("$c") reads+=("$r") floors+=("$f")
    floorRatios+=("$(awk -v t="$t" -v f="$f" 'BEGIN {printf "%.2f", t / f}')")
    ratios+=("$(awk -v t="$t" -v c="$c" 'BEGIN {printf "%.1f", t / c}')")
    readRatios+=("$(awk -v t="$t" -v c="$c" -v r="$r" 'BEGIN {printf "%.2f", t / (c + r)}')")
    extra=""
    if [ -n "$before" ]; then
      rm -rf tool && mkdir tool && sync
      b=$(cd tool && seconds "$before" "../$size.d88")
      sync
      befores+=("$b")
      beforeRatios+=("$(awk -v t="$b" -v c="$c" -v r="$r" 'BEGIN {printf "%.2f", t / (c + r)}')")
      extra=$(printf ', before %.3f s (%s)' "$b" "${beforeRatios[-1]}")
    fi
    if ((listing)); then
      # A --list run writes nothing: its cp -r is that of an empty folder.
      rm -rf empty emptycopy && mkdir empty
      l=$(seconds "$tool" --list "$size.d88")
      e=$(seconds cp -r empty emptycopy)
      lists+=("$l")
      listRatios+=("$(awk -v l="$l" -v e="$e" -v r="$r" 'BEGIN {printf "%.2f", l / (e + r)}')")
      listToRuns+=("$(awk -v l="$l" -v t="$t" 'BEGIN {printf "%.3f", l / t}')")
      extra+=$(printf ', --list %.3f s (%s, %s of the run)' "$l" "${listRatios[-1]}" "${listToRuns[-1]}")
      if [ -n "$before" ]; then
        bl=$(seconds "$before" --list "$size.d88")
        beforeLists+=("$bl")
        beforeListRatios+=("$(awk -v l="$l" -v b="$bl" 'BEGIN {printf "%.3f", l / b}')")
        extra+=$(printf ', before --list %.3f s' "$bl")
      fi
    fi
    printf '   round %d: d88unpack %.3f s, cp -r %.3f s, cat %.3f s, floor %.3f s, ratios %s, %s and %s%s\n' \
      "$i" "$t" "$c" "$r" "$f" "${ratios[-1]}" "${readRatios[-1]}" "${floorRatios[-1]}" "$extra"
  done
  diff -r ref tool >/dev/null || { echo "the tool's tree differs from the reference" >&2; exit 1; }
  rm -rf tool && mkdir tool
  kb=$(cd tool && peakKb "$tool" "../$size.d88")
  tm=$(printf '%s\n' "${times[@]}" | median)
  fm=$(printf '%s\n' "${floors[@]}" | median)
  line=$(printf '%-11s %9.3f %9.3f %9.3f %12s %14s %9.2f' "$size" \
    "$tm" "$(printf '%s\n' "${copies[@]}" | median)" \
    "$(printf '%s\n' "${reads[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${readRatios[@]}" | median)" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')")
  # Per header only where headers are what the time goes on.
  perHeader() { awk -v t="$1" -v n="$records" 'BEGIN {if (n < 1000000) print "-"; else printf "%.2f", t * 1e9 / n}'; }
  line+=$(printf ' %9.3f %12s %11s %11s' "$fm" "$(printf '%s\n' "${floorRatios[@]}" | median)" \
    "$(perHeader "$tm")" "$(perHeader "$fm")")
  if [ -n "$before" ]; then
    line+=$(printf ' %9.3f %14s' "$(printf '%s\n' "${befores[@]}" | median)" \
      "$(printf '%s\n' "${beforeRatios[@]}" | median)")
  fi
  summary+=("$line")
  if ((listing)); then
    line=$(printf '%-11s %9.3f %9.3f %14s %12s' "$size" "$(printf '%s\n' "${lists[@]}" | median)" "$tm" \
      "$(printf '%s\n' "${listRatios[@]}" | median)" "$(printf '%s\n' "${listToRuns[@]}" | median)")
    if [ -n "$before" ]; then
      line+=$(printf ' %9.3f %12s' "$(printf '%s\n' "${beforeLists[@]}" | median)" \
        "$(printf '%s\n' "${beforeListRatios[@]}" | median)")
    fi
    listSummary+=("$line")
  fi
done

echo
echo "== results, $rounds rounds (medians, seconds; ns per record header that the floor looks at)"
printf '%-11s %9s %9s %9s %12s %14s %9s %9s %12s %11s %11s' "" "d88unpack" "cp -r" "cat" "tool / cp" "tool / (cat" \
  "peak RSS" "floor" "tool / floor" "tool ns" "floor ns"
[ -z "$before" ] || printf ' %9s %14s' "before" "before / (cat"
printf '\n%-11s %9s %9s %9s %12s %14s %9s %9s %12s %11s %11s' "" "" "" "" "" "+ cp -r)" "(MiB)" "" "" "/ header" \
  "/ header"
[ -z "$before" ] || printf ' %9s %14s' "" "+ cp -r)"
printf '\n'
printf '%s\n' "${summary[@]}"
if [ ${#listSummary[@]} -gt 0 ]; then
  echo
  echo "== --list runs, $rounds rounds (medians, seconds)"
  printf '%-11s %9s %9s %14s %12s' "" "--list" "unpacking" "list / (cat +" "list / run"
  [ -z "$before" ] || printf ' %9s %12s' "before" "list / before"
  printf '\n%-11s %9s %9s %14s %12s' "" "" "run" "cp -r empty)" ""
  [ -z "$before" ] || printf ' %9s %12s' "--list" ""
  printf '\n'
  printf '%s\n' "${listSummary[@]}"
fi
