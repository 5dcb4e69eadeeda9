#!/usr/bin/env bash
# Builds cortexa, installs it with the baselines' packages (numpy, networkx,
# orjson, matplotlib) into the venv of the newest Python found, and runs
# bench/run.py: every workload against its baselines, in the same process, on
# generated graphs of several sizes. Writes bench/RESULTS.md and its plot.
#
#   scripts/bench.sh                     # sizes from $SIZES (default below)
#   SIZES=10k,100k,1m,10m scripts/bench.sh
#   DECAY_SIZES=10m scripts/bench.sh     # decay alone at larger sizes (default 10m)
#   scripts/bench.sh --smoke             # smallest size, report to a temp dir
#   ONLY=decay_and_prune scripts/bench.sh  # some workloads (names: bench/run.py --help)
#   scripts/bench.sh bench/documents.py   # the scripts of bench/ that measure a process whole
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
args=("$@")
set --
source scripts/newest_venv.sh numpy networkx orjson matplotlib

scripts=()
options=()
for arg in "${args[@]}"; do
    case $arg in
    *.py) scripts+=("$arg") ;;
    *) options+=("$arg") ;;
    esac
done
for bench in "${scripts[@]}"; do
    printf '\n=== %s\n' "$bench"
    "$py" "$bench" "${options[@]}"
done
[ ${#scripts[@]} -eq 0 ] || exit 0

sizes=${SIZES:-10k,100k,1m}
decay_sizes=${DECAY_SIZES-10m}
command="make bench${SIZES:+ SIZES=$SIZES}${ONLY:+ ONLY=$ONLY}"
[ -z "${ONLY:-}" ] || options+=(--only "$ONLY")
[ "$decay_sizes" = 10m ] || command+=" DECAY_SIZES=$decay_sizes"
printf '\n=== bench/run.py --sizes %s --decay-sizes %s %s\n' "$sizes" "$decay_sizes" "${options[*]}"
"$py" bench/run.py --sizes "$sizes" --decay-sizes "$decay_sizes" --command "$command" \
    "${options[@]}"
