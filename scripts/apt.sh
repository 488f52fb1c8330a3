# shellcheck shell=bash
# Sourced by the scripts that install packages or change apt's sources
# (scripts/tovik.sh, scripts/deb-source.sh): apt-get that waits while another
# apt or dpkg run (an unattended upgrade, another checkout's set-up) holds
# apt's locks, instead of failing on a lock that is let go a minute later.

# How long to wait for the locks, in seconds.
APT_LOCK_WAIT=${TOVIK_APT_LOCK_WAIT:-300}

# apt-get ARGUMENT... as root, through sudo for another user. Given
# DPkg::Lock::Timeout apt waits for dpkg's locks itself (silently under -qq),
# but `apt-get update` fails at once on the lock of the package lists
# whatever that says (apt 2.6), so a run that failed on a lock is made again
# until the same time has passed. apt's complaints are shown once it is done.
apt_get() {
  local sudo=() log status started said=
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  log=$(mktemp "${TMPDIR:-/tmp}/tovik-apt-XXXXXX")
  started=$(date +%s)
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" "$@" 2>"$log" ||
      status=$?
    # A lock another process holds, in any language: an error naming one of
    # apt's lock files, but not one refused for want of rights (errno 13).
    if [ "$status" -eq 0 ] || [ $(($(date +%s) - started)) -ge "$APT_LOCK_WAIT" ] ||
      ! awk '/^E: .*\/lock(-frontend)?([^[:alnum:]_\/-]|$)/ && !/\(13: / { held = 1 } END { exit !held }' "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    if [ -z "$said" ]; then
      echo "Another apt run holds apt's lock; waiting up to $APT_LOCK_WAIT s for it ($(grep -m1 '^E: ' "$log"))" >&2
      said=1
    fi
    sleep 1
  done
}
