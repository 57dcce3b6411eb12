#!/usr/bin/env bash
# Shared by scripts/play and scripts/test: install what is missing, then configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${MORVATH_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libsdl2-dev libepoxy-dev libglm-dev libstb-dev
  fonts-dejavu-core fonts-symbola
  libgl1-mesa-dri libegl-mesa0 libegl-dev xvfb xauth
  libboost-dev libssl-dev nlohmann-json3-dev libsodium-dev
  libcurl4-openssl-dev libarchive-dev libsqlite3-dev libicu-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installiere fehlende Pakete: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure DIR [CMAKE_ARGS…]: a build folder, configured once (with ccache when present).
configure() {
  local dir=$1; shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${MORVATH_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@"
  fi
}

# build DIR [BUILD_ARGS…]
build() {
  local dir=$1; shift
  # Two cores and Boost.Beast units that need over 1 GB each: never more jobs than cores.
  cmake --build "$dir" -j "$(nproc)" "$@"
}

configure_and_build() {
  configure "$BUILD_DIR"
  build "$BUILD_DIR" "$@"
}
