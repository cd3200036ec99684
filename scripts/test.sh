#!/usr/bin/env bash
# Builds everything and runs every test suite (unit, integration, ui) in parallel.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${KERNO_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 600
