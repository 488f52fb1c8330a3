#!/usr/bin/env bash
# Checks the lines a change touches, not whole files, against the project's
# style files: .clang-format, and .clang-tidy given a build folder whose
# compile_commands.json holds the flags.
#
#   scripts/check-changed-lines.sh format
#   scripts/check-changed-lines.sh tidy BUILD_DIR
#
# The change is everything that differs from its base, edits not yet
# committed included. The base is TOVIK_CHANGE_BASE when set; else, on a
# branch that origin/main (or main) does not hold, where the branch left it;
# else HEAD's first parent (in a clean clone of main, as CI has, the change
# is the last commit, a merge's whole branch for a merge). A root commit is
# checked whole; a shallow clone without the parent has no base and says so.
set -euo pipefail

cd "$(dirname "$0")/.."
MODE=${1:-}
BUILD=${2:-}
JOBS=${TOVIK_JOBS:-$(nproc)}
# The folders that hold the project's own C++.
PATHS=(src tests bench tools)
EXTENSIONS='cpp|hpp|h|cc|inc'

usage() {
  echo "usage: $0 format | tidy BUILD_DIR" >&2
  exit 2
}
case "$MODE" in
  format) ;;
  tidy) [ -n "$BUILD" ] || usage ;;
  *) usage ;;
esac

if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "Not a git checkout: no change to check."
  exit 0
fi

base=
if [ -n "${TOVIK_CHANGE_BASE:-}" ]; then
  base=$(git rev-parse --verify "$TOVIK_CHANGE_BASE^{commit}")
fi
if [ -z "$base" ]; then
  for main in origin/main main; do
    if git rev-parse -q --verify "$main^{commit}" >/dev/null && ! git merge-base --is-ancestor HEAD "$main"; then
      base=$(git merge-base HEAD "$main")
      break
    fi
  done
fi
if [ -n "$base" ]; then
  :
elif git rev-parse -q --verify HEAD^ >/dev/null; then
  base=$(git rev-parse HEAD^)
elif [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  echo "The clone is shallow and holds no parent of HEAD: no base to compare with, nothing checked."
  exit 0
else
  # The root commit: every line is new. (The empty tree's id.)
  base=$(git hash-object -t tree /dev/null)
fi

changed_diff() {
  git diff -U0 --no-color --no-ext-diff "$base" -- "${PATHS[@]}" |
    # Only the project's C++ files.
    awk -v ext="$EXTENSIONS" '
      /^diff --git / { keep = ($0 ~ ("\\.(" ext ") b/")) || ($0 ~ ("\\.(" ext ")$")) }
      keep { print }'
}

diff_text=$(changed_diff)
if [ -z "$diff_text" ]; then
  echo "No C++ line changed since $(git rev-parse --short "$base")."
  exit 0
fi
files=$(printf '%s\n' "$diff_text" | sed -n 's|^+++ b/||p' | sort -u)
echo "Checking the changed lines of $(printf '%s\n' "$files" | grep -c .) files since $(git rev-parse --short "$base")."

if [ "$MODE" = format ]; then
  out=$(printf '%s\n' "$diff_text" | clang-format-diff -p1 -regex ".*\\.($EXTENSIONS)" -style=file)
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "Changed lines differ from .clang-format (above: what clang-format would make of them;" \
      "clang-format-diff -p1 -i applies it)." >&2
    exit 1
  fi
  echo "Formatting of the changed lines: as .clang-format has it."
  exit 0
fi

if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "$BUILD/compile_commands.json is missing: configure the build first." >&2
  exit 1
fi
# clang-tidy needs the flags the build compiles a file with (g++'s own
# warning options, unknown to clang, aside): a source file
# this build does not compile (the other platform's) is left out, and so is
# a header of the other platform (in a win32/ folder or named *_win32*).
compiled=$(python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.relpath(os.path.join(entry["directory"], entry["file"])))
' "$BUILD/compile_commands.json" | sort -u)
diff_text=$(printf '%s\n' "$diff_text" | awk -v list="$compiled" '
  BEGIN { n = split(list, names, "\n"); for (i = 1; i <= n; i++) built[names[i]] = 1 }
  /^diff --git / {
    path = $0
    sub(/.* b\//, "", path)
    if (path ~ /\.(cpp|cc)$/) keep = (path in built)
    else keep = (path !~ /(^|\/)win32\/|_win32/)
  }
  keep { print }')
if [ -z "$diff_text" ]; then
  echo "No changed line in a file this build compiles: nothing for clang-tidy."
  exit 0
fi
# A header has no entry of its own: clang takes the flags of a compiled file
# with a similar name, which may lack a library's include folder (a test
# helper that draws with the toolkit, beside tests that do not). Every
# include folder the build uses is given to every file, so a header is read
# as some file that includes it reads it.
include_args=()
while read -r folder; do
  [ -n "$folder" ] && include_args+=("-extra-arg=-isystem$folder")
done < <(python3 -c '
import json, shlex, sys
seen = []
for entry in json.load(open(sys.argv[1])):
    words = entry.get("arguments") or shlex.split(entry["command"])
    for i, word in enumerate(words):
        folder = None
        if word in ("-I", "-isystem") and i + 1 < len(words):
            folder = words[i + 1]
        elif word.startswith("-isystem") and len(word) > 8:
            folder = word[8:]
        elif word.startswith("-I") and len(word) > 2:
            folder = word[2:]
        if folder and folder not in seen:
            seen.append(folder)
print("\n".join(seen))
' "$BUILD/compile_commands.json")
db=$(mktemp -d "${TMPDIR:-/tmp}/tovik-tidy-XXXXXX")
trap 'rm -rf "$db"' EXIT
log="$db/tidy.log"
status=0
printf '%s\n' "$diff_text" |
  clang-tidy-diff -p1 -path "$BUILD" -j "$JOBS" -quiet -iregex ".*\\.($EXTENSIONS)" \
    -extra-arg=-Wno-unknown-warning-option "${include_args[@]}" >"$log" 2>&1 || status=$?
# clang-tidy-diff passes the findings through without failing on them.
if [ "$status" -ne 0 ] || grep -Eq '(warning|error): ' "$log"; then
  grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Running clang-tidy' "$log" || true
  echo "clang-tidy (.clang-tidy) has findings on the changed lines (above)." >&2
  exit 1
fi
echo "clang-tidy on the changed lines: no findings."
