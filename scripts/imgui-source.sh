#!/usr/bin/env bash
# Prints the folder that holds Dear ImGui's Debian source package, unpacked
# with Debian's patches applied, fetching it first if need be. The Linux
# build compiles ImGui from it with the build's own flags (the sanitizers
# included) and 32-bit characters, which Debian's libimgui-dev lacks; the
# Windows toolkit (scripts/mingw-toolkit.sh) builds from the same folder.
#
#   scripts/imgui-source.sh
#
# The source is kept outside the checkout, in a folder named after the
# version apt offers, so a fresh clone (a CI run) fetches it only once per
# machine. TOVIK_IMGUI_SOURCE_CACHE moves that cache.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
CACHE=${TOVIK_IMGUI_SOURCE_CACHE:-$HOME/.cache/tovik-imgui-source}

# shellcheck source=scripts/deb-source.sh
source "$ROOT/scripts/deb-source.sh"

# The source version of the libimgui-dev that apt offers (a binary-only
# rebuild carries a version of its own, which `apt-get source` does not know).
imgui_version() {
  apt-cache show --no-all-versions libimgui-dev 2>/dev/null | awk '
    /^Source: / && $3 != "" { gsub(/[()]/, "", $3); source = $3 }
    /^Version: / { version = $2 }
    END { if (source != "") print source; else if (version != "") print version }'
}

VERSION=$(imgui_version)
if [ -z "$VERSION" ]; then
  # Package lists that were never fetched know no version yet.
  enable_source_packages imgui >&2
  VERSION=$(imgui_version)
fi
if [ -z "$VERSION" ]; then
  echo "apt knows no libimgui-dev: Dear ImGui's source package cannot be chosen" >&2
  exit 1
fi
PREFIX="$CACHE/imgui_$VERSION"

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-imgui-source-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Fetching Dear ImGui $VERSION's source package into $PREFIX" >&2
enable_source_packages imgui >&2
fetch_sources "$work" "imgui=$VERSION"
src=$(find "$work" -maxdepth 1 -type d -name 'imgui-*' | head -n1)
if [ -z "$src" ] || [ ! -f "$src/imgui.h" ]; then
  echo "apt-get source imgui=$VERSION unpacked no imgui.h" >&2
  exit 1
fi
publish_to_cache "$src" "$PREFIX"
echo "$PREFIX"
