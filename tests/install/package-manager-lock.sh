#!/usr/bin/env bash
# The scripts' package manager calls wait for a lock that another run holds instead of failing: apt
# run through the scripts' helper against a private root (its own lists, download folder and dpkg
# status, no sources, dpkg itself replaced by true), so that nothing is fetched or installed, while a
# process of ours holds one of its locks for a few seconds, as the machine's automatic updates would.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
# The private root is the caller's own.
SUDO=""

root="$(mktemp -d)"
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/etc/apt/apt.conf.d" "$root/etc/apt/sources.list.d" "$root/etc/apt/preferences.d" \
  "$root/var/lib/apt/lists/partial" "$root/var/cache/apt/archives/partial" "$root/var/lib/dpkg" "$root/var/log/apt"
touch "$root/etc/apt/sources.list" "$root/var/lib/dpkg/status"
cat >"$root/apt.conf" <<CONF
Dir "$root/";
Dir::State::status "$root/var/lib/dpkg/status";
Dir::Bin::dpkg "/bin/true";
CONF
export APT_CONFIG="$root/apt.conf"

HOLD_SECONDS=3
# hold LOCK: holds the lock file as apt and dpkg take it (an fcntl write lock) for HOLD_SECONDS, and
# returns once it is held. The holder marks the moment it lets go (the file "released", written while
# it still holds the lock), so a call that got the lock before then is caught.
hold() {
  rm -f "$root/held" "$root/released"
  perl -MFcntl=F_SETLK,F_WRLCK,SEEK_SET,O_RDWR,O_CREAT -e '
    my ($file, $marks, $seconds) = @ARGV;
    sysopen(my $fh, $file, O_RDWR | O_CREAT) or die "$file: $!";
    my $lock = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0);
    fcntl($fh, F_SETLK, $lock) or die "lock $file: $!";
    open(my $held, ">", "$marks/held") or die; close $held;
    sleep $seconds;
    open(my $released, ">", "$marks/released") or die; close $released;' "$1" "$root" "$HOLD_SECONDS" &
  holder=$!
  while [ ! -e "$root/held" ]; do
    kill -0 "$holder" 2>/dev/null || { echo "could not hold $1" >&2; exit 1; }
    sleep 0.1
  done
}

failed=0
# expect_wait LOCK APT-ARGS...: the call succeeds, and only after the lock was let go.
expect_wait() {
  local lock="$1"
  shift
  hold "$root/$lock"
  if apt_get "$@" >"$root/out" 2>&1 && [ -e "$root/released" ]; then
    echo "apt-get $*: waited for $lock"
  else
    echo "apt-get $* did not wait for $lock; it said:" >&2
    cat "$root/out" >&2
    failed=1
  fi
  wait "$holder" || true
  holder=""
}

expect_wait var/lib/apt/lists/lock update -q
expect_wait var/lib/dpkg/lock-frontend install -y -q
expect_wait var/lib/dpkg/lock install -y -q
expect_wait var/cache/apt/archives/lock install -y -q
exit "$failed"
