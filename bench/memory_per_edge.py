"""Bytes of process memory per directed edge, beyond the bytes of the names.

Builds graphs of a given average degree through add_association and reads the
growth of the resident set, each graph in a fresh process (memory freed by an
earlier graph would otherwise hide part of the next one's). Names are short
decimal strings and one project id is shared by all edges, so the name bytes
are small and counted exactly. The baseline, measured the same way, is the
obvious pure-Python store: a dict of dicts holding a list of the ten fields
per directed edge.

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


def make_pairs(nodes: int, degree: int, seed: int) -> list[tuple[int, int]]:
    rng = random.Random(seed)
    pairs = set()
    while len(pairs) < nodes * degree // 2:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            pairs.add((min(a, b), max(a, b)))
    return list(pairs)


def build_native(names, pairs):
    graph = cortexa.LeanMemoryGraph()
    for a, b in pairs:
        graph.add_association(names[a], names[b], "project", 0.5)
    return graph.node_count(), graph.edge_count(), graph


def build_python(names, pairs):
    adj = {}
    for a, b in pairs:
        for x, y in ((names[a], names[b]), (names[b], names[a])):
            adj.setdefault(x, {})[y] = [0.7, 0, 1.1, "project", 0, 0, False, 0.5, 0, 0]
    return len(adj), sum(len(row) for row in adj.values()), adj


def measure(nodes: int, degree: int, build) -> tuple[int, int, float]:
    names = [f"concept-{i}" for i in range(nodes)]
    pairs = make_pairs(nodes, degree, seed=degree)
    gc.collect()
    before = resident_bytes()
    node_count, edges, kept = build(names, pairs)
    after = resident_bytes()
    name_bytes = sum(len(n.encode()) for n in names) + len("project")
    del kept
    return node_count, edges, (after - before - name_bytes) / edges


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=200_000)
    parser.add_argument("--degrees", default="2,8,32")
    parser.add_argument("--one", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--python", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one is not None:
        nodes, edges, native = measure(args.nodes, args.one, build_native)
        print(
            f"average degree {args.one:>3}: {nodes} nodes, {edges} directed edges, "
            f"{native:.1f} bytes per directed edge beyond name bytes",
            flush=True,
        )
        return
    if args.python is not None:
        _, _, python = measure(args.nodes, args.python, build_python)
        print(f"{python:.1f}")
        return
    for degree in args.degrees.split(","):
        base = [sys.executable, __file__, "--nodes", str(args.nodes)]
        output = subprocess.run(
            base + ["--one", degree], check=True, capture_output=True, text=True
        )
        native = float(output.stdout.split(", ")[-1].split()[0])
        python = float(
            subprocess.run(
                base + ["--python", degree], check=True, capture_output=True, text=True
            ).stdout.strip()
        )
        print(
            output.stdout.strip()
            + f" ({native / python:.2f} of the pure-Python store's {python:.1f})"
        )


if __name__ == "__main__":
    main()
