#!/usr/bin/env bash
# Starts the real window under Xvfb (no window manager) with a temporary
# HOME whose repositories.json names a fixture repository, and checks: the
# window is 1440x900 and centred and tells window managers its minimum size,
# it drew, a title-bar drag or flick moves it and a corner drag grows it by
# exactly the pointer's travel (the program's own fallback, since no window
# manager moves it), made smaller than its minimum from outside it still
# draws and answers, and closing it ends the process with exit code 0.
set -euo pipefail
TOVIK=$1
SCREEN_W=2560
SCREEN_H=1440
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then import -window root "$work/failure.png" 2>/dev/null &&
    echo "screen at failure: $(convert "$work/failure.png" -format '%k colours' info:)" >&2; fi
  [ -f "$work/app.log" ] && sed 's/^/app: /' "$work/app.log" >&2
  exit 1
}

. "$(dirname "$0")/window_helpers.sh"

make_home_with_repo
start_xvfb "$SCREEN_W" "$SCREEN_H"

import -window root "$work/before.png"
HOME="$work/home" "$TOVIK" >"$work/app.log" 2>&1 &
app_pid=$!

wait_for find_window || fail "no window named tovik appeared"


# 1440x900, centred on the 2560x1440 screen (no task bar: the work area is the screen).
expect_geometry "560,270 1440x900" "at start"

# Window managers that honour it hold the window to 1050x680.
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 1050 by 680" <<<"$hints" || fail "no minimum size in the hints: $hints"

# It drew: the title bar's blue, and the screen is no longer one colour.
title_drawn() { title_drawn_at 700 290; }
wait_for title_drawn || fail "the title bar was not drawn (pixel $(pixel 700 290))"
colours=$(convert "$work/shot.png" -format '%k' info:)
[ "$colours" -gt 20 ] || fail "the screen holds only $colours colours"
[ "$(convert "$work/before.png" -format '%k' info:)" -le 2 ] || fail "the screen was not blank before the start"
cp "$work/shot.png" "${TOVIK_SMOKE_SCREENSHOT:-/dev/null}" 2>/dev/null || true

# A title-bar drag of 200x100 moves the window by exactly that.
drag 860 290 200 100
expect_geometry "760,370 1440x900" "after the title-bar drag"
# So does a flick quicker than a frame, with its release above the window.
flick 960 390 -200 -100
expect_geometry "560,270 1440x900" "after a title-bar flick back"
flick 760 290 200 100
expect_geometry "760,370 1440x900" "after a title-bar flick"

# A drag of the bottom-right corner by 200x100 grows it by exactly that.
drag $((760 + 1440 - 3)) $((370 + 900 - 3)) 200 100
expect_geometry "760,370 1640x1000" "after the corner drag"

# A press and release within the click distance changes nothing.
drag 1000 390 3 2
sleep 0.3
expect_geometry "760,370 1640x1000" "after a click on the title bar"

# Made smaller than its minimum from outside (nothing here holds it to the
# hints), the window still draws its title bar and panels.
xdotool windowsize "$wid" 1024 700
expect_geometry "760,370 1024x700" "after the resize from outside"
small_drawn() {
  title_drawn_at 1500 390 && [ "$(convert "$work/shot.png" -crop 1024x700+760+370 -format '%k' info:)" -gt 20 ]
}
wait_for small_drawn || fail "the window below its minimum size was not drawn"

# The close button (46 wide, ending 11 in from the right edge) ends the run.
click_at $((760 + 1024 - 11 - 23)) $((370 + 20))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik exited with $code after closing"
exit 0
