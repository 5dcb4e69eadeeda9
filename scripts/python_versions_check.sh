#!/usr/bin/env bash
# Tests the x86-64 wheel on the newest Pythons, 3.14 and 3.15 of Debian
# unstable: makes that root with debootstrap (once; later runs reuse it) and
# runs the whole test suite, the stub check and mypy there in a venv of each.
# Not part of `make test`: unstable's packages change daily, and a failure of
# theirs is not one of this project.
#
# Usage (as root): scripts/python_versions_check.sh [WHEEL]
#   WHEEL   default: the x86_64 wheel in dist/ (make test leaves it there)
#   ROOT    where the root is kept (default /opt/cortexa-roots/unstable-amd64)
#   MIRROR  Debian mirror (default: the host's)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ROOT:-/opt/cortexa-roots/unstable-amd64}
suite=unstable
arch=amd64
pythons=(python3.14 python3.15)
packages=(python3.14-venv python3.15-venv)
# shellcheck source=scripts/root_suite.sh
source "$repo/scripts/root_suite.sh"

wheel=$(wheel_to_test x86_64 "${1:-}" "make test leaves one there")
host_python=$(host_venv_python)

need_host_packages debootstrap:debootstrap
started=$SECONDS
make_root
copy_checkout
mount_into_root
status=0
for python in "${pythons[@]}"; do
    run_suite "$python" "$wheel" x86_64 || status=1
done
named_step "done in $((SECONDS - started)) s: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
