#!/usr/bin/env bash
# Builds everything and runs every test suite (unit, integration, ui) in parallel, then the fuzz corpus
# replays once more, built with AddressSanitizer and UndefinedBehaviorSanitizer (clang, build-asan/).
# The full sanitizer runs take longer than CI allows: scripts/sanitize.sh, before each submission.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${KERNO_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 600) || status=1
bash "$root/scripts/sanitize.sh" replays || status=1
exit "$status"
