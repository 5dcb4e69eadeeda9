#!/usr/bin/env bash
# Builds cortexa, installs it into the venv of the newest Python found and
# runs the example of a typical day.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/newest_venv.sh
printf '\n=== examples/typical_day.py\n'
"$py" examples/typical_day.py
