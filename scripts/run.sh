#!/usr/bin/env bash
# Builds everything and runs the main job: the desktop application against a simulated site on
# loopback (or, without a display, a command-line walk-through against it). See scripts/demo.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
exec bash "$root/scripts/demo.sh"
