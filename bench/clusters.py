"""detect_clusters against networkx connected_components, filtering included.

The graph is random, with associations in three projects and "Global" and
weights spread over (0, 1], so that a call's project and weight filter keeps
a part of the entries. Both sides get the same question: the clusters of
project "p1" over the entries of weight at least 0.5.

Two baselines, measured in the same run on the same associations held in a
networkx Graph with "weight" and "project" edge attributes (every
association of this graph has the same fields in both directions, so the
undirected Graph holds the same question):

- "filtering included": what a user of networkx writes: a Graph of the
  qualifying edges, then its connected components of two names or more;
- "already filtered": connected_components alone, on that Graph built
  beforehand (the comparison quoted before the filter was counted).

The figure to quote is the ratio; absolute times drift with the machine's
load. Each time is the fastest of --repeat calls.

    python bench/clusters.py [--entries N] [--degree D] [--repeat R]
"""

import argparse
import gc
import random
import time

import cortexa
import networkx
import numpy

PROJECTS = ["p1", "p2", "p3", "Global"]
PROJECT, MIN_WEIGHT = "p1", 0.5


def build(entries: int, degree: int, rng: random.Random):
    """The same random associations in a LeanMemoryGraph and in Python dicts."""
    nodes = entries // degree
    names = [f"concept-{i}" for i in range(nodes)]
    graph = cortexa.LeanMemoryGraph()
    memory = networkx.Graph()
    pairs = set()
    while len(pairs) < entries // 2:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            pairs.add((min(a, b), max(a, b)))
    for a, b in pairs:
        # add_association adds 0.2 to the initial weight of a new entry.
        weight = rng.uniform(0.0, 0.8)
        project = rng.choice(PROJECTS)
        graph.add_association(names[a], names[b], project, weight)
        # The stored weight, as the 32-bit float that the store keeps.
        stored = min(float(numpy.float32(weight) + numpy.float32(0.2)), 1.0)
        memory.add_edge(names[a], names[b], weight=stored, project=project)
    return graph, memory


def qualifying_graph(memory, project, min_weight):
    g = networkx.Graph()
    g.add_edges_from(
        (a, b)
        for a, b, fields in memory.edges(data=True)
        if (fields["project"] == project or fields["project"] == "Global")
        and fields["weight"] >= min_weight
    )
    return g


def networkx_clusters(memory, project, min_weight):
    g = qualifying_graph(memory, project, min_weight)
    return [list(c) for c in networkx.connected_components(g) if len(c) >= 2]


def best_time(call, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=1_000_000, help="directed entries")
    parser.add_argument("--degree", type=int, default=16, help="directed entries per concept")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    graph, memory = build(args.entries, args.degree, random.Random(args.degree))
    ours = graph.detect_clusters(PROJECT, MIN_WEIGHT)
    theirs = networkx_clusters(memory, PROJECT, MIN_WEIGHT)
    assert {frozenset(c) for c in ours} == {frozenset(c) for c in theirs}
    filtered = qualifying_graph(memory, PROJECT, MIN_WEIGHT)
    print(
        f"{graph.node_count()} concepts, {graph.edge_count()} directed entries; "
        f"{filtered.number_of_edges()} associations qualify; {len(ours)} clusters, "
        f"the largest of {max(map(len, ours))} names"
    )

    native = best_time(lambda: graph.detect_clusters(PROJECT, MIN_WEIGHT), args.repeat)
    included = best_time(lambda: networkx_clusters(memory, PROJECT, MIN_WEIGHT), args.repeat)
    components = best_time(
        lambda: [c for c in networkx.connected_components(filtered) if len(c) >= 2], args.repeat
    )
    print(
        f"detect_clusters:                          {native * 1e3:8.1f} ms, "
        f"{graph.edge_count() / native / 1e6:6.1f} M entries/s"
    )
    print(
        f"networkx, filtering included (baseline):  {included * 1e3:8.1f} ms; "
        f"{included / native:5.1f}x slower than detect_clusters"
    )
    print(
        f"networkx, already filtered:               {components * 1e3:8.1f} ms; "
        f"{components / native:5.1f}x slower than detect_clusters"
    )


if __name__ == "__main__":
    main()
