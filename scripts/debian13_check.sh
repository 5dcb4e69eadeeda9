#!/usr/bin/env bash
# Checks that the two set-up commands, `make demo` and `make test`, work on a
# fresh Debian 13 (trixie): builds a minimal trixie system with debootstrap,
# clones the committed state of this repository into it and runs both
# commands there as root. Not part of `make test`: it downloads a whole
# distribution and builds everything from scratch.
#
# Usage (as root): scripts/debian13_check.sh [CHROOT_DIR]
#   CHROOT_DIR  where the trixie system is made, afresh on every run
#               (default /var/tmp/cortexa-trixie).
#   MIRROR      Debian mirror (default: the host's, else deb.debian.org).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${1:-/var/tmp/cortexa-trixie}

say() { printf '\n=== debian13: %s\n' "$*"; }
die() {
    printf 'debian13: error: %s\n' "$*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || die "run as root (debootstrap and chroot need it)"

# The host's own Debian mirror is the one known to be reachable from here.
host_mirror() {
    grep -hs -E '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources |
        grep -oE 'https?://[^ ]*/debian/?' | grep -v security | head -n 1 || true
}
mirror=${MIRROR:-$(host_mirror)}
mirror=${mirror:-http://deb.debian.org/debian}

if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# A left-over bind mount of /dev would make the rm -rf below wipe the host's.
! awk '{ print $2 }' /proc/mounts | grep -q "^$root/" ||
    die "something is still mounted under $root; unmount it first"
say "debootstrap trixie into $root from $mirror"
rm -rf "$root"
# make runs the two commands; ca-certificates lets pip reach PyPI. The rest
# (compiler, Boost, Python with headers and venv) is for scripts/setup.sh to
# install, which is part of what this checks.
debootstrap --variant=minbase --include=make,ca-certificates trixie "$root" "$mirror"

mounts=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -l "${mounts[i]}" || true
    done
}
trap cleanup EXIT
bind() {
    mkdir -p "$root$1"
    mount --bind "$1" "$root$1"
    mounts+=("$root$1")
}
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
bind /dev
bind /dev/pts
bind /sys

cp /etc/resolv.conf "$root/etc/resolv.conf"
# The host's trust store knows any TLS-intercepting proxy that the host needs
# to reach PyPI; a fresh system's store would not.
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/host-ca-bundle.crt"

say "fresh clone of $(git -C "$repo" rev-parse --short HEAD) into $root/root/cortexa"
rm -rf "$root/root/cortexa"
git clone --quiet --no-hardlinks "$repo" "$root/root/cortexa"

in_chroot() {
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
        PIP_CERT=/etc/ssl/host-ca-bundle.crt SSL_CERT_FILE=/etc/ssl/host-ca-bundle.crt \
        ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} \
        chroot "$root" /bin/bash -c "cd /root/cortexa && $1" </dev/null
}

say "$(in_chroot '. /etc/os-release && echo "$PRETTY_NAME"')"
say "make demo"
in_chroot 'make demo'
say "make test"
in_chroot 'make test'
say "make demo and make test passed on $(in_chroot '. /etc/os-release && echo "$PRETTY_NAME"')"
