#!/usr/bin/env bash
# Builds cortexa, installs it with numpy into the venv of the newest Python
# found and runs every benchmark in bench/ (or those named as arguments).
# Figures are printed as ratios against a baseline measured in the same run:
# the machines are shared and noisy, so absolute times alone mean little.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export PIP_DISABLE_PIP_VERSION_CHECK=1

bash scripts/setup.sh
newest=$(tail -n 1 .venv/pythons | awk '{ print $1 }')
py=.venv/$newest/bin/python
printf '\n=== build and install cortexa into %s\n' ".venv/$newest"
"$py" -m pip install -q . numpy
if [ $# -gt 0 ]; then benches=("$@"); else benches=(bench/*.py); fi
for bench in "${benches[@]}"; do
    printf '\n=== %s\n' "$bench"
    "$py" "$bench"
done
