#!/usr/bin/env bash
# Builds GLFW, Dear ImGui and stb for 64-bit Windows with mingw-w64, from
# the source packages of the Debian versions installed for the Linux build,
# and prints the folder that holds them (include/, lib/).
#
#   scripts/mingw-toolkit.sh
#
# The result is kept outside the checkout, in a folder named after the
# source versions, the compiler and this recipe, so a fresh clone (a CI run)
# builds it only once per machine. TOVIK_TOOLKIT_CACHE moves that cache.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
CACHE=${TOVIK_TOOLKIT_CACHE:-$HOME/.cache/tovik-mingw-toolkit}
# The toolkit builds take few objects; three at a time is plenty.
JOBS=${TOVIK_TOOLKIT_JOBS:-3}

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
GLFW_VERSION=$(source_version libglfw3-dev)
# The Linux build's own ImGui source: the one version apt offers.
IMGUI_SOURCE=$("$ROOT/scripts/imgui-source.sh")
IMGUI_VERSION=${IMGUI_SOURCE##*/imgui_}
STB_VERSION=$(source_version libstb-dev)
GCC_VERSION=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
RECIPE=$(cat "$ROOT/scripts/mingw-toolkit.sh" "$ROOT/cmake/mingw-toolkit/CMakeLists.txt" "$ROOT/cmake/mingw-w64.cmake" |
  sha256sum | cut -c1-12)
KEY="glfw3_${GLFW_VERSION}-imgui_${IMGUI_VERSION}-stb_${STB_VERSION}-gcc_${GCC_VERSION}-${RECIPE}"
PREFIX="$CACHE/$KEY"

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

source "$ROOT/scripts/deb-source.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-toolkit-XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
echo "Building GLFW $GLFW_VERSION and Dear ImGui $IMGUI_VERSION for Windows into $PREFIX" >&2
enable_source_packages glfw3 >&2
fetch_sources "$work" "glfw3=$GLFW_VERSION"
glfw_src=$(find "$work" -maxdepth 1 -type d -name 'glfw3-*' | head -n1)
imgui_src=$IMGUI_SOURCE

cmake -S "$ROOT/cmake/mingw-toolkit" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$work/prefix" \
  -DGLFW_SOURCE="$glfw_src" -DIMGUI_SOURCE="$imgui_src" -DSTB_INCLUDE=/usr/include/stb >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$JOBS" >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
publish_to_cache "$work/prefix" "$PREFIX"
echo "Windows toolkit built in $(($(date +%s) - started)) s" >&2
echo "$PREFIX"
