#!/usr/bin/env bash
# Compares two built wheels of cortexa on the workloads of `make bench`:
# runs bench/run.py on each in turn, ROUNDS times, alternating so that the
# machine's load weighs on both alike, and prints old / new for every row
# and size (above 1, the new build is faster). Each wheel is unpacked and put
# first on the import path: the venv's own install is left as it is.
#
# Usage: scripts/bench_builds.sh OLD.whl NEW.whl [bench/run.py options]
#   SIZES   graph sizes (default 10k,100k)
#   ROUNDS  runs of each build (default 2)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ $# -ge 2 ] || {
    echo "usage: scripts/bench_builds.sh OLD.whl NEW.whl [bench/run.py options]" >&2
    exit 2
}
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
newest=$(tail -n 1 .venv/pythons | awk '{ print $1 }')
py=$PWD/.venv/$newest/bin/python
"$py" -m pip install -q numpy networkx orjson matplotlib

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$py" -m zipfile -e "$old" "$work/old"
"$py" -m zipfile -e "$new" "$work/new"
for round in $(seq "${ROUNDS:-2}"); do
    for build in old new; do
        printf '\n=== round %s: the %s build\n' "$round" "$build"
        PYTHONPATH=$work/$build "$py" -c 'import cortexa; print(cortexa.__file__)'
        PYTHONPATH=$work/$build "$py" bench/run.py --sizes "${SIZES:-10k,100k}" \
            --out "$work/$build-$round.md" --json "$work/$build-$round.json" "$@" >/dev/null
    done
done
printf '\n=== %s / %s\n\n' "$(basename "$old")" "$(basename "$new")"
"$py" bench/compare_builds.py --old "$work"/old-*.json --new "$work"/new-*.json
