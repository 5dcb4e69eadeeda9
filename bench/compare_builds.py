"""Two builds of cortexa compared on the figures of `bench/run.py --json`.

Each build ran the same workloads one or more times (scripts/bench_builds.sh
alternates them); for every workload and size the fastest run of each build
is taken, and the ratio old / new is printed: above 1, the new build is
faster. Memory rows compare bytes per entry the same way.

    python bench/compare_builds.py --old a1.json a2.json --new b1.json b2.json
"""

import argparse
import json
import sys

from harness.report import size_label


def best_figures(paths: list[str]) -> dict[tuple[str, int], float]:
    best: dict[tuple[str, int], float] = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            run = json.load(f)
        for m in run["measures"]:
            key = (m["workload"], m["entries"])
            best[key] = min(best.get(key, float("inf")), m["cortexa"])
        for graph, modes in run["memory"].items():
            for mode, value in modes.items():
                if mode.startswith("cortexa"):
                    key = (f"memory, {graph}, {mode}", 0)
                    best[key] = min(best.get(key, float("inf")), value)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", nargs="+", required=True, help="runs of the old build")
    parser.add_argument("--new", nargs="+", required=True, help="runs of the new build")
    parser.add_argument("--names", default="old,new", help="the two builds' names")
    args = parser.parse_args()
    old_name, new_name = args.names.split(",")
    old, new = best_figures(args.old), best_figures(args.new)
    shared = [key for key in old if key in new]
    if not shared:
        sys.exit("the two builds' runs have no workload and size in common")
    print(f"| workload | size | {old_name} | {new_name} | {old_name} / {new_name} |")
    print("|---|---|---|---|---|")
    for workload, entries in shared:
        a, b = old[(workload, entries)], new[(workload, entries)]
        size = size_label(entries) if entries else ""
        print(f"| {workload} | {size} | {a:.4g} | {b:.4g} | {a / b:.3f} |")


if __name__ == "__main__":
    main()
