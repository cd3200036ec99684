#!/usr/bin/env bash
# Configures (once) and builds everything into ./build. Safe to run again: only what changed is rebuilt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"

build="${KERNO_BUILD_DIR:-$root/build}"
args=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${KERNO_BUILD_TYPE:-Release}")
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && args+=(-G Ninja)
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake "${args[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
