"""Traversed edges per second of spread_activation on large graphs.

Each graph is random, in one project, with weights and saliences near 1.0, so
that activation reaches every concept and the walk traverses every directed
entry. The traversed entries are counted in Python from get_graph_data: the
sizes of the neighbour maps of the concepts that the walk processed.

Two kinds of call are timed. "Repeated" calls come within the rate-limit
window of the last one, so the strengthenings they record change nothing;
"strengthening" calls come 3601 time units apart, so every traversed entry
is strengthened again.

The baseline, measured in the same run on the same adjacency, is the obvious
pure-Python walk: dicts of dicts of small lists, a deque and a set, with the
same rules (project filter, thresholds, rescue, promotions and strengthenings
after the walk, with the rate limit). The figure to quote is the ratio; the
absolute rates drift with the machine's load. Graphs of the same number of
entries but different degrees show the cost per concept (its slot, its
entries' memory, its entry in the result dict) against the cost per entry.

    python bench/spread_activation.py [--entries N] [--degrees 16,64] [--starts S]
"""

import argparse
import gc
import random
import time
from collections import deque

import cortexa

PROJECT = "project"
WEIGHT, SALIENCE, PROJECT_ID, TIER, RESISTANCE, LAST_STRENGTHENED = range(6)
WINDOW = 3601


def python_spread(adj, starting, project, now):
    """spread_activation as plain Python over {concept: {neighbour: [fields]}}."""
    activation, visited, queue = {}, set(), deque()
    for name in starting:
        queue.append((name, 1.0))
        visited.add(name)
        activation[name] = 1.0
    promotions, strengthenings = [], []
    while queue:
        node, energy = queue.popleft()
        neighbours = adj.get(node)
        if neighbours is None:
            continue
        for neighbour, edge in neighbours.items():
            if edge[PROJECT_ID] != project and edge[PROJECT_ID] != "Global":
                continue
            hop = edge[WEIGHT] * energy * edge[SALIENCE]
            if hop >= 0.1:
                strengthenings.append(edge)
            if neighbour in visited:
                continue
            if hop < 0.1 and edge[TIER] >= 8:
                if hop >= 0.05:
                    promotions.append(edge)
                    visited.add(neighbour)
                    queue.append((neighbour, 1.0))
            elif hop >= 0.1:
                visited.add(neighbour)
                activation[neighbour] = hop
                queue.append((neighbour, hop))
    for edge in promotions:
        edge[TIER] = 0
        edge[RESISTANCE] = min(edge[RESISTANCE] * 1.5, 5.0)
        edge[WEIGHT] = 1.0
    for edge in strengthenings:
        if (now - edge[LAST_STRENGTHENED]) % 2**64 >= WINDOW:
            edge[WEIGHT] = min(edge[WEIGHT] + 0.15, 1.0)
            edge[RESISTANCE] = min(edge[RESISTANCE] + 0.5, 5.0)
            edge[LAST_STRENGTHENED] = now
    return activation


def build(nodes: int, degree: int, rng: random.Random):
    """The same random associations in a LeanMemoryGraph and in Python dicts."""
    names = [f"concept-{i}" for i in range(nodes)]
    pairs = set()
    while len(pairs) < nodes * degree // 2:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            pairs.add((min(a, b), max(a, b)))
    graph = cortexa.LeanMemoryGraph()
    adj = {}
    for a, b in pairs:
        salience = rng.uniform(0.97, 1.0)
        graph.add_association(names[a], names[b], PROJECT, 0.78, 0, salience)  # weight 0.98
        for x, y in ((names[a], names[b]), (names[b], names[a])):
            adj.setdefault(x, {})[y] = [0.98, salience, PROJECT, 0, 1.1, 0]
    return graph, adj, names


def best_time(call, times) -> float:
    """The fastest of the calls, one per time given."""
    best = float("inf")
    for now in times:
        gc.collect()
        start = time.perf_counter()
        call(now)
        best = min(best, time.perf_counter() - start)
    return best


def measure(entries: int, degree: int, starts: int, repeat: int, python_repeat: int) -> None:
    rng = random.Random(degree)
    graph, adj, names = build(entries // degree, degree, rng)
    starting = rng.sample(names, starts)

    first = graph.spread_activation(starting, PROJECT, WINDOW)
    python_first = python_spread(adj, starting, PROJECT, WINDOW)
    assert set(first) == set(python_first)
    data = graph.get_graph_data()
    traversed = sum(len(data[name]) for name in first if name in data)
    del data
    print(
        f"degree {degree}: {graph.node_count()} concepts, {graph.edge_count()} directed entries;"
        f" the walk from {starts} concepts activates {len(first)} and traverses {traversed}"
    )

    def spread(now):
        graph.spread_activation(starting, PROJECT, now)

    def baseline(now):
        python_spread(adj, starting, PROJECT, now)

    # Repeated: every call at the time of the first, whose strengthenings
    # closed every window. Strengthening: each call a window after the last.
    later = [WINDOW * (k + 2) for k in range(repeat + python_repeat)]
    kinds = {
        "repeated": (
            best_time(spread, [WINDOW] * repeat),
            best_time(baseline, [WINDOW] * python_repeat),
        ),
        "strengthening": (
            best_time(spread, later[:repeat]),
            best_time(baseline, later[repeat:]),
        ),
    }
    for kind, (native, python) in kinds.items():
        print(
            f"  {kind:>13} calls: {native * 1e3:6.1f} ms, "
            f"{traversed / native / 1e6:5.1f} M traversed edges/s; "
            f"{python / native:5.1f}x the Python baseline "
            f"({python * 1e3:.0f} ms, {traversed / python / 1e6:.2f} M edges/s)",
            flush=True,
        )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=2_400_000, help="directed entries")
    parser.add_argument("--degrees", default="16,64", help="directed entries per concept")
    parser.add_argument("--starts", type=int, default=3)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--python-repeat", type=int, default=2)
    args = parser.parse_args()
    for degree in (int(d) for d in args.degrees.split(",")):
        measure(args.entries, degree, args.starts, args.repeat, args.python_repeat)


if __name__ == "__main__":
    main()
