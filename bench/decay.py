"""Nanoseconds per directed edge of one decay_and_prune pass.

Builds a graph of a few million directed edges through add_association and
times decay passes in two situations:

- steady: a rate so small that no weight, tier or entry changes visibly;
- pruning: ten passes at a rate that zeroes the weak associations (a given
  share, salience 0.1) at once and prunes them in the tenth pass, while the
  strong ones (salience 1.0) survive; passes 1-9 and pass 10 are reported
  apart.

The baseline, measured in the same run on arrays of the same number of
edges, is a vectorised numpy float32 pass doing the same arithmetic in place:
w = max(w - r / (max(s, 0.1) * d), 0), then the tier update. The ratio says
how close the store's walk over its hash maps comes to a flat array pass.

    python bench/decay.py [--edges 4000000] [--degree 8] [--weak 0.5] [--repeat 5]
"""

import argparse
import random
import statistics
import time

import cortexa
import numpy

STEADY_RATE = 1e-7
PRUNE_RATE = 0.08  # weight 0.7: gone at once at salience 0.1, 0.07 a pass at salience 1.0
WEAK_SALIENCE = 0.1
STRONG_SALIENCE = 1.0


def build(edges: int, degree: int, weak: float, seed: int) -> cortexa.LeanMemoryGraph:
    rng = random.Random(seed)
    nodes = max(2, edges // degree)
    names = [f"concept-{i}" for i in range(nodes)]
    graph = cortexa.LeanMemoryGraph()
    add = graph.add_association
    while graph.edge_count() < edges:
        for _ in range((edges - graph.edge_count()) // 2 + 1):
            a, b = rng.randrange(nodes), rng.randrange(nodes)
            if a != b:
                salience = WEAK_SALIENCE if rng.random() < weak else STRONG_SALIENCE
                add(names[a], names[b], "project", 0.5, 0, salience)
    return graph


def timed(call) -> tuple[float, object]:
    start = time.perf_counter_ns()
    result = call()
    return time.perf_counter_ns() - start, result


def numpy_pass_ns(edges: int, weak: float, repeat: int) -> float:
    """Best time of one in-place float32 pass over `edges` entries."""
    rng = numpy.random.default_rng(1)
    weight = numpy.full(edges, 0.7, dtype=numpy.float32)
    salience = numpy.where(
        rng.random(edges) < weak, numpy.float32(WEAK_SALIENCE), numpy.float32(STRONG_SALIENCE)
    )
    resistance = numpy.full(edges, 1.1, dtype=numpy.float32)
    tier = numpy.zeros(edges, dtype=numpy.uint8)
    scratch = numpy.empty(edges, dtype=numpy.float32)
    weak = numpy.empty(edges, dtype=bool)
    below_top = numpy.empty(edges, dtype=bool)
    rate = numpy.float32(STEADY_RATE)

    def one_pass():
        numpy.fmax(salience, numpy.float32(0.1), out=scratch)  # ignores NaN
        numpy.multiply(scratch, resistance, out=scratch)
        numpy.divide(rate, scratch, out=scratch)
        numpy.subtract(weight, scratch, out=weight)
        numpy.fmax(weight, numpy.float32(0.0), out=weight)  # NaN becomes 0
        numpy.less(weight, numpy.float32(0.1), out=weak)
        numpy.less(tier, 10, out=below_top)
        numpy.logical_and(weak, below_top, out=weak)
        numpy.add(tier, weak, out=tier, casting="unsafe")

    return min(timed(one_pass)[0] for _ in range(repeat))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--edges", type=int, default=4_000_000, help="directed edges")
    parser.add_argument("--degree", type=int, default=8, help="average directed degree")
    parser.add_argument("--weak", type=float, default=0.5, help="share of weak associations")
    parser.add_argument("--repeat", type=int, default=5, help="steady passes to time")
    args = parser.parse_args()

    build_ns, graph = timed(lambda: build(args.edges, args.degree, args.weak, seed=7))
    edges, nodes = graph.edge_count(), graph.node_count()
    print(
        f"graph: {nodes} concepts, {edges} directed edges "
        f"(built in {build_ns / 1e9:.1f} s through add_association)"
    )

    baseline = numpy_pass_ns(edges, args.weak, args.repeat) / edges
    print(f"numpy float32 pass (baseline):      {baseline:6.2f} ns per edge")

    steady = []
    for _ in range(args.repeat):
        ns, removed = timed(lambda: graph.decay_and_prune(STEADY_RATE))
        assert removed == 0
        steady.append(ns / edges)
    best = min(steady)
    print(
        f"decay_and_prune, steady:            {best:6.2f} ns per edge "
        f"(median {statistics.median(steady):.2f}; {best / baseline:.2f}x the numpy pass)"
    )

    fading = []
    for _ in range(9):
        ns, removed = timed(lambda: graph.decay_and_prune(PRUNE_RATE))
        assert removed == 0
        fading.append(ns / edges)
    print(
        f"decay_and_prune, weak ones fading: {min(fading):6.2f} ns per edge "
        f"(median {statistics.median(fading):.2f}; {min(fading) / baseline:.2f}x the numpy pass)"
    )

    ns, removed = timed(lambda: graph.decay_and_prune(PRUNE_RATE))
    pruning = ns / edges
    print(
        f"decay_and_prune, pruning pass:      {pruning:6.2f} ns per edge "
        f"({removed} of {edges} entries and {nodes - graph.node_count()} concepts removed; "
        f"{pruning / baseline:.2f}x the numpy pass)"
    )


if __name__ == "__main__":
    main()
