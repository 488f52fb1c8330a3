#!/usr/bin/env bash
# The credential-helper mode runs without a display and without touching the
# data folder; every other command line is the window mode, which without a
# display reports "Error: ..." and exits 1.
set -uo pipefail
TOVIK=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs tovik with no display and a fresh HOME; sets code, out, err.
run() {
  rm -rf "$work/home" && mkdir -p "$work/home"
  env -u DISPLAY -u WAYLAND_DISPLAY -u APPDATA HOME="$work/home" "$TOVIK" "$@" \
    >"$work/out" 2>"$work/err" </dev/null
  code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

run credential-helper --identity x store
[ "$code" = 0 ] || fail "credential-helper store exited $code"
[ -z "$out$err" ] || fail "credential-helper store printed: $out$err"
[ -z "$(ls -A "$work/home")" ] || fail "credential-helper store touched HOME: $(ls -A "$work/home")"

run credential-helper --identity x erase
[ "$code" = 0 ] || fail "credential-helper erase exited $code"

for args in "credential-helper" "credential-helper --identity x" "credential-helper --identity x store extra"; do
  # shellcheck disable=SC2086
  run $args
  [ "$code" = 1 ] || fail "'$args' exited $code, expected 1"
  [ -z "$out$err" ] || fail "'$args' printed: $out$err"
done

# Only the exact second argument selects the helper; anything else opens
# the window, which needs a display.
for args in "" "Credential-Helper --identity x store" "credential-helperx --identity x store" "--unknown"; do
  # shellcheck disable=SC2086
  run $args
  [ "$code" = 1 ] || fail "'$args' exited $code, expected 1"
  case "$err" in
    "Error: "*) ;;
    *) fail "'$args' wrote '$err' to stderr, expected 'Error: ...'" ;;
  esac
  [ -z "$out" ] || fail "'$args' printed on stdout: $out"
done

exit $((failures > 0))
