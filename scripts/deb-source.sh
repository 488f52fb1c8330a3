# shellcheck shell=bash
# Sourced by the scripts that build Windows libraries and programs from
# Debian's source packages (scripts/mingw-toolkit.sh, scripts/mingw-git.sh):
# the source entries they fetch from, and the cache folder they fill.

# shellcheck source=scripts/apt.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt.sh"

# Debian's source entries: the same archives as the binary ones. PROBE is a
# source package that must be known afterwards. apt's files are root's: a
# user who is not root changes them through sudo, as scripts/tovik.sh
# installs packages.
enable_source_packages() {
  local probe=$1 changed=0 f
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -Eq '^URIs:.*debian\.org' "$f" || continue
    if grep -Eq '^Types: deb$' "$f"; then
      "${sudo[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
      changed=1
    fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    while read -r line; do
      local src="deb-src ${line#deb }"
      if ! grep -Fxq "$src" "$f"; then
        echo "$src" | "${sudo[@]}" tee -a "$f" >/dev/null
        changed=1
      fi
    done < <(grep -E '^deb [^#]*debian\.org' "$f" || true)
  done
  if [ "$changed" = 1 ] || ! apt-cache showsrc "$probe" 2>/dev/null | grep -q '^Package:'; then
    apt_get update -qq
  fi
}

# Unpacks the named source packages (name=version ...) into DIR, Debian's
# patches applied; on failure shows apt-get's complaint.
fetch_sources() {
  local dir=$1
  shift
  (cd "$dir" && apt-get source -qq "$@" >/dev/null 2>"$dir/apt-source.log") ||
    { cat "$dir/apt-source.log" >&2; return 1; }
}

# Moves a finished build (BUILT, holding its .complete mark) to its cache
# folder PREFIX.
publish_to_cache() {
  local built=$1 prefix=$2
  touch "$built/.complete"
  mkdir -p "$(dirname "$prefix")"
  # A folder without its mark is what a killed build left.
  [ -d "$prefix" ] && [ ! -f "$prefix/.complete" ] && rm -rf "$prefix"
  # Another run may have finished the same folder meanwhile; either copy serves.
  mv -T "$built" "$prefix" 2>/dev/null || [ -f "$prefix/.complete" ]
}
