"""add_association against the dict-of-dicts upsert; decay_and_prune against numpy.

The add_association workloads make the same calls on the graph and on the
dict of dicts, so both still hold the same memory afterwards.
"""

import numpy

from harness import python_store
from harness.generate import PROJECTS, Graph
from harness.latency import dependent_load_ns
from harness.measure import Measure, best_of_each

# Slow enough that a pass changes weights a little and removes nothing.
DECAY_RATE = 1e-4


def existing_pairs(graph: Graph, count: int, rng) -> list[tuple[str, str, str]]:
    chosen = rng.choice(len(graph.a), size=min(count, len(graph.a)), replace=False)
    names = graph.names
    return [
        (names[graph.a[i]], names[graph.b[i]], PROJECTS[graph.project[i]]) for i in chosen.tolist()
    ]


def new_pairs(graph: Graph, count: int, rng) -> list[tuple[str, str, str]]:
    """Pairs of the graph's concepts that are not associated yet."""
    concepts = len(graph.names)
    known = numpy.sort(numpy.minimum(graph.a, graph.b) * concepts + numpy.maximum(graph.a, graph.b))
    lo, hi = numpy.sort(rng.integers(0, concepts, (2, 2 * count + 64)), axis=0)
    codes = (lo * concepts + hi)[lo != hi]
    _, first = numpy.unique(codes, return_index=True)
    codes = codes[numpy.sort(first)]
    codes = codes[~numpy.isin(codes, known, assume_unique=True)][:count]
    names = graph.names
    projects = rng.choice(len(PROJECTS), len(codes)).tolist()
    # Either end may come first, as a user's calls would have it.
    swap = rng.random(len(codes)) < 0.5
    return [
        (names[y], names[x], PROJECTS[p]) if s else (names[x], names[y], PROJECTS[p])
        for x, y, p, s in zip(
            (codes // concepts).tolist(),
            (codes % concepts).tolist(),
            projects,
            swap.tolist(),
            strict=True,
        )
    ]


def measure_add_association(cortexa_graph, adj, graph: Graph, calls: int, repeat: int, rng):
    entries = cortexa_graph.edge_count()
    add = cortexa_graph.add_association
    node_count = cortexa_graph.node_count

    def native(pairs):
        for a, b, p in pairs:
            add(a, b, p, 0.5)

    def python(pairs):
        upsert = python_store.add_association
        for a, b, p in pairs:
            upsert(adj, a, b, p, 0.5)

    def timed(pairs, repeat, **extra):
        """ns per call of cortexa and of the upsert (and of any extra action)."""
        best = best_of_each(
            {"cortexa": lambda: native(pairs), "python": lambda: python(pairs), **extra}, repeat
        )
        return {name: seconds * 1e9 / len(pairs) for name, seconds in best.items()}

    a, b, p = existing_pairs(graph, 1, rng)[0]
    same = [(a, b, p)] * calls

    def bare_calls():
        for _ in same:
            node_count()

    # A random call follows a chain of dependent loads through a store of
    # about this size: the latency of one such load is its floor's unit.
    store_bytes = 64 * entries
    load_ns = dependent_load_ns(store_bytes)
    random_note = (
        f"one dependent random load over {store_bytes / 1e6:.1f} MB: {load_ns:.0f} ns"
        if load_ns is not None
        else ""
    )

    rows = []
    # New pairs exist after one pass, so each side gets one timed pass; at
    # most a quarter of the graph is added, so that it keeps its shape.
    for workload, pairs, runs in (
        ("add_association, one existing pair", same, repeat),
        ("add_association, random existing pairs", existing_pairs(graph, calls, rng), repeat),
        (
            "add_association, random new pairs",
            new_pairs(graph, min(calls, len(graph.a) // 4), rng),
            1,
        ),
    ):
        extra = {"node_count": bare_calls} if pairs is same else {}
        figures = timed(pairs, runs, **extra)
        note = f"a bare node_count() call: {figures['node_count']:.0f} ns" if extra else random_note
        rows.append(
            Measure(
                workload,
                entries,
                "call",
                figures["cortexa"],
                {"dict-of-dicts upsert": figures["python"]},
                note=note,
            )
        )
    if cortexa_graph.edge_count() != sum(len(row) for row in adj.values()):
        raise AssertionError("the graph and the dict of dicts no longer hold the same entries")
    return rows


def streaming_floor(entries: int):
    """One in-place pass over 16 bytes per entry: the 14 that decay must read
    (weight, salience, resistance, tier, landmark flag), rounded up."""
    data = numpy.zeros(2 * entries, dtype=numpy.uint64)
    return lambda: numpy.bitwise_xor(data, 1, out=data)


def float32_pass(entries: int, rng):
    """The same arithmetic as a vectorised float32 pass in place."""
    weight = rng.uniform(0.01, 1.0, entries).astype(numpy.float32)
    salience = rng.uniform(0.0, 1.0, entries).astype(numpy.float32)
    resistance = rng.uniform(1.1, 5.0, entries).astype(numpy.float32)
    tier = numpy.zeros(entries, dtype=numpy.uint8)
    scratch = numpy.empty(entries, dtype=numpy.float32)
    weak = numpy.empty(entries, dtype=bool)
    below_top = numpy.empty(entries, dtype=bool)
    rate = numpy.float32(DECAY_RATE)

    def one_pass():
        numpy.fmax(salience, numpy.float32(0.1), out=scratch)
        numpy.multiply(scratch, resistance, out=scratch)
        numpy.divide(rate, scratch, out=scratch)
        numpy.subtract(weight, scratch, out=weight)
        numpy.fmax(weight, numpy.float32(0.0), out=weight)
        numpy.less(weight, numpy.float32(0.1), out=weak)
        numpy.less(tier, 10, out=below_top)
        numpy.logical_and(weak, below_top, out=weak)
        numpy.add(tier, weak, out=tier, casting="unsafe")

    return one_pass


def measure_decay(cortexa_graph, repeat: int, rng) -> Measure:
    """`cortexa_graph` is changed: its weights fade a little per pass."""
    entries = cortexa_graph.edge_count()
    floor = "numpy streaming floor (16 B/entry read and written once)"
    arithmetic = "numpy float32 pass"
    best = best_of_each(
        {
            "cortexa": lambda: cortexa_graph.decay_and_prune(DECAY_RATE),
            floor: streaming_floor(entries),
            arithmetic: float32_pass(entries, rng),
        },
        repeat,
    )
    if cortexa_graph.edge_count() != entries:
        raise AssertionError("a steady decay pass removed entries")
    ns = {name: seconds * 1e9 / entries for name, seconds in best.items()}
    return Measure(
        "decay_and_prune",
        entries,
        "entry",
        ns["cortexa"],
        {floor: ns[floor], arithmetic: ns[arithmetic]},
    )
