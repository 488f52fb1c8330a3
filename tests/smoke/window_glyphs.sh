#!/usr/bin/env bash
# The user's own text in characters beyond the common Chinese ones and in
# letters the CJK font lacks (drawn from the fallback font), read from the
# real window's pixels: the program, started under Xvfb (and, with
# a second argument "openbox", under that window manager) with a temporary
# HOME whose recent list names a repository of such commit subjects, opens
# it from the side panel, and its history table shows each subject in its
# own glyphs, not as the question marks that a row of as many "?" shows.
# The screen is left as smoke_window_glyphs.png (smoke_window_glyphs_wm.png
# under openbox) in the working folder for a person to look at.
#
#   window_glyphs.sh TOVIK [openbox]
set -euo pipefail
TOVIK=$1
WM=${2:-}
suffix=${WM:+_wm}
SCREEN_W=1920
SCREEN_H=1080
work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null; then
    cp "$work/failure.png" "smoke_window_glyphs${suffix}.png" &&
      echo "screen at failure: $PWD/smoke_window_glyphs${suffix}.png" >&2
  fi
  [ -f "$work/app.log" ] && sed 's/^/app: /' "$work/app.log" >&2
  [ -f "$work/wm.log" ] && sed 's/^/openbox: /' "$work/wm.log" >&2
  exit 1
}

. "$(dirname "$0")/window_helpers.sh"

make_glyph_repo "$work/repo"
mkdir -p "$work/home/.config/tovik"
printf '[\n  "%s"\n]' "$work/repo" >"$work/home/.config/tovik/repositories.json"
start_xvfb "$SCREEN_W" "$SCREEN_H"

if [ "$WM" = openbox ]; then
  HOME="$work/home" openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for wm_running || fail "openbox did not start"
elif [ -n "$WM" ]; then
  fail "unknown window manager '$WM'"
fi

HOME="$work/home" "$TOVIK" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for find_window || fail "no window named tovik appeared"
left=$(((SCREEN_W - 1440) / 2))
top=$(((SCREEN_H - 900) / 2))
expect_geometry "$left,$top 1440x900" "at start"

open_recent_glyph_repo
wait_for glyphs_drawn || fail "the history does not show the subjects in their own glyphs: $glyph_report"
cp "$work/shot.png" "smoke_window_glyphs${suffix}.png"

click_at $((left + 1440 - 11 - 23)) $((top + 20))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik exited with $code after closing"
exit 0
