#!/usr/bin/env bash
# Start-up, idle and memory figures of the real window under Xvfb (software
# OpenGL, no window manager), as a new user meets them:
#   - the first drawn frame after the start, watched on the window's pixels
#     (the title bar's colour), with an empty home folder (nothing cached)
#     and again with the cache the first run left;
#   - the CPU time the process spends per second over 10 s with nothing
#     open and nothing changing, and again with a generated repository of
#     2,000 modified files open on the working-tree tab;
#   - the CPU time per second, of the process and of the git processes it
#     started, over 60 s (two of the automatic fetch's 30 s cycles, so the
#     figure does not swing with where one falls) with the git.git-sized
#     generated repository open on the history tab and nothing changing (the
#     remote monitor's automatic fetch on, from a file:// remote with nothing
#     new), against the target of 0.02;
#   - the resident memory with nothing open, and with that history open,
#     split by where it lives.
#
#   bench/startup.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds `tovik`, `bench/tovik_startup_probe` and
# `bench/tovik_bench_generate` (which generates the git.git-sized repository
# into its cache the first time). RUNS (default 3)
# start-ups are timed per case; the median is reported. The figures depend
# on how busy the machine is: run it on a quiet one.
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
RUNS=${2:-3}
TOVIK=$BUILD/tovik
PROBE=$BUILD/bench/tovik_startup_probe
TITLE_COLOURS=18539c,4b688f  # the title bar, focused and not
# shellcheck source=bench/virtual_display.sh
source "$(dirname "$0")/virtual_display.sh"

# Starts tovik with HOME=$1 through the probe; sets app_pid, mapped, first.
start() {
  local line
  # Not in a command substitution: the probe leaves the program running.
  HOME="$1" "$PROBE" tovik 140 20 "$TITLE_COLOURS" 20 -- "$TOVIK" >"$work/probe.out" 2>>"$work/app.log" || {
    echo "no first frame: $(cat "$work/probe.out")" >&2
    exit 1
  }
  line=$(cat "$work/probe.out")
  app_pid=$(sed 's/.*pid=\([0-9]*\).*/\1/' <<<"$line")
  mapped=$(sed 's/.*mapped_s=\([0-9.-]*\).*/\1/' <<<"$line")
  first=$(sed 's/.*first_frame_s=\([0-9.-]*\).*/\1/' <<<"$line")
}
# Starts tovik with HOME=$2 listing the repository $1 as its only recent
# one, opens it from the side panel's recent list, waits $3 s for it to load
# and shows the tab whose entry in the side panel lies $4 points down.
open_on_tab() {
  local home=$2
  mkdir -p "$home/.config/tovik"
  cp -r "$work/home-1/.cache" "$home/" 2>/dev/null || true
  printf '[\n  "%s"\n]' "$1" >"$home/.config/tovik/repositories.json"
  start "$home"
  sleep 3
  eval "$(xdotool search --name '^tovik$' getwindowgeometry --shell 2>/dev/null | head -n 5)"
  xdotool mousemove $((X + 15)) $((Y + 348)) click 1
  sleep "$3"
  xdotool mousemove $((X + 30)) $((Y + $4)) click 1
  sleep 0.5
  xdotool mousemove 10 10
}
median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

# CPU seconds per second of the running app (threads included) over $1 s;
# with $2 = children, the git processes it started and waited for (and
# theirs) count too.
cpu_rate() {
  local t0 t1 hz fields='$14+$15'
  hz=$(getconf CLK_TCK)
  [ "${2:-}" = children ] && fields='$14+$15+$16+$17'
  t0=$(awk "{print $fields}" "/proc/$app_pid/stat")
  sleep "$1"
  t1=$(awk "{print $fields}" "/proc/$app_pid/stat")
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$1" 'BEGIN{printf "%.4f", (b-a)/hz/s}'
}

