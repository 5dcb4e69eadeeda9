"""add_associations against the loop of add_association, and the removals
against the dict of dicts, at several graph sizes: the rows that `make bench`
runs for them, alone.

    python bench/bulk_and_removals.py [--sizes 10k,100k,1m] [--rows 500k] [--repeat 3]

Rows: existing pairs of the generated graph (at most --rows, and at most
every pair of the graph), new pairs (a quarter of the graph at most), and
removals as in make bench.
"""

import argparse
import os
import tempfile

import cortexa
import numpy
import orjson
from harness import python_store
from harness.bulk_workloads import measure_bulk
from harness.generate import generate
from harness.removal_workloads import measure_removals


def entries_arg(text: str) -> int:
    text = text.strip().lower()
    scale = {"k": 1_000, "m": 1_000_000}.get(text[-1:], 1)
    return int(float(text.rstrip("km")) * scale)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="10k,100k,1m")
    parser.add_argument("--rows", default="500k")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rows = entries_arg(args.rows)
    with tempfile.TemporaryDirectory(prefix="cortexa-bench-") as directory:
        for entries in (entries_arg(s) for s in args.sizes.split(",")):
            graph = generate(entries, args.seed)
            adj = python_store.dict_of_dicts(graph)
            path = os.path.join(directory, "graph.json")
            with open(path, "wb") as f:
                f.write(orjson.dumps(python_store.document(adj), option=orjson.OPT_SORT_KEYS))

            def load(path=path):
                return cortexa.LeanMemoryGraph.load_from_json(path)

            rng = numpy.random.default_rng(args.seed + entries)
            measures = measure_bulk(load(), load, graph, rows, args.repeat, rng)
            measures += measure_removals(load(), adj, graph, rows, rng)
            for m in measures:
                baselines = ", ".join(
                    f"{name} {ns:,.1f} ns ({ns / m.cortexa:.2f}x)"
                    for name, ns in m.baselines.items()
                )
                print(
                    f"{entries:>9,} | {m.workload} | {m.cortexa:,.1f} ns/{m.unit} | {baselines}"
                    f" | {m.note}",
                    flush=True,
                )


if __name__ == "__main__":
    main()
