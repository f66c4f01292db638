#!/usr/bin/env bash
# Runs the README's commands as a newcomer would: in a fresh Debian 12 root made by
# debootstrap (minbase) from the Debian mirror this machine's apt uses, with a clean clone of
# the current commit in it. Inside, scripts/test.sh must pass and scripts/run.sh must start the
# window and keep it up. Needs root (or sudo) for debootstrap, chroot and mounts.
#   scripts/fresh-root.sh
# The bare debootstrap result is kept in $OSTREL_ROOT_CACHE (default
# /var/cache/ostrel-fresh-root) and made again after a week or when the mirror changes; each
# run works on a copy of it, so nothing the project installs is ever cached. The copy is
# removed at the end, unless OSTREL_KEEP_ROOT=1.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=OSTREL_ROOT_CACHE,OSTREL_KEEP_ROOT "$0" "$@"
fi
scripts/install-packages.sh debootstrap git util-linux

# The mirror is whatever this machine's apt fetches bookworm from.
mirror() {
  apt-get indextargets --format '$(BASE_URI)' 'Codename: bookworm' | sed -n 's|/dists/.*||p' |
    sort -u | head -n 1
}
site=$(mirror)
if [ -z "$site" ]; then
  apt-get update -qq
  site=$(mirror)
fi
if [ -z "$site" ]; then
  echo "fresh-root: apt on this machine has no source for Debian 12 (bookworm)" >&2
  exit 1
fi

cache="${OSTREL_ROOT_CACHE:-/var/cache/ostrel-fresh-root}"
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ ! -d "$cache/base" ] || [ "$(cat "$cache/base.mirror" 2>/dev/null)" != "$site" ] ||
  [ -n "$(find "$cache/base.mirror" -mtime +7 2>/dev/null)" ]; then
  echo "fresh-root: debootstrap --variant=minbase bookworm from $site"
  rm -rf "$cache/base" "$cache/base.new" "$cache/base.mirror"
  debootstrap --variant=minbase bookworm "$cache/base.new" "$site" >"$cache/debootstrap.log" 2>&1 ||
    {
      tail -n 20 "$cache/debootstrap.log" >&2
      exit 1
    }
  mv "$cache/base.new" "$cache/base"
  echo "$site" >"$cache/base.mirror"
fi

work=$(mktemp -d /var/tmp/ostrel-fresh-root.XXXXXX)
cleanup() {
  if [ "${OSTREL_KEEP_ROOT:-0}" = 1 ]; then
    echo "fresh-root: the root stays in $work/root"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
cp -a "$cache/base" "$work/root"
flock -u 9
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "fresh-root: uncommitted changes are not in the clone; it holds $(git rev-parse --short HEAD)"
git clone -q --no-hardlinks "$PWD" "$work/root/root/ostrel"
cp /etc/resolv.conf "$work/root/etc/resolv.conf"

# A mount and process namespace of its own: the mounts vanish and every process left inside
# is ended when the run ends, or when this script is killed. A newcomer's shell: root, no locale, no display.
newcomer='cd /root/ostrel && scripts/test.sh && {
  status=0
  QT_QPA_PLATFORM=offscreen timeout 20 scripts/run.sh >/tmp/run.log 2>&1 || status=$?
  if [ "$status" -ne 124 ]; then
    cat /tmp/run.log
    echo "fresh-root: scripts/run.sh ended with status $status instead of showing the window"
    exit 1
  fi
  echo "fresh-root: scripts/run.sh shows the window"
}'
unshare --mount --pid --fork --kill-child --propagation private bash -euc '
  root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$2"
' fresh-root "$work/root" "$newcomer"
