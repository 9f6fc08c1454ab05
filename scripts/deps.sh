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
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev nettle-dev liburiparser-dev
  qt6-base-dev qt6-l10n-tools qt6-tools-dev qt6-wayland libxcb1-dev
  # test services and tools
  dbus dbus-x11 gnome-keyring libsecret-tools avahi-daemon avahi-utils
  xvfb x11-utils trayer zbar-tools openssl curl iproute2 nftables iptables conntrack procps
  desktop-file-utils
  # application: image rendering, the system font "Inter", and fonts with Chinese, Arabic and
  # Devanagari glyphs
  librsvg2-bin fonts-inter fonts-noto-core fonts-noto-cjk
  # benchmarks
  wrk nginx haproxy
)

# npm fetches the Geist fonts below; a node.js that came with its own npm is kept.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The "Geist" and "Geist Mono" TTFs from the npm package geist, unpacked into the folder that
# the build looks in (ZEMBLY_GEIST_DIR's default). npm pack fetches the package alone, without
# its web-framework peer dependencies. Without it the build goes on and the application falls
# back to other fonts, so a failed download is reported, not fatal.
geist_version=1.10.0
geist_dir="${XDG_CACHE_HOME:-$HOME/.cache}/zembly/npm/geist"
if ! grep -qs "\"version\": \"$geist_version\"" "$geist_dir/package.json"; then
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  if (cd "$download" && npm pack --silent "geist@$geist_version" >/dev/null) &&
     mkdir "$download/geist" &&
     tar -xzf "$download/geist-$geist_version.tgz" -C "$download/geist" --strip-components=1; then
    rm -rf "$geist_dir"
    mkdir -p "$(dirname "$geist_dir")"
    mv "$download/geist" "$geist_dir"
  else
    echo "deps: could not fetch the npm package geist@$geist_version; building without the Geist fonts" >&2
  fi
fi
