#!/usr/bin/env bash
# Tests the arm64 wheel on arm64: makes a Debian 13 arm64 root with
# debootstrap (once; later runs reuse it), and runs the whole test suite, the
# stub check and mypy there on its Python 3.13, under emulation by
# qemu-user-static through binfmt_misc. Slow (the emulated suite takes tens
# of minutes), so not part of `make test`, which only builds the wheel.
#
# Usage (as root): scripts/arm64_check.sh [WHEEL]
#   WHEEL  default: the aarch64 wheel in dist/ (scripts/build_wheels.sh makes it)
#   ROOT   where the root is kept (default /opt/cortexa-roots/trixie-arm64)
#   MIRROR Debian mirror (default: the host's)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ROOT:-/opt/cortexa-roots/trixie-arm64}
suite=trixie
arch=arm64
packages=(python3 python3-venv)
# shellcheck source=scripts/root_suite.sh
source "$repo/scripts/root_suite.sh"

wheel=$(wheel_to_test aarch64 "${1:-}" "scripts/build_wheels.sh PYTHON aarch64")
host_python=$(host_venv_python)

need_host_packages debootstrap:debootstrap qemu-aarch64-static:qemu-user-static \
    update-binfmts:binfmt-support
# The kernel must hand arm64 programs to qemu, also inside the root: the
# registration's F flag opens the emulator once, outside the root.
[ -e /proc/sys/fs/binfmt_misc/register ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
update-binfmts --enable qemu-aarch64 2>/dev/null || true
grep -q '^flags:.*F' /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null ||
    die "qemu-aarch64 is not registered with binfmt_misc (flag F)"

started=$SECONDS
make_root
copy_checkout
mount_into_root
in_root uname -m
status=0
# The emulator's own memory is in the resident set: the leak checks read the
# program's mappings instead.
suite_environment=(CORTEXA_UNDER_EMULATION=1)
run_suite python3 "$wheel" aarch64 || status=1
named_step "done in $((SECONDS - started)) s: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
