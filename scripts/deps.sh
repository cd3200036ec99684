#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing when all are present.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build ccache pkg-config
  qt6-base-dev libgl-dev qtkeychain-qt6-dev
  libpugixml-dev nlohmann-json3-dev
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev
  libcurl4-openssl-dev
  libcli11-dev libreadline-dev help2man appstream dpkg-dev file
  libsodium-dev
  libbenchmark-dev
  python3-pyftpdlib
  fonts-dejavu-core xvfb xauth
)
# The sanitizer builds (scripts/sanitize.sh) and the fuzzers need clang and its runtime libraries.
if [ "${KERNO_WITH_CLANG:-0}" = 1 ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Packages are missing and this is not root: run as root, or install them: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
