#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz/) and runs each for the given number
# of seconds, starting from its seed corpus. Crashes are written to build-fuzz/artifacts/.
# The application is configured (not built) so that the settings reader's target exists; only the
# fuzz targets and the libraries they link are compiled.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-120}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERNO_FUZZ=ON \
  -DKERNO_BUILD_APP=ON -DKERNO_BUILD_TESTS=OFF -DKERNO_BUILD_BENCH=OFF >/dev/null
mkdir -p "$build/artifacts"
for src in "$root"/fuzz/fuzz_*.cpp; do
  name="$(basename "$src" .cpp)"
  cmake --build "$build" --target "$name"
  corpus="$build/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/${name#fuzz_}"/* "$corpus/" 2>/dev/null || true
  dict=()
  if [ -f "$root/fuzz/dict/${name#fuzz_}.dict" ]; then
    dict=(-dict="$root/fuzz/dict/${name#fuzz_}.dict")
  fi
  "$build/bin/$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 "${dict[@]}" \
    -artifact_prefix="$build/artifacts/${name#fuzz_}-" "$corpus"
done
