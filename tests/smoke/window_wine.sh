#!/usr/bin/env bash
# The Windows program under wine, on the X display and in the wine prefix
# that scripts/wine-tests.sh sets up (no window manager). Checks: the
# credential-helper mode with no further arguments exits 1 without output;
# the window is 1440x900 and centred; it drew its title bar with the CJK
# font from the prefix's C:\windows\Fonts; a title-bar drag moves it by the
# pointer's travel (the system's own move loop), and so does a flick quicker
# than a frame after it (the program's fallback); a corner drag resizes it by
# the travel (the program's fallback: the system sizes no frameless window);
# the maximise button makes it cover the screen, drawn to its edges, and its
# buttons answer there; minimised and brought back as a window manager does
# it, it is still maximised; the restore button puts it back; the close
# button ends the process with exit code 0. A second start then drives a
# git flow against the Windows git (window_wine_git.sh). The screens are
# kept as smoke_window_wine*.png in the working folder for a person to look
# at.
#
#   window_wine.sh TOVIK_EXE POST_CHARS_EXE
#
# POST_CHARS_EXE (tests/smoke/post_chars.cpp) types text into the window as
# WM_CHAR messages.
set -euo pipefail
TOVIK=$1
POST_CHARS=$2
WINE=${WINE:-$(dirname "$0")/../../scripts/wine.sh}
: "${DISPLAY:?run through scripts/wine-tests.sh, which starts the display}"
PREFIX=${WINEPREFIX:-$HOME/.wine}
export WINEDEBUG=-all
work=$(mktemp -d)
app_pid=
# The program's data folder in the prefix, once the git flow has written its
# stores there; the tests that run after this one share the prefix.
data=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$data" ] && rm -f "$data/identities-v3.json" "$data/preferences.json" "$data/repositories.json"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  import -window root "$work/failure.png" 2>/dev/null && cp "$work/failure.png" smoke_window_wine.png &&
    echo "screen at failure: $PWD/smoke_window_wine.png" >&2
  [ -f "$work/app.log" ] && sed 's/^/app: /' "$work/app.log" >&2
  exit 1
}

. "$(dirname "$0")/window_helpers.sh"

# Sets the window's WM_STATE (ICCCM: 1 normal, 3 iconic) as a window
# manager does; wine restores a minimised window when the state turns
# normal. No tool at hand sets a property of that type, hence Xlib itself.
set_wm_state() {
  python3 - "$wid" "$1" <<'EOF'
import ctypes
import sys

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
wm_state = xlib.XInternAtom(display, b"WM_STATE", 0)
# The state and the icon window: 32-bit items, which Xlib takes as C longs.
value = (ctypes.c_long * 2)(int(sys.argv[2]), 0)
xlib.XChangeProperty(display, int(sys.argv[1]), wm_state, wm_state, 32, 0, value, 2)  # PropModeReplace
xlib.XCloseDisplay(display)
EOF
}

# The credential-helper mode decides before anything of the window runs.
set +e
"$WINE" "$TOVIK" credential-helper >"$work/out" 2>"$work/err" </dev/null
code=$?
set -e
[ "$code" = 1 ] || fail "'credential-helper' exited $code, expected 1"
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "'credential-helper' printed: $(cat "$work/out" "$work/err")"

# A CJK font where Windows keeps its fonts, under the first name the program
# looks for. The Noto collection's first face draws the Chinese characters.
fonts="$PREFIX/drive_c/windows/Fonts"
[ -d "$fonts" ] || fail "no Fonts folder in the wine prefix $PREFIX"
ln -sf /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/simhei.ttf"
# Atlases kept from earlier runs would hide which font this run used.
find "$PREFIX/drive_c/users" -name 'font-atlas-*.bin' -delete 2>/dev/null || true

"$WINE" "$TOVIK" >"$work/app.log" 2>&1 </dev/null &
app_pid=$!

wait_for find_window || fail "no window named tovik appeared"


