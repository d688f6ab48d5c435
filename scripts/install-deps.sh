#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Idempotent: packages already present are skipped, and apt is not touched when nothing is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libcurl4-openssl-dev libmspack-dev qt6-base-dev libsodium-dev libzstd-dev
  # the patch tool's format made by the stock tool in the tests
  zstd
  # Qt's translation tools (lupdate, lrelease) and their CMake package (Qt6LinguistTools)
  qt6-l10n-tools qt6-tools-dev
  # test servers and fixture tools
  nginx python3-pyftpdlib openssl tinyproxy
  gcab mscompress cabextract pandoc minisign
  binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64
  # GUI checks
  xvfb imagemagick
  # misc used by the scripts
  curl procps iproute2 file
  bc
  # packaging: icons rendered from the SVG, the AppStream check, the Debian package's check
  librsvg2-bin appstream lintian dpkg-dev fakeroot
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# nginx and tinyproxy may run here as system services: the tests, the demo and the benchmarks
# start instances of their own on free loopback ports and leave those services alone.
