#!/bin/sh
# The mount of the bindfs: run, as ctest's fixture. "mount BASE" mounts a plain bindfs (no options) of
# BASE/source on BASE/mount, both reachable by any user. Where the machine lacks what it takes (no bindfs,
# no /dev/fuse, or the run is not root's), decided before mounting, BASE/mount is not made and
# BASE/mount.unavailable says why: the tests then skip with that reason (support/process.h). Where it has
# all that and the mount still fails, the fixture fails, saying why, and ctest runs none of the tests. "unmount
# BASE" takes the mount down (lazily where it is busy) and removes BASE. Each first takes down a mount an
# interrupted run left.
set -u
[ $# -eq 2 ] || { echo "usage: $0 mount|unmount BASE" >&2; exit 2; }
base=$2
mount=$base/mount

mounted() { grep -qs " $mount " /proc/self/mountinfo; }
unmount() {
  mounted || return 0
  fusermount -u "$mount" 2>/dev/null || fusermount3 -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null ||
    umount -l "$mount"
  ! mounted
}

case $1 in
  mount)
    unmount || { echo "cannot take down the mount left at $mount" >&2; exit 1; }
    rm -rf "$base" && mkdir -p "$base/source" && chmod 0755 "$base" "$base/source" || exit 1
    why=
    if ! command -v bindfs >/dev/null 2>&1; then
      why="bindfs is not installed"
    elif [ ! -c /dev/fuse ]; then
      why="there is no /dev/fuse"
    elif [ "$(id -u)" -ne 0 ]; then
      why="the tests do not run as root"
    fi
    if [ -n "$why" ]; then
      echo "$why" >"$mount.unavailable"
      echo "the bindfs: tests skip: $why"
      exit 0
    fi
    mkdir -m 0755 "$mount" || exit 1
    if ! output=$(bindfs "$base/source" "$mount" 2>&1) || ! mounted; then
      echo "bindfs, /dev/fuse and root are here, and still the mount fails: $output" >&2
      rmdir "$mount"
      exit 1
    fi
    ;;
  unmount)
    unmount || { echo "cannot take down $mount" >&2; exit 1; }
    rm -rf "$base"
    ;;
  *)
    echo "usage: $0 mount|unmount BASE" >&2
    exit 2
    ;;
esac
