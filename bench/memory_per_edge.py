"""Bytes of process memory per directed edge, beyond the bytes of the names.

Builds graphs of a given average degree through add_association and reads the
growth of the resident set, each graph in a fresh process (memory freed by an
earlier graph would otherwise hide part of the next one's). Names are short decimal strings, a project id is
shared by all edges, so the name bytes are small and counted exactly.

    python bench/memory_per_edge.py [--nodes N] [--degrees 2,8,32]
"""

import argparse
import gc
import random
import subprocess
import sys

import cortexa


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def measure(nodes: int, degree: int, seed: int) -> dict[str, float]:
    rng = random.Random(seed)
    names = [f"concept-{i}" for i in range(nodes)]
    pairs = set()
    while len(pairs) < nodes * degree // 2:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            pairs.add((min(a, b), max(a, b)))
    pairs = list(pairs)
    gc.collect()
    before = resident_bytes()
    graph = cortexa.LeanMemoryGraph()
    for a, b in pairs:
        graph.add_association(names[a], names[b], "project", 0.5)
    after = resident_bytes()
    edges = graph.edge_count()
    name_bytes = sum(len(n.encode()) for n in names) + len("project")
    return {
        "nodes": graph.node_count(),
        "edges": edges,
        "bytes_per_edge": (after - before - name_bytes) / edges,
    }


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=200_000)
    parser.add_argument("--degrees", default="2,8,32")
    parser.add_argument("--one", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one is not None:
        result = measure(args.nodes, args.one, seed=args.one)
        print(
            f"average degree {args.one:>3}: {result['nodes']} nodes, {result['edges']} directed "
            f"edges, {result['bytes_per_edge']:.1f} bytes per directed edge beyond name bytes"
        )
        return
    for degree in args.degrees.split(","):
        command = [sys.executable, __file__, "--nodes", str(args.nodes), "--one", degree]
        subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
