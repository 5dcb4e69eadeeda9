#!/usr/bin/env bash
# Builds cortexa, installs it with numpy into the venv of the newest Python
# found and runs every benchmark in bench/ (or those named as arguments).
# Figures are printed as ratios against a baseline measured in the same run:
# the machines are shared and noisy, so absolute times alone mean little.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
benches=("$@")
set --
source scripts/newest_venv.sh numpy
[ ${#benches[@]} -gt 0 ] || benches=(bench/*.py)
for bench in "${benches[@]}"; do
    printf '\n=== %s\n' "$bench"
    "$py" "$bench"
done
