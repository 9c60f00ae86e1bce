# Sourced by scripts/install-deps.sh and scripts/windows.sh: apt-get as root
# or through sudo, waiting its turn while another apt-get or dpkg holds the
# package lock (an unattended upgrade, or the other script started at the
# same time) instead of failing with "Could not get lock".
#   apt_get ARGUMENTS...

# As long as a large install may take; then the lock counts as stuck.
apt_lock_wait=${VELLMORA_APT_LOCK_WAIT:-1800}

apt_get() {
  local sudo=() errors status waited=0
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  errors=$(mktemp)
  while :; do
    status=0
    # Fails at once on a held lock, dpkg's or the package lists', and is
    # tried again.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if [ "$waited" -ge "$apt_lock_wait" ]; then
      cat "$errors" >&2
      echo "apt-get: the package lock was still held after $waited s" >&2
      rm -f "$errors"
      return "$status"
    fi
    [ "$waited" -gt 0 ] ||
      echo "apt-get: another package install holds the lock; waiting for it (at most $apt_lock_wait s)" >&2
    sleep 5
    waited=$((waited + 5))
  done
}
