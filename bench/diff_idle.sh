#!/usr/bin/env bash
# How idle the real window is, under Xvfb (software OpenGL, no window
# manager), while it shows a diff and nobody touches it: the CPU time per
# second of the process and of the git processes it started, and how many
# git runs and diff runs it started, over a stretch with no input, twice:
# with nothing changing ("quiet"), and with another file of the working
# tree written every 2 s ("other file", as an editor saving or a build
# writing while the window sits there), each write bringing a new snapshot.
# Cases:
#   - one file committed as a 10 MB line of `x` and changed in the working
#     tree to a 10 MB line of `y`, its unstaged diff shown (working-tree tab);
#   - the same change staged, its staged diff shown;
#   - that change committed, the commit's diff shown (history tab);
#   - a short line changed, its unstaged diff shown, for comparison.
# Each given build runs every case in turn, in the same run, so builds can
# be compared as ratios on one machine state.
#
#   bench/diff_idle.sh SECONDS BUILD_DIR [BUILD_DIR...]
#
# Each BUILD_DIR holds a `tovik`. Git runs are counted by a `git` placed
# first on PATH that notes its arguments and runs the real one (its own cost
# is in the children's figure for every build alike). The figures depend on
# how busy the machine is: run it on a quiet one, and compare builds only
# within one run.
set -euo pipefail
SECONDS_IDLE=${1:?usage: $0 SECONDS BUILD_DIR [BUILD_DIR...]}
shift
[ $# -ge 1 ] || { echo "usage: $0 SECONDS BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
# shellcheck source=bench/virtual_display.sh
source "$(dirname "$0")/virtual_display.sh"

real_git=$(command -v git)
mkdir -p "$work/bin"
cat >"$work/bin/git" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/git.log"
exec "$real_git" "\$@"
EOF
chmod +x "$work/bin/git"

# The repositories, made once and then left alone, so no file in them is
# newer than the quiet stretch by the time it starts.
line() { head -c "$2" /dev/zero | tr '\0' "$1"; echo; }
make_repo() {  # $1 folder, $2 the line's length, $3 unstaged|staged|commit
  git init -q -b main "$1"
  git -C "$1" config user.name t
  git -C "$1" config user.email t@example.com
  line x "$2" >"$1/f.txt"
  git -C "$1" add f.txt
  git -C "$1" commit -q -m base
  line y "$2" >"$1/f.txt"
  case $3 in
    staged) git -C "$1" add f.txt ;;
    commit) git -C "$1" commit -q -a -m change ;;
  esac
  git -C "$1" status >/dev/null
}
make_repo "$work/long-unstaged" 10000000 unstaged
make_repo "$work/long-staged" 10000000 staged
make_repo "$work/long-commit" 10000000 commit
make_repo "$work/short-unstaged" 40 unstaged
sleep 4

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14+$15, $16+$17}' "/proc/$app_pid/stat"; }

# Starts BUILD $1 on repository $2 and shows its diff: on the working-tree
# tab (the side panel's first entry) the changed file's row, on the history
# tab (the second) the newest commit, whose first file's diff shows.
show_diff() {
  local build=$1 repo=$2 home=$work/home-$RANDOM
  mkdir -p "$home/.config/tovik"
  printf '[\n  "%s"\n]' "$repo" >"$home/.config/tovik/repositories.json"
  HOME=$home PATH="$work/bin:$PATH" "$build/tovik" >>"$work/app.log" 2>&1 &
  app_pid=$!
  xdotool search --sync --name '^tovik$' >/dev/null
  sleep 3
  eval "$(xdotool search --name '^tovik$' getwindowgeometry --shell 2>/dev/null | head -n 5)"
  xdotool mousemove $((X + 15)) $((Y + 348)) click 1
  sleep 4
  case ${repo##*/} in
    long-commit)
      xdotool mousemove $((X + 30)) $((Y + 181)) click 1
      sleep 1
      # The newest commit's row, below the row of uncommitted changes.
      xdotool mousemove $((X + 518)) $((Y + 236)) click 1 ;;
    long-staged)
      xdotool mousemove $((X + 30)) $((Y + 157)) click 1
      sleep 1
      # The first row of the staged files.
      xdotool mousemove $((X + 290)) $((Y + 236)) click 1 ;;
    *)
      xdotool mousemove $((X + 30)) $((Y + 157)) click 1
      sleep 1
      # The first row of the unstaged files.
      xdotool mousemove $((X + 290)) $((Y + 559)) click 1 ;;
  esac
  xdotool mousemove 10 10
}

# Measures one stretch of SECONDS_IDLE and prints its line; with $3 set,
# another file of repository $2 is written every 2 s meanwhile.
measure() {
  local label=$1 repo=$2 writes=${3:-} writer=
  : >"$work/git.log"
  read -r own0 kids0 < <(ticks)
  if [ -n "$writes" ]; then
    (for i in $(seq $((SECONDS_IDLE / 2))); do echo "$i" >"$repo/other.txt"; sleep 2; done) &
    writer=$!
  fi
  sleep "$SECONDS_IDLE"
  read -r own1 kids1 < <(ticks)
  [ -n "$writer" ] && { kill "$writer" 2>/dev/null || true; wait "$writer" 2>/dev/null || true; }
  runs=$(wc -l <"$work/git.log")
  diffs=$(grep -c -- ' diff \| diff-tree ' "$work/git.log" || true)
  awk -v c="$label" -v b="$build" -v o0="$own0" -v o1="$own1" -v k0="$kids0" -v k1="$kids1" -v hz="$hz" \
    -v s="$SECONDS_IDLE" -v n="$runs" -v d="$diffs" \
    'BEGIN{printf "%-28s %-28s %10.4f %14.4f %9d %9d\n", c, b, (o1-o0)/hz/s, (o1-o0+k1-k0)/hz/s, n, d}'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); stretches of ${SECONDS_IDLE} s"
printf '%-28s %-28s %10s %14s %9s %9s\n' case build "own CPU/s" "with git CPU/s" "git runs" "diff runs"
for repo in long-unstaged long-staged long-commit short-unstaged; do
  for build in "$@"; do
    build=$(cd "$build" && pwd)
    show_diff "$build" "$work/$repo"
    # The first load and the re-reads the opening brings are not idle.
    sleep 10
    [ -n "${TOVIK_BENCH_SCREENSHOT_DIR:-}" ] && import -window root "$TOVIK_BENCH_SCREENSHOT_DIR/$repo-${build//\//_}.png" 2>/dev/null || true
    measure "$repo, quiet" "$work/$repo"
    measure "$repo, other file" "$work/$repo" writes
    stop
    rm -f "$work/$repo/other.txt"
  done
done