memory_split() {
  python3 - "/proc/$app_pid/smaps" <<'PY'
import re, sys
gl = re.compile(r'libLLVM|/dri/|libGL|libglapi|libgallium|libdrm|libz3|libxml2|libicu|libedit|libsensors|libelf|libxshmfence|libxcb|libX|/SYSV')
groups = {'GL stack (llvmpipe, GLX, X11; mapped files and shared images)': 0, 'heap (ours, the atlas tables and llvmpipe allocations)': 0,
          'other anonymous mappings (llvmpipe buffers, thread stacks)': 0, 'tovik binary': 0, 'other libraries': 0}
keys = list(groups)
name = None
for line in open(sys.argv[1]):
    m = re.match(r'^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$', line)
    if m:
        name = m.group(1)
        continue
    if line.startswith('Rss:'):
        kb = int(line.split()[1])
        if gl.search(name or ''): groups[keys[0]] += kb
        elif name == '[heap]': groups[keys[1]] += kb
        elif not name or name.startswith('[stack') or name.startswith('[anon'): groups[keys[2]] += kb
        elif name.endswith('/tovik'): groups[keys[3]] += kb
        else: groups[keys[4]] += kb
total = sum(groups.values())
print(f"  resident {total / 1024:.1f} MB")
for k, v in groups.items(): print(f"    {v / 1024:6.1f} MB  {k}")
PY
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# --- Start-up, empty home folder (nothing cached) and then warm -----------
cold=()
warm=()
for i in $(seq "$RUNS"); do
  home=$work/home-$i
  mkdir -p "$home"
  start "$home"
  cold+=("$first")
  cold_mapped=$mapped
  stop
  start "$home"
  warm+=("$first")
  warm_mapped=$mapped
  if [ "$i" -lt "$RUNS" ]; then stop; fi
done
echo "first drawn frame, empty home folder: median $(printf '%s\n' "${cold[@]}" | median) s (runs: ${cold[*]}; window mapped at $cold_mapped s in the last)"
echo "first drawn frame, cache warm:        median $(printf '%s\n' "${warm[@]}" | median) s (runs: ${warm[*]}; window mapped at $warm_mapped s in the last)"

# --- Idle with nothing open, and memory ------------------------------------
xdotool mousemove 10 10
sleep 2
echo "idle, nothing open: $(cpu_rate 10) CPU-s per s over 10 s"
echo "memory with nothing open:"
memory_split
stop

# --- Idle with 2,000 modified files on the working-tree tab ----------------
repo=$work/big
git init -q -b main "$repo"
for d in $(seq 0 39); do mkdir -p "$repo/dir$d"; done
for i in $(seq 1 2000); do echo "line $i" >"$repo/dir$((i % 40))/file$i.txt"; done
git -C "$repo" add -A
git -C "$repo" -c user.name=t -c user.email=t@example.com commit -q -m init
for i in $(seq 1 2000); do echo changed >>"$repo/dir$((i % 40))/file$i.txt"; done
# The working-tree tab, the panel's first entry.
open_on_tab "$repo" "$work/home-big" 4 157
sleep 4
echo "idle, 2,000 modified files on the working-tree tab: $(cpu_rate 10) CPU-s per s over 10 s"
import -window root "$work/big.png" 2>/dev/null && cp "$work/big.png" "${TOVIK_BENCH_SCREENSHOT:-/dev/null}" 2>/dev/null || true
stop

# --- Idle with the git.git-sized repository on the history tab -------------
source_repo=$("$BUILD/bench/tovik_bench_generate" git-sized | tail -n1)
sized=$work/sized
# A local clone shares the objects; its origin is the same repository over
# file://, so the automatic fetch finds nothing new.
git clone -q "$source_repo" "$sized"
git -C "$sized" remote set-url origin "file://$source_repo"
git -C "$sized" fetch -q origin
# The history tab, the panel's second entry.
open_on_tab "$sized" "$work/home-sized" 15 181
# The first fetch and re-read of the opened repository are not idle.
sleep 15
echo "idle, git.git-sized repository on the history tab, with its git processes: $(cpu_rate 60 children) CPU-s per s over 60 s (target 0.02)"
echo "memory with the git.git-sized repository on the history tab:"
memory_split
import -window root "$work/sized.png" 2>/dev/null && cp "$work/sized.png" "${TOVIK_BENCH_SIZED_SCREENSHOT:-/dev/null}" 2>/dev/null || true
stop
