#!/usr/bin/env bash
# Runs the Windows build's tests under wine, in a throw-away prefix, on a
# virtual X display of its own (the window's smoke test draws there), with
# the Windows git of scripts/mingw-git.sh on the Windows PATH.
#   scripts/wine-tests.sh BUILD_WIN_DIR [CTEST_ARGUMENT...]   e.g. -R git_test
# TOVIK_WINDOWS_GIT names that git's folder when it is already known.
# Each test program is one ctest entry or a few shards of it (one wine start
# each); the entries run in parallel against one wine server.
set -euo pipefail
BUILD_WIN=${1:?usage: $0 BUILD_WIN_DIR [CTEST_ARGUMENT...]}
shift
WINE=$(dirname "$0")/wine.sh
# Debian's wine64 package installs the server beside wine64 and puts neither
# on PATH.
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
if [ ! -x "$WINESERVER" ]; then
  echo "$WINESERVER not found (Debian package wine64)" >&2
  exit 1
fi

GIT_WIN=${TOVIK_WINDOWS_GIT:-$("$(dirname "$0")/mingw-git.sh")}
# Wine sees the Linux root as drive Z:.
GIT_WIN_BIN="Z:$(cd "$GIT_WIN/bin" && pwd)"
export WINEPATH="${GIT_WIN_BIN//\//\\}${WINEPATH:+;$WINEPATH}"

# Quiet, but for the channel that says why wine could not load a program's
# libraries; scripts/wine.sh adds the one for its address space. A start
# that failed in wine would otherwise be a test with no output at all.
export WINEDEBUG=-all,err+module
# No Mono or Gecko: nothing here needs them, and asking for them slows the
# prefix's creation.
# No crash debugger either: attached to a test process with many threads it
# can hang until the time limit instead of letting the crash fail the test.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Assigned apart from the export, which would hide mktemp's failure and
# leave wine the user's own prefix.
WINEPREFIX=$(mktemp -d /tmp/tovik-wine-XXXXXX)
export WINEPREFIX
xvfb_pid=
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

started=$(date +%s)
# The display comes first: the prefix's desktop process, started with the
# prefix, decides for every later wine process which display they draw on.
# A display number of its own, so parallel runs do not collide. Without
# -noreset the server resets whenever its last client leaves (the desktop
# process ends with an idle wineserver) and drops a client connecting then.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$WINEPREFIX.display" 2>"$WINEPREFIX.xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$WINEPREFIX.display" ] && break
  sleep 0.1
done
if [ ! -s "$WINEPREFIX.display" ]; then
  echo "Xvfb did not start: $(cat "$WINEPREFIX.xvfb.log")" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$WINEPREFIX.display")"
rm -f "$WINEPREFIX.display" "$WINEPREFIX.xvfb.log"
# One wine server for the whole run, kept between test processes instead of
# restarted for each; it ends on its own a minute after the last one should
# this script be killed before its clean-up.
"$WINESERVER" -p60
# Bring the prefix up once, so the test processes do not race to create it.
"$WINE" cmd /c exit >/dev/null 2>&1 || true
echo "Wine prefix ready: $(($(date +%s) - started)) s"

rc=0
ctest --test-dir "$BUILD_WIN" -j "${TOVIK_JOBS:-$(nproc)}" --output-on-failure --no-tests=error --timeout 900 "$@" || rc=$?
echo "Windows tests under wine: $(($(date +%s) - started)) s"
exit "$rc"
