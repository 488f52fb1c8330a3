#!/usr/bin/env bash
# Set-up on a fresh Debian machine, then build and either start the program
# or run every test.
#
#   scripts/tovik.sh run     install what is missing, build, start tovik
#   scripts/tovik.sh test    install what is missing, build, run all tests
#   scripts/tovik.sh build   install what is missing, build only
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${TOVIK_BUILD_DIR:-$ROOT/build}
BUILD_WIN=${TOVIK_BUILD_WIN_DIR:-$ROOT/build-win}
JOBS=${TOVIK_JOBS:-$(nproc)}

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev
  nlohmann-json3-dev libfmt-dev libsecret-1-dev
  googletest libgtest-dev
  g++-mingw-w64-x86-64-posix wine64
  xvfb x11-utils xdotool imagemagick fonts-noto-cjk
  dbus dbus-x11 gnome-keyring libsecret-tools
  python3 openssl apache2-utils strace
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tovik-ccache}

build_linux() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
}

build_windows() {
  cmake -S "$ROOT" -B "$BUILD_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" >/dev/null
  cmake --build "$BUILD_WIN" -j "$JOBS"
}

case "${1:-}" in
  run)
    install_packages
    build_linux
    exec "$BUILD/tovik"
    ;;
  test)
    install_packages
    build_linux
    ctest --test-dir "$BUILD" -j "$((JOBS * 2))" --output-on-failure --timeout 600
    build_windows
    "$ROOT/scripts/wine-tests.sh" "$BUILD_WIN"
    ;;
  build)
    install_packages
    build_linux
    ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
