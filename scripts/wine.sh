#!/usr/bin/env bash
# Starts a Windows program under wine, as the tests and the window's smoke
# test do. About one start in a few thousand ends in wine's own start-up,
# before the program runs, with "failed to map the shared user data" (the
# Debian package comes without wine's preloader, which would reserve that
# page before anything else is mapped). Such a start is made again, at most
# twice; any other failure, and every failure of the program, is its own.
set -u
WINE=${WINE64:-/usr/lib/wine/wine64}
# The channel that reports the failed start stays on whatever else is off.
export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+virtual"
errors=$(mktemp)
child=
# Whoever stops this script (a test's time limit, a smoke test's clean-up)
# means the program.
trap '[ -n "$child" ] && kill "$child" 2>/dev/null' TERM INT
for attempt in 1 2 3; do
  exec 3> >(tee "$errors" >&2)
  copier=$!
  # An explicit stdin: a background command would otherwise read nothing.
  "$WINE" "$@" <&0 2>&3 &
  child=$!
  wait "$child"
  code=$?
  # A signal ends the wait early; the program may still be ending.
  while kill -0 "$child" 2>/dev/null; do
    wait "$child"
    code=$?
  done
  child=
  exec 3>&-
  # Processes the program left running (wine's own services at a prefix's
  # first start) keep the copy going; what wine said at the start is in the
  # file long before.
  for _ in $(seq 20); do
    kill -0 "$copier" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$code" -ne 0 ] && [ "$attempt" -lt 3 ] &&
    grep -q 'virtual_alloc_first_teb.*failed to map the shared user data' "$errors"; then
    echo "wine.sh: wine could not start the program; starting it again" >&2
    continue
  fi
  rm -f "$errors"
  exit "$code"
done
