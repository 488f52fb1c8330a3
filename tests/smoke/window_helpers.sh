# Helpers of the real-window smoke tests, sourced by window.sh,
# window_wm.sh and window_wine.sh; they read the caller's `wid`, `app_pid`,
# `work` and `fail`, and start_xvfb sets its `xvfb_pid`.

# Waits up to 30 s (WAIT_SECONDS) for a command to succeed: a sanitizer
# build, or wine, on a busy machine can take seconds for a frame. Counted by
# the clock, not by tries, since a look at the whole screen can itself take
# a second there.
wait_for() {
  local deadline=$((SECONDS + ${WAIT_SECONDS:-30}))
  while :; do
    if "$@"; then return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A repository with one commit at $work/repo, and a HOME at $work/home whose
# list of recent repositories names it.
make_home_with_repo() {
  git init -q -b main "$work/repo"
  git -C "$work/repo" -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m init
  mkdir -p "$work/home/.config/tovik"
  printf '[\n  "%s"\n]' "$work/repo" >"$work/home/.config/tovik/repositories.json"
}

# Xvfb with a screen of WIDTH x HEIGHT on a display number of its own, so
# parallel runs do not collide, and DISPLAY naming it. `xvfb_pid` is set
# before the wait, so the caller's cleanup stops a server that never answers.
# Without -noreset the server resets when its last client leaves and drops a
# client still connecting then: the program, started just after a screen
# capture, could find no display.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
}

find_window() { wid=$(xdotool search --name '^tovik$' 2>/dev/null | head -n1) && [ -n "$wid" ]; }

# The screen captured into $work/shot.png, and a pixel of the last capture
# as convert names its colour ("srgb(r,g,b)").
pixel_of_shot() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
pixel() { import -window root "$work/shot.png" && pixel_of_shot "$1" "$2"; }
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }
pixel_is_not() { ! pixel_is "$@"; }
# The title bar's blue, focused or not, as an extended regular expression.
TITLE_BLUES='srgb\((24,83,156|75,104,143)\)'
title_drawn_at() { [[ "$(pixel "$1" "$2")" =~ ^$TITLE_BLUES$ ]]; }

geometry() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "${X},${Y} ${WIDTH}x${HEIGHT}"
}
geometry_is() { [ "$(geometry)" = "$1" ]; }
expect_geometry() {
  local want=$1 what=$2
  wait_for geometry_is "$want" || fail "$what: window at $(geometry), expected $want"
}

# Waits up to 30 s for the program to end (a sanitizer build's leak check or
# wine's own shutdown take seconds on a busy machine), stops it past that,
# and sets `code` to its exit status. Waited for here rather than by a
# background sleep: ctest keeps a test open while anything it started holds
# its output.
wait_for_exit() {
  local state
  for _ in $(seq 300); do
    state=$(ps -o stat= -p "$app_pid" 2>/dev/null) || break
    [[ $state == Z* ]] && break
    sleep 0.1
  done
  kill "$app_pid" 2>/dev/null || true
  set +e
  wait "$app_pid"
  code=$?
  set -e
}

# A click at X,Y once the pointer has rested there for a frame to see it.
click_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool click 1
}

# A press at X,Y, a pointer travel of DX,DY in ten steps, and a release.
drag() {
  local x=$1 y=$2 dx=$3 dy=$4 k
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for k in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + dx * k / 10)) $((y + dy * k / 10))
    sleep 0.02
  done
  sleep 0.2
  xdotool mouseup 1
}

# The same travel quicker than a frame: press, moves and release reach the
# program in one batch of events.
flick() {
  local x=$1 y=$2 dx=$3 dy=$4
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1 mousemove $((x + dx / 2)) $((y + dy / 2)) mousemove $((x + dx)) $((y + dy)) mouseup 1
}
