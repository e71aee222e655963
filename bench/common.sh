# Shared by bench/run.sh and bench/worst.sh; sourced, not run.

# Installs what a fresh Debian machine lacks: the build tools, GoogleTest
# (the generators use the test suite's fixture builder), time, and the
# commands named.
installMissing() {
  local need=()
  command -v cmake >/dev/null || need+=(cmake)
  command -v g++ >/dev/null || need+=(g++)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -x /usr/bin/time ] || need+=(time)
  local command
  for command in "$@"; do
    command -v "$command" >/dev/null || need+=("$command")
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "== installing ${need[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
  fi
}

# Builds the tool and the targets named (Release) in $build.
buildTargets() {
  echo "== building in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target d88unpack "$@" -j"$(nproc)" >/dev/null
}

median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs this shell and all it starts on one and the same processor, so that
# on a busy machine the runs of a round meet the same neighbours. BENCH_CPU
# picks the processor (default: the one this script runs on), "any" lets
# them float. Sets where.
pinToOneProcessor() {
  local cpu=${BENCH_CPU:-$(awk '{print $39}' /proc/self/stat)}
  if [ "$cpu" != any ] && command -v taskset >/dev/null; then
    taskset -cp "$cpu" $$ >/dev/null
    where="on processor $cpu"
  else
    where="on any processor"
  fi
}
