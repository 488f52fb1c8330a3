#!/usr/bin/env bash
# Builds git for 64-bit Windows with mingw-w64, from the source package of
# the Debian version installed for the Linux build, and prints the folder
# whose bin/ holds git.exe, its git-upload-pack.exe and git-receive-pack.exe,
# and sh.exe (tools/sh_stand_in.cpp: git runs a local remote's upload-pack
# and a "!" credential helper through `sh -c`). The Windows tests run with
# that bin/ on wine's PATH.
#
#   scripts/mingw-git.sh
#
# Kept outside the checkout like the toolkit (scripts/mingw-toolkit.sh), in
# a folder named after the versions and this recipe, so a machine builds it
# once. TOVIK_GIT_CACHE moves that cache; TOVIK_GIT_JOBS sets the build's
# parallel jobs.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
CACHE=${TOVIK_GIT_CACHE:-$HOME/.cache/tovik-mingw-git}
JOBS=${TOVIK_GIT_JOBS:-4}
CROSS=x86_64-w64-mingw32-

GIT_VERSION=$(dpkg-query -W -f='${source:Version}' git)
ZLIB_VERSION=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
GCC_VERSION=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
RECIPE=$(cat "$ROOT/scripts/mingw-git.sh" "$ROOT/tools/sh_stand_in.cpp" | sha256sum | cut -c1-12)
KEY="git_${GIT_VERSION#*:}-zlib_${ZLIB_VERSION}-gcc_${GCC_VERSION}-${RECIPE}"
PREFIX="$CACHE/$KEY"

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

source "$ROOT/scripts/deb-source.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-git-XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
echo "Building git $GIT_VERSION for Windows into $PREFIX" >&2
enable_source_packages git >&2
fetch_sources "$work" "git=$GIT_VERSION"
src=$(find "$work" -maxdepth 1 -type d -name 'git-*' | head -n1)

# Debian's mingw-w64 headers are all lower-case; git's Windows code names
# three of them as the Windows SDK spells them.
shim="$work/include"
mkdir -p "$shim"
for name in NTSecAPI.h Psapi.h tlHelp32.h; do
  echo "#include <${name,,}>" >"$shim/$name"
done
# git's MSYS2 settings turn on a probe of whether output goes to an MSYS
# terminal; under wine that probe crashes git whenever its output is a pipe
# made on the Linux side. Undefined after the command line's definitions,
# since leaving it off the make line means dropping the whole MSYS2 branch.
echo '#undef DETECT_MSYS_TTY' >"$shim/no-msys-tty.h"

# git's own Makefile, its MINGW branch chosen by the uname_* variables;
# everything that would need another library for Windows is left out
# (HTTPS transport, translations, Perl and Python commands, the Tk tools).
make -C "$src" -j "$JOBS" \
  CC="${CROSS}gcc" AR="${CROSS}ar" RC="${CROSS}windres -O coff" \
  uname_S=MINGW uname_R=2.0 uname_M=x86_64 uname_O=Msys uname_P=unknown uname_V=unknown MSYSTEM=MINGW64 \
  NO_CURL=1 NO_EXPAT=1 NO_OPENSSL=1 NO_GETTEXT=1 NO_PERL=1 NO_PYTHON=1 NO_TCLTK=1 NO_ICONV=1 \
  USE_LIBPCRE= HAVE_LIBCHARSET_H= \
  CFLAGS="-O2 -I$shim -include $shim/no-msys-tty.h" LDFLAGS="-static" \
  git.exe >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log" >&2; exit 1; }

# git finds its installation from the folder of git.exe less "bin"; an
# empty template folder there keeps every init and clone from warning that
# it has none.
out="$work/prefix"
mkdir -p "$out/bin" "$out/share/git-core/templates"
"${CROSS}strip" -o "$out/bin/git.exe" "$src/git.exe"
# git answers as the command its program file is named after.
cp "$out/bin/git.exe" "$out/bin/git-upload-pack.exe"
cp "$out/bin/git.exe" "$out/bin/git-receive-pack.exe"
"${CROSS}g++-posix" -std=c++20 -O2 -Wall -Wextra -Werror -municode -static -s \
  -o "$out/bin/sh.exe" "$ROOT/tools/sh_stand_in.cpp"

publish_to_cache "$out" "$PREFIX"
echo "Windows git built in $(($(date +%s) - started)) s" >&2
echo "$PREFIX"
