#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers of git's outputs and of the
# program's own files (tests/fuzz/) with clang into build-fuzz/, and runs
# each for a while, all at once, one process per target.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS is each target's time (default 180); without TARGETs every target
# runs. Each target's corpus grows in build-fuzz/corpus/TARGET, seeded from
# the inputs kept in tests/fuzz/cases/TARGET. An input that makes a target
# fail is written to build-fuzz/crashes/TARGET/; mend the fault and copy the
# input into tests/fuzz/cases/TARGET/, where the normal suite (fuzz_tests)
# feeds it to the same entry from then on. TOVIK_JOBS limits the build's
# jobs.
set -euo pipefail

cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-180}
shift || true
BUILD=build-fuzz
JOBS=${TOVIK_JOBS:-$(nproc)}

# The compiler cache scripts/tovik.sh keeps, at the size it keeps it.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tovik-ccache} CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
cmake --preset fuzz -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$BUILD"/tests/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("${program##*/fuzz_}")
  done
fi

export ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
pids=()
for target in "${targets[@]}"; do
  corpus=$BUILD/corpus/$target
  crashes=$BUILD/crashes/$target
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "tests/fuzz/cases/$target" ] && seeds=("tests/fuzz/cases/$target")
  "$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$BUILD/fuzz_$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: no fault in ${SECONDS_EACH}s"
  else
    echo "${targets[$i]}: FAULT, see $BUILD/fuzz_${targets[$i]}.log and $BUILD/crashes/${targets[$i]}/"
    failed=1
  fi
done
exit $failed
