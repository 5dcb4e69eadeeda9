"""The fixed cost of one call, compared between two builds of cortexa in one run.

    python bench/call_overhead.py OLD_SITE NEW_SITE [--rounds N]

Each site is a directory holding a built cortexa module (for example made by
`pip install --no-deps --target DIR .`). Both builds cannot live in one
process, so each round times every call in a fresh interpreter per build,
alternating the builds; a call's figure is its best round. Prints the
nanoseconds per call of each build and the ratio new/old.
"""

import argparse
import json
import os
import subprocess
import sys

# Calls whose work is small, so that taking and giving back the graph and
# matching the arguments are most of what is timed.
CALLS = {
    "node_count()": "g.node_count()",
    "edge_count()": "g.edge_count()",
    "add_association(existing)": "g.add_association('a', 'b', 'p', 0.5, 7)",
    "cluster_label([a])": "g.cluster_label(seeds)",
}

TIMER = r"""
import json, sys, timeit
from cortexa import LeanMemoryGraph
g = LeanMemoryGraph()
g.add_association("a", "b", "p", 0.5)
seeds = ["a"]
calls = json.loads(sys.argv[1])
number = int(sys.argv[2])
out = {}
for name, statement in calls.items():
    timer = timeit.Timer(statement, globals=globals())
    out[name] = min(timer.repeat(repeat=5, number=number)) / number * 1e9
print(json.dumps(out))
"""


def time_site(site: str, number: int) -> dict[str, float]:
    env = dict(os.environ, PYTHONPATH=site)
    result = subprocess.run(
        [sys.executable, "-c", TIMER, json.dumps(CALLS), str(number)],
        env=env,
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(result.stdout)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old_site")
    parser.add_argument("new_site")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--number", type=int, default=200_000)
    args = parser.parse_args()
    best = {"old": {}, "new": {}}
    for _ in range(args.rounds):
        for label, site in (("old", args.old_site), ("new", args.new_site)):
            for name, ns in time_site(site, args.number).items():
                best[label][name] = min(ns, best[label].get(name, float("inf")))
    print(f"{'call':<28}{'old ns':>9}{'new ns':>9}{'new/old':>9}")
    for name in CALLS:
        old, new = best["old"][name], best["new"][name]
        print(f"{name:<28}{old:9.1f}{new:9.1f}{new / old:9.3f}")


if __name__ == "__main__":
    main()
