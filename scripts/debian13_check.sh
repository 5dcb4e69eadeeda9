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
script_name=debian13
# shellcheck source=scripts/root_suite.sh
source "$repo/scripts/root_suite.sh"

need_host_packages debootstrap:debootstrap
refuse_mounted_root
named_step "debootstrap trixie into $root from $mirror"
rm -rf "$root"
# make runs the two commands; ca-certificates lets pip reach PyPI. The rest
# (compiler, Boost, Python with headers and venv) is for scripts/setup.sh to
# install, which is part of what this checks.
debootstrap --variant=minbase --include=make,ca-certificates trixie "$root" "$mirror"

mount_into_root
# The host's /sys as well: make demo and make test run as on a booted system.
mkdir -p "$root/sys"
mount --bind /sys "$root/sys" && mounts+=("$root/sys")

cp /etc/resolv.conf "$root/etc/resolv.conf"
# The host's trust store knows any TLS-intercepting proxy that the host needs
# to reach PyPI; a fresh system's store would not.
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/host-ca-bundle.crt"

named_step "fresh clone of $(git -C "$repo" rev-parse --short HEAD) into $root/root/cortexa"
rm -rf "$root/root/cortexa"
git clone --quiet --no-hardlinks "$repo" "$root/root/cortexa"

in_chroot() {
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
        PIP_CERT=/etc/ssl/host-ca-bundle.crt SSL_CERT_FILE=/etc/ssl/host-ca-bundle.crt \
        ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} \
        chroot "$root" /bin/bash -c "cd /root/cortexa && $1" </dev/null
}

# shellcheck disable=SC2016 # expanded inside the root
system=$(in_chroot '. /etc/os-release && echo "$PRETTY_NAME"')
named_step "$system"
named_step "make demo"
in_chroot 'make demo'
named_step "make test"
in_chroot 'make test'
named_step "make demo and make test passed on $system"
