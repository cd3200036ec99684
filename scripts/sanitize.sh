#!/usr/bin/env bash
# Builds with clang and runs the test suites under the sanitizers; any report fails the test that
# caused it. Two builds beside the normal one:
#   build-asan/  everything with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; the
#                whole suite runs there, the fuzz corpus replays included;
#   build-tsan/  the multi-threaded suites (links, transfers, relay, tunnel, UDP devices, upgrades)
#                with ThreadSanitizer.
# Usage: scripts/sanitize.sh [asan|tsan|all|replays]   (default all; replays builds and runs only the
# fuzz corpus replays under AddressSanitizer and UndefinedBehaviorSanitizer, which scripts/test.sh does). KERNO_JOBS sets the build jobs (default:
# the number of processors). Reports that are not the project's own are listed, each with its reason,
# in tests/sanitizers/*.supp.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
what="${1:-all}"
jobs="${KERNO_JOBS:-$(nproc)}"
KERNO_WITH_CLANG=1 bash "$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen

# The suites whose code runs on several threads at once.
tsan_suites='^(protocol_link|proxy_link|transfer|ftp|cloud|cloud_udp|sim_udp|upgrade)\.'
# These start helper programs with QProcess, which starts a child with clone(); ThreadSanitizer 14's
# clone handling then fails its own internal check and aborts the test (posix_spawn does not). Until
# their helpers start programs another way they run under AddressSanitizer only.
tsan_skip='^(ftp\.tst_ftp|ftp\.tst_ftpcli|upgrade\.tst_cli_upgrade|upgrade\.tst_cloud_upgrade)$'

configure() { # build-dir sanitizers extra-cmake-args...
  local dir="$1" sanitizers="$2"
  shift 2
  local args=(-S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
              "-DKERNO_SANITIZE=$sanitizers" -DKERNO_BUILD_BENCH=OFF "$@")
  command -v ninja >/dev/null && [ ! -f "$dir/CMakeCache.txt" ] && args+=(-G Ninja)
  command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang-14 CXX=clang++-14 cmake "${args[@]}" >/dev/null
}

status=0
if [ "$what" = replays ]; then
  configure "$root/build-asan" "address;undefined"
  replays=()
  for src in "$root"/fuzz/fuzz_*.cpp; do replays+=("$(basename "$src" .cpp)"); done
  cmake --build "$root/build-asan" --parallel "$jobs" --target "${replays[@]}"
  (cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -R '^fuzz\.') || status=1
fi
if [ "$what" = asan ] || [ "$what" = all ]; then
  configure "$root/build-asan" "address;undefined"
  cmake --build "$root/build-asan" --parallel "$jobs"
  (cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs" --timeout 1200) || status=1
fi
if [ "$what" = tsan ] || [ "$what" = all ]; then
  configure "$root/build-tsan" thread -DKERNO_BUILD_APP=OFF
  # Only what the threaded suites need: their test programs and the programs they start.
  targets=(kerno kerno-sim)
  for t in $(cd "$root/build-tsan" && ctest -N -R "$tsan_suites" | sed -n 's/^ *Test *#[0-9]*: \([a-z_]*\)\.\(.*\)$/\1_\2/p'); do
    targets+=("$t")
  done
  cmake --build "$root/build-tsan" --parallel "$jobs" --target "${targets[@]}"
  (cd "$root/build-tsan" && ctest --output-on-failure --parallel "$jobs" --timeout 1200 -R "$tsan_suites" -E "$tsan_skip") || status=1
fi
exit "$status"
