#!/usr/bin/env bash
# The scale record (not part of CI): builds cortexa into the venv of the
# newest Python found and runs bench/scale.py, which writes the "Scale"
# section of bench/RESULTS.md. At 100 M entries it needs about 6 GiB of
# memory and about 50 GB of disk under $SCALE_DATA (default /work/scale-data,
# outside the repository; its documents are deleted as it goes).
#
#   scripts/bench_scale.sh                      # 1 M, 10 M and 100 M entries
#   SCALE_SIZES=1m,10m scripts/bench_scale.sh   # other sizes
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/newest_venv.sh
sizes=${SCALE_SIZES:-1m,10m,100m}
data=${SCALE_DATA:-/work/scale-data}
command="make bench-scale${SCALE_SIZES:+ SCALE_SIZES=$SCALE_SIZES}"
printf '\n=== bench/scale.py --sizes %s --data %s\n' "$sizes" "$data"
nice "$py" bench/scale.py --sizes "$sizes" --data "$data" --command "$command"