read -r SCREEN_W SCREEN_H < <(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
left=$(((SCREEN_W - 1440) / 2))
top=$(((SCREEN_H - 900) / 2))
# No task bar: the work area is the whole screen.
expect_geometry "$left,$top 1440x900" "at start"

title_drawn() { title_drawn_at $((left + 300)) $((top + 20)); }
wait_for title_drawn || fail "the title bar was not drawn (pixel $(pixel $((left + 300)) $((top + 20))))"
colours=$(convert "$work/shot.png" -format '%k' info:)
[ "$colours" -gt 20 ] || fail "the screen holds only $colours colours"
# The atlas the window drew with was built from the prefix's font.
atlas_from_windows_font() {
  find "$PREFIX/drive_c/users" -name 'font-atlas-*.bin' -print0 2>/dev/null |
    xargs -0 -r grep -alF 'C:\windows\Fonts\simhei.ttf' | grep -q .
}
wait_for atlas_from_windows_font || fail "the window did not install C:\\windows\\Fonts\\simhei.ttf"
cp "$work/shot.png" smoke_window_wine.png

# A title-bar drag of 200x50 moves the window by exactly that.
drag $((left + 400)) $((top + 20)) 200 50
left=$((left + 200))
top=$((top + 50))
expect_geometry "$left,$top 1440x900" "after the title-bar drag"
# A flick quicker than a frame, from where the pointer rests after the
# system's move and with its release above the window, moves it back.
flick $((left + 400)) $((top + 20)) -200 -50
expect_geometry "$((left - 200)),$((top - 50)) 1440x900" "after a title-bar flick back"
flick $((left + 200)) $((top - 30)) 200 50
expect_geometry "$left,$top 1440x900" "after a title-bar flick"

# The bottom-right corner dragged by -200x-100 shrinks it by exactly that.
drag $((left + 1440 - 3)) $((top + 900 - 3)) -200 -100
expect_geometry "$left,$top 1240x800" "after the corner drag"

# The title-bar buttons are 46 wide; while the window is not maximised they
# end 11 in from its right edge and 5 below its top, else at its corner.
# Maximised, the window covers the screen (no task bar: the work area is the
# whole screen) and draws to its edges: the title bar to its right end, the
# status bar's top line 23 px above its bottom.
click_at $((left + 1240 - 11 - 46 - 23)) $((top + 20))
expect_geometry "0,0 ${SCREEN_W}x${SCREEN_H}" "after the maximise button"
maximised_drawn() {
  title_drawn_at $((SCREEN_W - 150)) 20 && [ "$(pixel_of_shot $((SCREEN_W / 2)) $((SCREEN_H - 23)))" = "srgb(197,197,197)" ]
}
wait_for maximised_drawn || fail "the maximised window was not drawn to its edges"
cp "$work/shot.png" smoke_window_wine_maximised.png

# The minimise button asks the window manager to iconify the window (wine
# says so in the hints). Xvfb runs none, so the test brings it back as one
# does: the window's WM_STATE goes to iconic and then to normal.
click_at $((SCREEN_W - 3 * 46 + 23)) 19
wm_hints_say() { xprop -id "$wid" WM_HINTS | grep -q "Initial state is $1 State"; }
wait_for wm_hints_say Iconic || fail "the minimise button did not minimise: $(xprop -id "$wid" WM_HINTS)"
set_wm_state 3
set_wm_state 1
wait_for wm_hints_say Normal || fail "the window was not restored: $(xprop -id "$wid" WM_HINTS)"
expect_geometry "0,0 ${SCREEN_W}x${SCREEN_H}" "back from minimised"

# Its restore button, where the maximised window draws it, puts it back.
click_at $((SCREEN_W - 46 - 23)) 19
expect_geometry "$left,$top 1240x800" "after the restore button"

# The close button ends the run.
click_at $((left + 1240 - 11 - 23)) $((top + 20))
wait_for_exit
app_pid=
[ "$code" = 0 ] || fail "tovik.exe exited with $code after closing"

. "$(dirname "$0")/window_wine_git.sh"
exit 0
