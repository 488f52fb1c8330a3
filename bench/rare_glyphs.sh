#!/usr/bin/env bash
# The figures that characters beyond the built font atlas must keep, for one
# build and, given a second (an earlier one), as ratios against it:
#   - the first drawn frame after the start with nothing open, watched on
#     the window's pixels, with the font atlas cached (the usual start);
#   - the resident memory with nothing open, 5 s after the first frame;
#   - tovik_rare_glyphs_bench: a history of about 4,000 distinct uncommon
#     characters scrolled through (frames until each row shows its own
#     glyphs, frame times).
# All under one Xvfb (software OpenGL).
#
#   bench/rare_glyphs.sh BUILD_DIR [EARLIER_BUILD_DIR] [RUNS]
#
# Each BUILD_DIR holds `tovik`, `bench/tovik_startup_probe` and
# `bench/tovik_rare_glyphs_bench`. RUNS (default 5) starts are measured per
# build, alternating between the builds; the medians are reported. The
# figures depend on how busy the machine is: run it on a quiet one.
set -euo pipefail
builds=("$(cd "${1:?usage: $0 BUILD_DIR [EARLIER_BUILD_DIR] [RUNS]}" && pwd)")
[ -n "${2:-}" ] && builds+=("$(cd "$2" && pwd)")
RUNS=${3:-5}
TITLE_COLOURS=18539c,4b688f  # the title bar, focused and not
# shellcheck source=bench/virtual_display.sh
source "$(dirname "$0")/virtual_display.sh"
sleep 1

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

# Starts build $1's tovik with HOME=$2; prints the first frame's time and
# the resident memory 5 s later, and ends it.
start_once() {
  local line pid first
  HOME="$2" "$1/bench/tovik_startup_probe" tovik 140 20 "$TITLE_COLOURS" 20 -- "$1/tovik" >"$work/probe.out" \
    2>>"$work/app.log" || {
    echo "no first frame: $(cat "$work/probe.out") $(tail -n 3 "$work/app.log")" >&2
    exit 1
  }
  line=$(cat "$work/probe.out")
  pid=$(sed 's/.*pid=\([0-9]*\).*/\1/' <<<"$line")
  first=$(sed 's/.*first_frame_s=\([0-9.-]*\).*/\1/' <<<"$line")
  app_pid=$pid
  sleep 5
  echo "$first $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  app_pid=
  # Until the closed window is gone from the screen, its title bar would
  # count as the next one's first frame.
  sleep 1.5
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A firsts rss
for b in "${!builds[@]}"; do
  mkdir -p "$work/home-$b"
  # The first start builds and caches the atlas.
  start_once "${builds[$b]}" "$work/home-$b" >/dev/null
done
for _ in $(seq "$RUNS"); do
  for b in "${!builds[@]}"; do
    read -r f r < <(start_once "${builds[$b]}" "$work/home-$b")
    firsts[$b]+="$f "
    rss[$b]+="$r "
  done
done
for b in "${!builds[@]}"; do
  first_med[$b]=$(tr ' ' '\n' <<<"${firsts[$b]}" | grep . | median)
  rss_med[$b]=$(tr ' ' '\n' <<<"${rss[$b]}" | grep . | median)
  echo "${builds[$b]}:"
  echo "  first drawn frame, atlas cached: median ${first_med[$b]} s (runs: ${firsts[$b]})"
  echo "  resident memory with nothing open: median $((rss_med[$b] / 1024)) MB (${rss_med[$b]} kB; runs: ${rss[$b]})"
  HOME="$work/home-$b" "${builds[$b]}/bench/tovik_rare_glyphs_bench" | grep -v '^not shown' | sed 's/^/  /'
done
if [ "${#builds[@]}" -eq 2 ]; then
  awk -v a="${first_med[0]}" -v b="${first_med[1]}" 'BEGIN{printf "ratio first frame (this / earlier): %.2f\n", a/b}'
  awk -v a="${rss_med[0]}" -v b="${rss_med[1]}" 'BEGIN{printf "ratio idle resident memory (this / earlier): %.3f\n", a/b}'
fi
