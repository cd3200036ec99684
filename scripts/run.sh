#!/usr/bin/env bash
# Builds everything and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${KERNO_BUILD_DIR:-$root/build}"
exec "$build/bin/kerno" --help
