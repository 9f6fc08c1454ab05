#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libasio-dev node-llhttp libcurl4-openssl-dev nlohmann-json3-dev libssl-dev
  libsecret-1-dev libsqlite3-dev libicu-dev libavahi-client-dev libqrencode-dev libpng-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev nettle-dev
  qt6-base-dev qt6-l10n-tools qt6-tools-dev
  # test services and tools
  dbus dbus-x11 gnome-keyring libsecret-tools avahi-daemon avahi-utils
  xvfb x11-utils trayer zbar-tools openssl curl iproute2 nftables iptables procps
  # benchmarks
  wrk nginx haproxy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
