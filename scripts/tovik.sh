#!/usr/bin/env bash
# Set-up on a fresh Debian machine, then build and either start the program
# or run every test.
#
#   scripts/tovik.sh run     install what is missing, build, start tovik
#   scripts/tovik.sh test    install what is missing, build, run all tests
#   scripts/tovik.sh build   install what is missing, build only
#   scripts/tovik.sh windows install what is missing, build tovik.exe (build-win/)
#
# `test` checks the layering and the style of the changed lines, builds with
# warnings as errors and runs the Linux suite under AddressSanitizer +
# UndefinedBehaviorSanitizer (a plain build when TOVIK_SANITIZERS leaves
# them out), then the Windows build's suite under wine. Each stage prints its wall time, and a table of them
# closes the run (also when a stage failed).
# TOVIK_SANITIZERS="asan tsan" adds a run under ThreadSanitizer; an empty
# TOVIK_SANITIZERS leaves the sanitizer runs out. TOVIK_JOBS sets the
# parallel jobs (default: the cores). TOVIK_APT_LOCK_WAIT sets how many
# seconds to wait for another apt run's lock (default 300).
set -euo pipefail
# A function's failure inside $(...) ends it there too, as it would anywhere
# else, instead of going on to print what it has.
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
ROOT=$(pwd)
# shellcheck source=scripts/apt.sh
source "$ROOT/scripts/apt.sh"
BUILD=${TOVIK_BUILD_DIR:-$ROOT/build}
BUILD_WIN=${TOVIK_BUILD_WIN_DIR:-$ROOT/build-win}
BUILD_ASAN=${TOVIK_BUILD_ASAN_DIR:-$ROOT/build-asan}
BUILD_TSAN=${TOVIK_BUILD_TSAN_DIR:-$ROOT/build-tsan}
SANITIZERS=${TOVIK_SANITIZERS-asan}
JOBS=${TOVIK_JOBS:-$(nproc)}

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache mold dpkg-dev
  libstb-dev libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev
  nlohmann-json3-dev libfmt-dev libsecret-1-dev zenity
  googletest libgtest-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  xvfb x11-utils x11-xserver-utils xdotool xclip imagemagick fonts-noto-cjk fonts-dejavu-core openbox
  dbus dbus-x11 gnome-keyring libsecret-tools
  python3 openssl apache2-utils strace
  clang-format clang-tidy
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
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tovik-ccache}
# The cache is kept between runs and shared by every checkout on the
# machine; past this size ccache drops what was used least recently. One
# full set of the Linux, sanitizer and Windows builds takes about a third.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
# Paths below the checkout are hashed relative to it, and the compiler's
# working folder not at all, so a clone in another folder (a CI runner's
# fresh checkout) is served from the same cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# Every build is configured through a preset of CMakePresets.json, so an
# editor's `cmake --preset` build is the build this script (and CI) makes.
# Warnings stop the build only under `test` (the `-ci` presets), so that
# trying something out with `run` is not held up by an unused variable.
LINUX_PRESET=linux
WINDOWS_PRESET=windows

configure() {
  local preset=$1 dir=$2
  cmake --preset "$preset" -S "$ROOT" -B "$dir" >/dev/null
}

