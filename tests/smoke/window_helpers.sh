# Helpers of the real-window smoke tests, sourced by window.sh,
# window_wm.sh, window_glyphs.sh and window_wine.sh; they read the caller's
# `wid`, `app_pid`, `work`, `left`, `top` and `fail`, and start_xvfb sets
# its `xvfb_pid`.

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

# The history of the glyph checks, newest first: subjects in characters
# beyond the common Chinese ones (rarer Chinese, Korean, Greek, Cyrillic,
# the CJK extension A), and in letters the CJK font lacks (Polish ł Ł,
# Greek ά with tonos, Hungarian ő, Turkish ş), then subjects of as many
# literal question marks. A character no font of the window's holds is
# drawn as "?" with the question mark's advance, so such a subject would
# look exactly like the one of as many "?". The newest commit, which
# carries the branch label, holds all of them, in names, for a person
# looking at the screen.
GLYPH_SUBJECTS=("溢喆玥昇 한국어 ΩΣΔ ЖЯЮ 㐀 Michał Łukasz Σωκράτης Ödön őş" "㐀" "ЖЯЮ" "ΩΣΔ" "한국어" "溢喆玥昇"
  "łŁάőş" "?" "???" "????" "?????")
# Which of those rows each checked subject is compared with (rows counted
# from the working-tree row, 0, at the table's top).
GLYPH_PAIRS=("2:8" "3:9" "4:9" "5:9" "6:10" "7:11")

# A repository at $1 whose history shows GLYPH_SUBJECTS.
make_glyph_repo() {
  local k
  git init -q -b main "$1"
  for ((k = ${#GLYPH_SUBJECTS[@]} - 1; k >= 0; k--)); do
    git -C "$1" -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m "${GLYPH_SUBJECTS[$k]}"
  done
  [ "$(git -C "$1" log -1 --format=%s)" = "${GLYPH_SUBJECTS[0]}" ] || fail "the glyph repository has no history"
}

# The history table of a 1440x900 window at $left,$top: rows of 21 from
# 205 below its top, the subject column's text from 316 in.
glyph_row_crop() { echo "240x21+$((left + 316))+$((top + 205 + 21 * $1))"; }
# Pixels of the last capture's history row $1 darker than the rows'
# backgrounds (white and a light stripe): the text's ink, edges included.
ink_of_row() {
  convert "$work/shot.png" -crop "$(glyph_row_crop "$1")" +repage -colorspace gray -threshold 90% -negate \
    -format '%[fx:round(mean*w*h)]' info:
}
# Pixels where the ink of rows $1 and $2 differs.
ink_differing() {
  convert \( "$work/shot.png" -crop "$(glyph_row_crop "$1")" +repage \) \
    \( "$work/shot.png" -crop "$(glyph_row_crop "$2")" +repage \) \
    -colorspace gray -threshold 90% -compose difference -composite -format '%[fx:round(mean*w*h)]' info:
}
# Whether the screen, captured anew, shows every checked subject in its own
# glyphs: each one's ink differs from its row of question marks in at least
# half as many pixels as that row's ink has, and has at least half as much
# ink (a subject drawn as "?" differs in none; one drawn blank, as before
# its glyphs came, has none). The question-mark rows must show.
glyphs_drawn() {
  local pair r q ink_r ink_q differing shown=0
  import -window root "$work/shot.png" || return 1
  glyph_report=
  for pair in "${GLYPH_PAIRS[@]}"; do
    r=${pair%:*}
    q=${pair#*:}
    ink_r=$(ink_of_row "$r")
    ink_q=$(ink_of_row "$q")
    differing=$(ink_differing "$r" "$q")
    glyph_report+="'${GLYPH_SUBJECTS[$((r - 1))]}' ink $ink_r, differing in $differing"
    glyph_report+=" from '${GLYPH_SUBJECTS[$((q - 1))]}' of ink $ink_q; "
    [ "$ink_q" -ge 4 ] && [ $((2 * ink_r)) -ge "$ink_q" ] && [ $((2 * differing)) -ge "$ink_q" ] || shown=1
  done
  return "$shown"
}

# Opens the only entry of the recent list of a 1440x900 window at
# $left,$top with nothing open, once its name is drawn, and waits for the
# history table with its working-tree row chosen (up to 60 s, or
# HISTORY_WAIT_SECONDS). The pointer stays on the entry until then: a frame
# that takes long on a busy machine reads the pointer where it is when it
# takes the click in, so moving it away at once would move the click off the
# entry. A click the program was too busy to act on is given again every
# 15 s: what is checked here is the history's glyphs, not the click. The
# pointer then rests on the title bar, where it makes nothing look hovered.
open_recent_glyph_repo() {
  recent_entry_drawn() {
    import -window root "$work/shot.png" &&
      [ "$(convert "$work/shot.png" -crop "120x14+$((left + 6))+$((top + 347))" +repage -colorspace gray \
        -threshold 90% -negate -format '%[fx:round(mean*w*h)]' info:)" -ge 10 ]
  }
  wait_for recent_entry_drawn || fail "the recent list shows no entry"
  history_opened() { pixel_is $((left + 600)) $((top + 215)) "srgb(43,119,203)"; }
  local deadline=$((SECONDS + ${HISTORY_WAIT_SECONDS:-60}))
  while :; do
    click_at $((left + 40)) $((top + 354))
    WAIT_SECONDS=15 wait_for history_opened && break
    [ "$SECONDS" -lt "$deadline" ] || fail "the recent entry opened no history"
  done
  xdotool mousemove $((left + 700)) $((top + 20))
}
