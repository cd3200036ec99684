#!/usr/bin/env bash
# The demo: a simulated site (tests/data/demo-site.json: three buildings, 29 devices, one proxy)
# served by kerno-sim on loopback, and the desktop application pointed at it. "Auto select a local
# proxy and rescan" finds the simulated proxy by multicast on 127.0.0.1 and connects. Without a
# display it runs a short command-line walk-through against the same simulator instead.
# Expects a finished build (scripts/run.sh builds first). The simulator is stopped on exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KERNO_BUILD_DIR:-$root/build}"
bin="$build/bin"
site="${KERNO_DEMO_SITE:-$root/tests/data/demo-site.json}"
home="${KERNO_DEMO_HOME:-$build/demo-home}"
discovery_port="${KERNO_DISCOVERY_PORT:-25007}"
# The simulated proxy has a loopback address of its own, apart from the tool's.
proxy_addr=127.0.0.2
demo_password=demo-1234   # the login of the demo site's proxy (tests/data/demo-site.json)

for program in kerno-sim kerno; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program is missing; run scripts/build.sh first" >&2; exit 1; }
done

mkdir -p "$home"
# The factory login the connect dialogs offer is configuration; the demo's is the demo site's.
printf '[Connect]\nFactoryUser=admin\nFactoryPassword=%s\n' "$demo_password" > "$home/ConnectDefaults.ini"

log="$(mktemp -t kerno-sim.XXXXXX)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$bin/kerno-sim" --site "$site" --bind "$proxy_addr" --port 0 \
  --discovery 127.0.0.1 --discovery-port "$discovery_port" --discovery-address "$proxy_addr" \
  </dev/null >"$log" 2>&1 &
sim_pid=$!

port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^listening [0-9.]*:\([0-9]*\)$/\1/p' "$log" | head -n1)"
  [ -n "$port" ] && grep -q '^discovery ' "$log" && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "demo: kerno-sim stopped:" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "demo: kerno-sim did not start listening:" >&2; cat "$log" >&2; exit 1; }
echo "kerno-sim: demo site on $proxy_addr:$port, answering proxy searches on 127.0.0.1 port $discovery_port"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  [ -x "$bin/kerno-device" ] || { echo "demo: $bin/kerno-device is missing" >&2; exit 1; }
  echo "Starting Kerno-Device. Choose \"Auto select a local proxy and rescan\" and OK (the login is prefilled)."
  KERNO_HOME="$home" KERNO_DISCOVERY_INTERFACE=127.0.0.1 KERNO_DISCOVERY_PORT="$discovery_port" \
    KERNO_PROXY_PORT="$port" "$bin/kerno-device"
  exit $?
fi

echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running a command-line walk-through instead."
export KERNO_PASSWORD="$demo_password"
kerno=("$bin/kerno")
step() { echo; echo "\$ kerno $*"; "${kerno[@]}" "$@"; }

if "${kerno[@]}" discover --help >/dev/null 2>&1; then
  step discover --interface 127.0.0.1 --port "$discovery_port" --seconds 2
else
  echo
  echo "(kerno has no discover command yet; the proxy is at $proxy_addr:$port)"
fi
step --proxy "$proxy_addr:$port" --account admin scan
step --proxy "$proxy_addr:$port" --account admin info 0001010101
