#!/usr/bin/env bash
# Set-up on a fresh Debian machine, then build and either start the program
# or run every test.
#
#   scripts/tovik.sh run     install what is missing, build, start tovik
#   scripts/tovik.sh test    install what is missing, build, run all tests
#   scripts/tovik.sh build   install what is missing, build only
#   scripts/tovik.sh windows install what is missing, build tovik.exe (build-win/)
#
# `test` checks the layering, builds with warnings as errors and runs the
# Linux suite, the suite again under AddressSanitizer + UndefinedBehavior-
# Sanitizer, then the Windows build's suite under wine.
# TOVIK_SANITIZERS="asan tsan" adds a run under ThreadSanitizer; an empty
# TOVIK_SANITIZERS leaves the sanitizer runs out.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${TOVIK_BUILD_DIR:-$ROOT/build}
BUILD_WIN=${TOVIK_BUILD_WIN_DIR:-$ROOT/build-win}
BUILD_ASAN=${TOVIK_BUILD_ASAN_DIR:-$ROOT/build-asan}
BUILD_TSAN=${TOVIK_BUILD_TSAN_DIR:-$ROOT/build-tsan}
SANITIZERS=${TOVIK_SANITIZERS-asan}
JOBS=${TOVIK_JOBS:-$(nproc)}

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev
  nlohmann-json3-dev libfmt-dev libsecret-1-dev
  googletest libgtest-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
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
# Paths below the checkout are hashed relative to it, and the compiler's
# working folder not at all, so a clone in another folder (a CI runner's
# fresh checkout) is served from the same cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# Warnings stop the build only under `test`, so that trying something out
# with `run` is not held up by an unused variable.
WERROR=OFF

build_linux() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_WERROR="$WERROR" >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
}

# A sanitizer build of the program and its tests, without the benchmarks
# (nothing runs them there).
build_sanitized() {
  local dir=$1 sanitize=$2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_WERROR="$WERROR" \
    -DTOVIK_SANITIZE="$sanitize" -DTOVIK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# tovik.exe and the core tests for Windows. GLFW and Dear ImGui for mingw
# come from scripts/mingw-toolkit.sh, built once per machine and kept
# outside the checkout.
build_windows() {
  local toolkit
  toolkit=$("$ROOT/scripts/mingw-toolkit.sh")
  cmake -S "$ROOT" -B "$BUILD_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_WERROR="$WERROR" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DTOVIK_MINGW_TOOLKIT="$toolkit" >/dev/null
  cmake --build "$BUILD_WIN" -j "$JOBS"
  echo "Windows program: $BUILD_WIN/tovik.exe"
}

run_suite() {
  local dir=$1
  shift
  local started
  started=$(date +%s)
  ctest --test-dir "$dir" -j "$((JOBS * 2))" --output-on-failure --timeout 600 "$@"
  echo "Tests in $(basename "$dir"): $(($(date +%s) - started)) s"
}

# Any report ends the process with a failure. Leaks are reported too;
# the suppressions name only other libraries' allocations.
asan_env() {
  export ASAN_OPTIONS="halt_on_error=1:check_initialization_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
}

tsan_env() {
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp:print_suppressions=0"
}

case "${1:-}" in
  run)
    install_packages
    build_linux
    exec "$BUILD/tovik"
    ;;
  test)
    install_packages
    "$ROOT/.ci/check-layers"
    WERROR=ON
    build_linux
    run_suite "$BUILD"
    for s in $SANITIZERS; do
      case "$s" in
        asan)
          build_sanitized "$BUILD_ASAN" address,undefined
          (asan_env && run_suite "$BUILD_ASAN")
          ;;
        tsan)
          build_sanitized "$BUILD_TSAN" thread
          (tsan_env && run_suite "$BUILD_TSAN")
          ;;
        *)
          echo "unknown sanitizer build: $s (asan, tsan)" >&2
          exit 2
          ;;
      esac
    done
    build_windows
    # git for Windows, built once per machine like the toolkit: the wine
    # suite runs the program's git paths against it.
    windows_git=$("$ROOT/scripts/mingw-git.sh")
    TOVIK_WINDOWS_GIT=$windows_git "$ROOT/scripts/wine-tests.sh" "$BUILD_WIN"
    ;;
  build)
    install_packages
    build_linux
    ;;
  windows)
    install_packages
    build_windows
    ;;
  *)
    echo "usage: $0 run|test|build|windows" >&2
    exit 2
    ;;
esac
