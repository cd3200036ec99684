#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz/) and runs each for the given number
# of seconds, starting from its seed corpus, then minimizes what the run grew back into
# fuzz/corpus/<target> (commit it: the test suite replays it). Crashes and broken properties are
# written to build-fuzz/artifacts/.
#   bash fuzz/run-libfuzzer.sh [SECONDS] [TARGET...]     e.g. 900 frame udp
# KERNO_FUZZ_PARALLEL runs that many targets at a time (default 1).
# The application is configured (not built) so that the settings reader's target exists; only the
# fuzz targets and the libraries they link are compiled.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-120}"
shift || true
build="$root/build-fuzz"
parallel="${KERNO_FUZZ_PARALLEL:-1}"
KERNO_WITH_CLANG=1 bash "$root/scripts/deps.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERNO_FUZZ=ON \
  -DKERNO_BUILD_APP=ON -DKERNO_BUILD_TESTS=OFF -DKERNO_BUILD_BENCH=OFF >/dev/null
mkdir -p "$build/artifacts"

names=()
if [ $# -gt 0 ]; then
  for t in "$@"; do names+=("fuzz_${t#fuzz_}"); done
else
  for src in "$root"/fuzz/fuzz_*.cpp; do names+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$build" --target "${names[@]}"

run_one() {
  local name="$1" short="${1#fuzz_}"
  local corpus="$build/corpus/$short" seeds="$root/fuzz/corpus/$short"
  mkdir -p "$corpus" "$seeds"
  cp -n "$seeds"/* "$corpus/" 2>/dev/null || true
  local dict=()
  [ -f "$root/fuzz/dict/$short.dict" ] && dict=(-dict="$root/fuzz/dict/$short.dict")
  "$build/bin/$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$build/artifacts/$short-" "$corpus" >"$build/$short.log" 2>&1 || {
    echo "$name: stopped with a finding, see $build/$short.log and $build/artifacts/" >&2
    return 1
  }
  # Keep the smallest set of inputs that covers what the whole run covered.
  local merged="$build/merged-$short"
  rm -rf "$merged" && mkdir -p "$merged"
  "$build/bin/$name" -merge=1 -max_len=8192 "$merged" "$seeds" "$corpus" >>"$build/$short.log" 2>&1
  rm -f "$seeds"/* && cp "$merged"/* "$seeds/"
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$short.log" | head -n1)"
  echo "$name: $runs executions in $seconds s ($(( ${runs:-0} / seconds )) per second), corpus $(ls "$seeds" | wc -l) inputs"
}

status=0
pids=()
for name in "${names[@]}"; do
  run_one "$name" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
