#!/usr/bin/env bash
# Builds cortexa, installs it into the venv of the newest Python found and
# runs the example of a typical day.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export PIP_DISABLE_PIP_VERSION_CHECK=1

bash scripts/setup.sh
newest=$(tail -n 1 .venv/pythons | awk '{ print $1 }')
py=.venv/$newest/bin/python
printf '\n=== build and install cortexa into %s\n' ".venv/$newest"
"$py" -m pip install -q .
printf '\n=== examples/typical_day.py\n'
"$py" examples/typical_day.py
