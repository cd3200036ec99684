#!/bin/bash
# Full scan of a simulated 5,000-device site by the kerno program, on the local network and through
# the cloud relay: wall time, the program's CPU time (user + system) and its peak memory, measured
# by GNU time around the one kerno process. The simulator runs in its own process.
#
#   bench/bench_cli_scan.sh [BUILD_DIR] [DEVICES] [RUNS]
set -euo pipefail
BUILD=${1:-build}
DEVICES=${2:-5000}
RUNS=${3:-3}
KERNO=$BUILD/bin/kerno
SIM=$BUILD/bin/kerno-sim
[ -x "$KERNO" ] && [ -x "$SIM" ] || { echo "build kerno and kerno-sim in $BUILD first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }

WORK=$(mktemp -d)
SIM_PID=
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

# A generated site with a relay section; the relay's proxy is the simulator itself.
"$SIM" --devices "$DEVICES" --seed 11 --write-site "$WORK/site.json"
/usr/bin/python3 - "$WORK/site.json" <<'PY'
import json, sys
path = sys.argv[1]
site = json.load(open(path))
site["relay"] = {"accounts": {"bench": "bench-cloud"}, "proxies": {"BENCH-1": {"password": "bench-proxy"}}}
json.dump(site, open(path, "w"))
PY

mkfifo "$WORK/ctl"
"$SIM" --port 0 --relay-port 0 --site "$WORK/site.json" < "$WORK/ctl" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
exec 3> "$WORK/ctl" # keeps the simulator's input open
for _ in $(seq 100); do grep -q '^relay ' "$WORK/sim.out" 2>/dev/null && break; sleep 0.05; done
LAN=$(sed -n 's/^listening //p' "$WORK/sim.out")
RELAY=$(sed -n 's/^relay //p' "$WORK/sim.out")
[ -n "$LAN" ] && [ -n "$RELAY" ] || { cat "$WORK/sim.out" >&2; exit 1; }

measure() { # label, then the kerno arguments
    local label=$1; shift
    for run in $(seq "$RUNS"); do
        /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$KERNO" "$@" --json scan > "$WORK/scan.json"
        read -r wall user sys rss < "$WORK/time"
        count=$(/usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$WORK/scan.json")
        printf '%-6s run %d: %5d devices  wall %6.3f s  cpu %6.3f s (user %.3f, sys %.3f)  peak RSS %6.1f MiB\n' \
            "$label" "$run" "$count" "$wall" "$(echo "$user + $sys" | bc)" "$user" "$sys" "$(echo "scale=1; $rss / 1024" | bc)"
    done
}

# A generated site has the empty login password; the LAN run still logs in as usual.
KERNO_PASSWORD= measure LAN --proxy "$LAN" --account admin
KERNO_CLOUD_PASSWORD=bench-cloud KERNO_PROXY_PASSWORD=bench-proxy \
    measure relay --cloud "$RELAY" --cloud-account bench --proxy-id BENCH-1