# Prints the folder that SCRIPT (a build kept outside the checkout, once
# per machine) fills, built if need be. Of the builds for other source
# versions or recipes, the two used last are kept (another checkout may
# still be on them) and older ones removed, so each cache stays a few builds
# (each some megabytes) however often the versions change. When SCRIPT
# fails (or names no folder) this fails, after SCRIPT's own complaint, so
# that no build goes on without it.
cached_build() {
  local what=$1 script=$2 built
  if ! built=$("$script") || [ -z "$built" ] || [ ! -d "$built" ]; then
    echo "The $what could not be built (${script#"$ROOT"/} failed, see above)." >&2
    return 1
  fi
  touch "$built/.used"
  local kept=0 dir
  while read -r dir; do
    [ "$dir" = "$built" ] && continue
    kept=$((kept + 1))
    if [ "$kept" -ge 3 ]; then
      echo "Removing an older $what: $dir" >&2
      rm -rf "$dir"
    fi
  done < <(
    for dir in "$(dirname "$built")"/*/; do
      if [ -f "$dir.used" ]; then echo "$dir.used"; elif [ -f "$dir.complete" ]; then echo "$dir.complete"; fi
    done | xargs -r ls -1dt | xargs -r -n1 dirname
  )
  echo "$built"
}

# GLFW and Dear ImGui for mingw, from Debian's source packages.
mingw_toolkit() { cached_build "Windows toolkit" "$ROOT/scripts/mingw-toolkit.sh"; }

# git for Windows, from Debian's source package: the wine suite runs the
# program's git paths against it.
mingw_git() { cached_build "Windows git" "$ROOT/scripts/mingw-git.sh"; }

# tovik.exe, and with no target named the core tests for Windows too.
build_windows() {
  local toolkit
  toolkit=$(mingw_toolkit)
  TOVIK_MINGW_TOOLKIT=$toolkit configure "$WINDOWS_PRESET" "$BUILD_WIN"
  cmake --build "$BUILD_WIN" -j "$JOBS" "$@"
  echo "Windows program: $BUILD_WIN/tovik.exe"
}

# The preset brings the sanitizer's report settings for the suite (among
# them intercept_tls_get_addr=0, which keeps the leak check at exit from
# faulting on a run-time module's thread-local block: see
# tests/sanitizers/dynamic_tls_leak_check.cpp).
run_suite() {
  local preset=$1 dir=$2
  ctest --preset "$preset" --test-dir "$dir" -j "$((JOBS * 2))"
}

# Stages of `test`: each runs in a subshell of its own with errexit in force
# there, and its wall time is printed at its end and kept for the table,
# beside the CPU time of everything it ran (what a machine with fewer cores
# would have to spend).
STAGE_NAMES=()
STAGE_TIMES=()
STAGE_CPU=()
STAGE_STARTED=$(date +%s)

# CPU seconds (user + system) of the finished children of this shell, read
# from outside: the shell's own `times` would run in a pipeline's subshell,
# whose counts start at zero.
children_cpu() {
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d\n", ($14 + $15) / tck }' "/proc/$$/stat"
}

stage() {
  local name=$1
  shift
  local started rc=0 cpu_before
  started=$(date +%s)
  cpu_before=$(children_cpu)
  echo "=== $name"
  set +e
  (
    set -e
    "$@"
  )
  rc=$?
  set -e
  local took=$(($(date +%s) - started))
  STAGE_NAMES+=("$name")
  STAGE_CPU+=($(($(children_cpu) - cpu_before)))
  if [ "$rc" -eq 0 ]; then
    STAGE_TIMES+=("$took")
    echo "=== $name: $(format_seconds "$took")"
  else
    STAGE_TIMES+=("$took (failed)")
    echo "=== $name: failed after $(format_seconds "$took")"
    exit "$rc"
  fi
}

format_seconds() {
  local s=${1%% *}
  printf '%d:%02d' $((s / 60)) $((s % 60))
}

stage_table() {
  [ ${#STAGE_NAMES[@]} -gt 0 ] || return 0
  echo
  echo "Stage times (m:ss; $JOBS jobs on $(nproc) cores):"
  printf '  %-22s %7s %9s\n' "" "wall" "CPU"
  local i cpu_total=0
  for i in "${!STAGE_NAMES[@]}"; do
    local t=${STAGE_TIMES[$i]}
    local note=
    [[ "$t" == *failed* ]] && note="  failed"
    printf '  %-22s %7s %9s%s\n' "${STAGE_NAMES[$i]}" "$(format_seconds "$t")" \
      "$(format_seconds "${STAGE_CPU[$i]}")" "$note"
    cpu_total=$((cpu_total + STAGE_CPU[i]))
  done
  printf '  %-22s %7s %9s\n' "total" "$(format_seconds $(($(date +%s) - STAGE_STARTED)))" \
    "$(format_seconds "$cpu_total")"
}

show_cache_sizes() {
  echo "Compiler cache: $(du -sh "$CCACHE_DIR" 2>/dev/null | cut -f1) of at most $CCACHE_MAXSIZE in $CCACHE_DIR"
}

# A build of PRESET in DIR: everything, or with targets named only those
# (and what they need).
build_preset() {
  local preset=$1 dir=$2
  shift 2
  configure "$preset" "$dir"
  cmake --build "$dir" -j "$JOBS" "$@"
}

build_linux() { build_preset "$LINUX_PRESET" "$BUILD" "$@"; }

# The Windows build's suite under wine, against the Windows git. Its CPU
# time is printed too: most of it is spent in wine's processes, which a
# shell's own accounting does not see.
wine_suite() {
  local git
  # Not as a prefix of the command: there a failure to build it would pass
  # unnoticed, and an empty folder on.
  git=$(mingw_git)
  TOVIK_WINDOWS_GIT=$git "$ROOT/scripts/cpu-time.py" "$ROOT/scripts/wine-tests.sh" "$BUILD_WIN"
}

case "${1:-}" in
  run)
    install_packages
    # Only the program: the tests and benchmarks are most of a fresh build.
    build_linux --target tovik
    exec "$BUILD/tovik"
    ;;
  test)
    for s in $SANITIZERS; do
      case "$s" in
        asan | tsan) ;;
        *)
          echo "unknown sanitizer build: $s (asan, tsan)" >&2
          exit 2
          ;;
      esac
    done
    trap stage_table EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    stage "install" install_packages
    stage "layer check" "$ROOT/.ci/check-layers"
    stage "format check" "$ROOT/scripts/check-changed-lines.sh" format
    LINUX_PRESET=linux-ci
    WINDOWS_PRESET=windows-ci
    if [[ " $SANITIZERS " == *" asan "* ]]; then
      # One Linux build: under AddressSanitizer + UndefinedBehaviorSanitizer,
      # with the benchmarks, and the suite runs once there, which finds all
      # that a plain run finds and more. A plain build and run beside it
      # were half the whole; the Windows build still compiles the same code
      # fully optimised with warnings as errors.
      stage "configure" configure asan "$BUILD_ASAN"
      stage "asan build" cmake --build "$BUILD_ASAN" -j "$JOBS"
      stage "clang-tidy check" "$ROOT/scripts/check-changed-lines.sh" tidy "$BUILD_ASAN"
      stage "asan suite" run_suite asan "$BUILD_ASAN"
    else
      stage "configure" configure "$LINUX_PRESET" "$BUILD"
      stage "Linux build" cmake --build "$BUILD" -j "$JOBS"
      stage "clang-tidy check" "$ROOT/scripts/check-changed-lines.sh" tidy "$BUILD"
      stage "Linux suite" run_suite "$LINUX_PRESET" "$BUILD"
    fi
    if [[ " $SANITIZERS " == *" tsan "* ]]; then
      stage "tsan build" build_preset tsan "$BUILD_TSAN"
      stage "tsan suite" run_suite tsan "$BUILD_TSAN"
    fi
    stage "toolkit" mingw_toolkit
    stage "Windows build" build_windows
    stage "Windows git" mingw_git
    stage "wine suite" wine_suite
    show_cache_sizes
    ;;
  build)
    install_packages
    build_linux
    ;;
  windows)
    install_packages
    # Only the program: the Windows test programs are for `test`.
    build_windows --target tovik
    ;;
  *)
    echo "usage: $0 run|test|build|windows" >&2
    exit 2
    ;;
esac
