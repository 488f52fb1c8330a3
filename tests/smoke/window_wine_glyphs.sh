#!/usr/bin/env bash
# The Windows program under wine, on the X display and in the wine prefix
# that scripts/wine-tests.sh sets up, draws the user's own text in
# characters beyond the common Chinese ones with the CJK font from the
# prefix's C:\windows\Fonts, and letters that font lacks with the fallback
# font from the same folder: started with a recent list that names a
# repository of such commit subjects, it opens it from the side panel
# (against the Windows git on wine's PATH), and its history table shows each
# subject in its own glyphs, not as the question marks that a row of as many
# "?" shows. The screen is left as smoke_window_wine_glyphs.png in the
# working folder for a person to look at.
#
#   window_wine_glyphs.sh TOVIK_EXE
set -euo pipefail
TOVIK=$1
WINE=${WINE:-$(dirname "$0")/../../scripts/wine.sh}
: "${DISPLAY:?run through scripts/wine-tests.sh, which starts the display}"
PREFIX=${WINEPREFIX:-$HOME/.wine}
export WINEDEBUG=-all
work=$(mktemp -d)
app_pid=
data=
fonts=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # The prefix, and with it the data folder, is shared with the tests that
  # run after this one.
  [ -n "$data" ] && rm -f "$data/identities-v3.json" "$data/preferences.json" "$data/repositories.json"
  [ -n "$fonts" ] && rm -f "$fonts/segoeui.ttf"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" smoke_window_wine_glyphs.png &&
    echo "screen at failure: $PWD/smoke_window_wine_glyphs.png" >&2
  [ -f "$work/app.log" ] && sed 's/^/app: /' "$work/app.log" >&2
  exit 1
}

. "$(dirname "$0")/window_helpers.sh"

# The CJK font where Windows keeps its fonts, as window_wine.sh puts it.
fonts="$PREFIX/drive_c/windows/Fonts"
[ -d "$fonts" ] || fail "no Fonts folder in the wine prefix $PREFIX"
ln -sf /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/simhei.ttf"
# A fallback font under the first name the program looks for there (wine
# ships no Segoe UI); the test takes it out again, as the prefix is shared.
ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/segoeui.ttf"

# The program's data folder is the prefix's %APPDATA%\tovik (wine sets
# APPDATA itself, whatever the environment says); its recent list names the
# repository by its Windows path, under drive Z:.
appdata=$("$WINE" cmd /c echo %APPDATA% </dev/null | tr -d '\r')
[[ $appdata == C:\\* ]] || fail "wine's %APPDATA% is '$appdata', not on drive C:"
appdata=${appdata#C:}
data="$PREFIX/drive_c${appdata//\\//}/tovik"
mkdir -p "$data"
rm -f "$data/identities-v3.json" "$data/preferences.json"
make_glyph_repo "$work/repo"
windows_repo="Z:${work//\//\\\\}\\\\repo"
printf '[\n  "%s"\n]' "$windows_repo" >"$data/repositories.json"

"$WINE" "$TOVIK" >"$work/app.log" 2>&1 </dev/null &
app_pid=$!
wait_for find_window || fail "no window named tovik appeared"
read -r SCREEN_W SCREEN_H < <(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
left=$(((SCREEN_W - 1440) / 2))
top=$(((SCREEN_H - 900) / 2))
expect_geometry "$left,$top 1440x900" "at start"

# Under wine every git call of the program costs a good part of a second,
# and opening a repository makes several.
HISTORY_WAIT_SECONDS=120 open_recent_glyph_repo
# The table's rows come from a git call of their own after the working tree's.
WAIT_SECONDS=60 wait_for glyphs_drawn || fail "the history does not show the subjects in their own glyphs: $glyph_report"
cp "$work/shot.png" smoke_window_wine_glyphs.png

click_at $((left + 1440 - 11 - 23)) $((top + 20))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik.exe exited with $code after closing"
exit 0
