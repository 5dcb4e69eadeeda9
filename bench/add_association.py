"""Throughput of add_association, new and repeated associations.

The baseline, measured in the same run, is the obvious pure-Python store: a
dict of dicts of small lists updated with the same rules. The figure to quote
is the ratio; the absolute rates drift with the machine's load.

    python bench/add_association.py [--pairs N]
"""

import argparse
import random
import time

import cortexa


def python_upsert(adj, x, y, project, weight, time_, salience, landmark):
    row = adj.setdefault(x, {})
    edge = row.get(y)
    if edge is None:
        edge = row[y] = [weight, 0, 1.0, project, 0, time_, landmark, salience, 0, 0]
    edge[0] = min(edge[0] + 0.2, 1.0)
    edge[2] = min(edge[2] + 0.1, 3.0)
    if salience > edge[7]:
        edge[7] = salience
    if landmark:
        edge[6] = True


def python_add_association(adj, a, b, project, weight, time_=0, salience=0.5, landmark=False):
    python_upsert(adj, a, b, project, weight, time_, salience, landmark)
    python_upsert(adj, b, a, project, weight, time_, salience, landmark)


def rate(fill, pairs) -> float:
    start = time.perf_counter()
    fill(pairs)
    return len(pairs) / (time.perf_counter() - start)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=300_000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    rng = random.Random(1)
    names = [f"concept-{i}" for i in range(args.pairs // 4)]
    pairs = [(rng.choice(names), rng.choice(names)) for _ in range(args.pairs)]

    for round_ in range(args.rounds):
        graph = cortexa.LeanMemoryGraph()
        adj = {}

        def native(ps, graph=graph):
            add = graph.add_association
            for a, b in ps:
                add(a, b, "project", 0.5)

        def python(ps, adj=adj):
            for a, b in ps:
                python_add_association(adj, a, b, "project", 0.5)

        # First pass inserts (mostly new pairs), second pass repeats them.
        new_native, new_python = rate(native, pairs), rate(python, pairs)
        again_native, again_python = rate(native, pairs), rate(python, pairs)
        print(
            f"round {round_ + 1}: new pairs {new_native / 1e6:.2f} M calls/s "
            f"({new_native / new_python:.1f}x the Python baseline), "
            f"repeated {again_native / 1e6:.2f} M calls/s "
            f"({again_native / again_python:.1f}x)"
        )


if __name__ == "__main__":
    main()
