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

wheels=("${1:-$(ls "$repo"/dist/cortexa_memory-*_x86_64.whl 2>/dev/null | head -n 1)}")
wheel=${wheels[0]}
[ -f "$wheel" ] || die "no x86_64 wheel given nor in dist/ (make test leaves one there)"
wheel=$(realpath "$wheel")
host_python=$(tail -n 1 "$repo/.venv/pythons" 2>/dev/null | awk '{ print $1 }')
host_python=$repo/.venv/$host_python/bin/python
[ -x "$host_python" ] || die "no venv in .venv/ (run scripts/setup.sh)"

need_host_packages debootstrap:debootstrap
started=$SECONDS
make_root
copy_checkout
mount_into_root
status=0
for python in "${pythons[@]}"; do
    run_suite "$python" "$wheel" x86_64 || status=1
done
say "done in $((SECONDS - started)) s: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
