#!/usr/bin/env bash
# Starts the real window under Xvfb with a window manager (openbox), as on
# every Linux desktop, and checks: the maximise button makes the window
# cover the screen and it draws the maximised layout there (its title-bar
# buttons at the screen's right edge, the status bar at its bottom, no
# black area); the restore button, where the maximised window draws it,
# puts the window back and it draws the restored layout; the close button
# ends the process with exit code 0. The maximised and restored screens are
# left as smoke_window_wm_maximised.png and smoke_window_wm_restored.png in
# the working folder for a person to look at.
#
#   window_wm.sh TOVIK
set -euo pipefail
TOVIK=$1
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
    cp "$work/failure.png" smoke_window_wm_failure.png && echo "screen at failure: $PWD/smoke_window_wm_failure.png" >&2
  fi
  [ -f "$work/app.log" ] && sed 's/^/app: /' "$work/app.log" >&2
  [ -f "$work/wm.log" ] && sed 's/^/openbox: /' "$work/wm.log" >&2
  exit 1
}

. "$(dirname "$0")/window_helpers.sh"

make_home_with_repo
start_xvfb "$SCREEN_W" "$SCREEN_H"

HOME="$work/home" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
# A window manager announces itself on the root window once it manages.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for wm_running || fail "openbox did not start"

HOME="$work/home" "$TOVIK" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for find_window || fail "no window named tovik appeared"

# 1440x900, centred on the 1920x1080 screen (no panel: the work area is the
# screen).
left=$(((SCREEN_W - 1440) / 2))
top=$(((SCREEN_H - 900) / 2))
expect_geometry "$left,$top 1440x900" "at start"

# The title-bar buttons are 46 wide, each a white icon on the title bar's
# blue; while the window is not maximised they end 11 in from its right
# edge and 5 below its top, else at its corner. Looked for in the last
# capture: a 13x13 square around a button's centre holds the blue, focused
# or not, and a pixel near white.
BUTTON_W=46
icon_at() {
  local square="13x13+$(($1 - 6))+$(($2 - 6))"
  convert "$work/shot.png" -crop "$square" +repage -format '%c' histogram:info: | grep -qE "$TITLE_BLUES" &&
    [ "$(convert "$work/shot.png" -crop "$square" +repage -colorspace gray -format '%[fx:maxima>0.75]' info:)" = 1 ]
}
# Pixels of the last capture's WxH+X+Y that lie in a 9x9 square of black:
# text and icons have black pixels, but no black area.
black_area() {
  convert "$work/shot.png" -crop "$1" +repage -fill white +opaque black -colorspace gray \
    -morphology Dilate Square:4 -format '%[fx:round((1-mean)*w*h)]' info:
}
# The layout of a window at X,Y of WxH (maximised or not) is what the
# screen shows there: the three buttons at its right edge, the status bar's
# top line 23 px above its bottom, and no black area.
layout_drawn() {
  local x=$1 y=$2 w=$3 h=$4 maximised=$5 right cy k
  import -window root "$work/shot.png" || return 1
  if [ "$maximised" = 1 ]; then
    right=$((x + w))
    cy=$((y + 19))
  else
    right=$((x + w - 11))
    cy=$((y + 21))
  fi
  for k in 0 1 2; do
    icon_at $((right - BUTTON_W * k - BUTTON_W / 2)) "$cy" || return 1
  done
  [ "$(pixel_of_shot $((x + w / 2)) $((y + h - 23)))" = "srgb(197,197,197)" ] || return 1
  [ "$(black_area "${w}x${h}+${x}+${y}")" = 0 ]
}
describe_screen() {
  echo "pixel at the status bar's line: $(pixel_of_shot $(($1 + $3 / 2)) $(($2 + $4 - 23)))," \
    "pixels in black areas: $(black_area "${3}x${4}+${1}+${2}")"
}

wait_for layout_drawn "$left" "$top" 1440 900 0 ||
  fail "the window was not drawn at start ($(describe_screen "$left" "$top" 1440 900))"

# Whether the title-bar button at CX,CY of a window whose buttons end at
# RIGHT shows the pointer over it: its hover fill differs from the title
# bar beside the buttons.
button_hovered() {
  local cx=$1 cy=$2 right=$3
  import -window root "$work/shot.png" || return 1
  [ "$(pixel_of_shot $((cx - BUTTON_W / 2 + 3)) $((cy - 12)))" != \
    "$(pixel_of_shot $((right - 3 * BUTTON_W - 20)) $((cy - 12)))" ]
}
# A click on that button once it shows the pointer over it, so the press
# reaches a frame that knows where the pointer is.
click_button() {
  xdotool mousemove "$1" "$2"
  wait_for button_hovered "$@" || fail "the button at $1,$2 did not show the pointer over it"
  xdotool click 1
}

# The window manager maximises it to the whole screen, and the screen shows
# the maximised layout. The pointer rests where the maximise button was,
# over nothing that changes when hovered: a frame painted for the pointer
# would paint over a picture that the size change left wrong.
click_button $((left + 1440 - 11 - BUTTON_W - BUTTON_W / 2)) $((top + 21)) $((left + 1440 - 11))
expect_geometry "0,0 ${SCREEN_W}x${SCREEN_H}" "after the maximise button"
wait_for layout_drawn 0 0 "$SCREEN_W" "$SCREEN_H" 1 ||
  fail "the maximised window does not show its layout ($(describe_screen 0 0 "$SCREEN_W" "$SCREEN_H"))"
cp "$work/shot.png" smoke_window_wm_maximised.png

# Its restore button, where the maximised window draws it, puts it back;
# the pointer is then outside the window.
click_button $((SCREEN_W - BUTTON_W - BUTTON_W / 2)) 19 "$SCREEN_W"
expect_geometry "$left,$top 1440x900" "after the restore button"
wait_for layout_drawn "$left" "$top" 1440 900 0 ||
  fail "the restored window does not show its layout ($(describe_screen "$left" "$top" 1440 900))"
cp "$work/shot.png" smoke_window_wm_restored.png

# The close button ends the run.
click_button $((left + 1440 - 11 - BUTTON_W / 2)) $((top + 21)) $((left + 1440 - 11))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik exited with $code after closing"
exit 0
