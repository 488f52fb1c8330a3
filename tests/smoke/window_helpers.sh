# Helpers of the real-window smoke tests, sourced by window.sh and
# window_wine.sh; they read the caller's `wid`, `app_pid` and `fail`.

# Waits up to 30 s for a command to succeed: a sanitizer build, or wine, on
# a busy machine can take seconds for a frame.
wait_for() {
  for _ in $(seq 300); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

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
