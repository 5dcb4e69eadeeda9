"""add_associations against a Python loop of add_association over the same rows.

The rows are (concept_a, concept_b, project_id, initial_weight), as an
ingestion pass would hand them over. Existing pairs (re-ingestion) are timed
on one graph, each side in turn; new pairs on two fresh graphs loaded from
the same document, one per side, since a new pair exists after one pass.

The conversion of the rows alone is timed by a call whose last row is
faulty: every row is converted, then the call raises and the graph is left
as it was. What remains of a bulk call is the store's own work.
"""

from harness.generate import Graph
from harness.measure import Measure, best_of_each, best_seconds
from harness.store_workloads import existing_pairs, new_pairs

FAULTY_ROW = ("a", "b", "p", "not a weight")


def loop(graph, rows) -> None:
    add = graph.add_association
    for a, b, p, w in rows:
        add(a, b, p, w)


def conversion_only(graph, rows) -> None:
    try:
        graph.add_associations(rows)
    except TypeError:
        return
    raise AssertionError("the faulty row was taken")


def measure_bulk(ours, load, graph: Graph, calls: int, repeat: int, rng) -> list[Measure]:
    """`ours` is strengthened; `load()` gives a fresh graph of the same document."""
    entries = ours.edge_count()
    rows = [(a, b, p, 0.5) for a, b, p in existing_pairs(graph, calls, rng)]
    faulty = [*rows, FAULTY_ROW]
    before = ours.edge_count()
    best = best_of_each(
        {
            "bulk": lambda: ours.add_associations(rows),
            "loop": lambda: loop(ours, rows),
            "conversion": lambda: conversion_only(ours, faulty),
        },
        repeat,
    )
    if ours.edge_count() != before:
        raise AssertionError("re-ingesting existing pairs added entries")
    ns = {name: seconds * 1e9 / len(rows) for name, seconds in best.items()}
    measures = [
        Measure(
            "add_associations, random existing pairs",
            entries,
            "row",
            ns["bulk"],
            {"add_association loop": ns["loop"]},
            note=f"converting a row {ns['conversion']:.0f} ns, the store's work"
            f" {ns['bulk'] - ns['conversion']:.0f} ns",
        )
    ]

    fresh = [(a, b, p, 0.5) for a, b, p in new_pairs(graph, min(calls, len(graph.a) // 4), rng)]
    by_loop, by_bulk = load(), load()
    loop_s = best_seconds(lambda: loop(by_loop, fresh), 1)
    bulk_s = best_seconds(lambda: by_bulk.add_associations(fresh), 1)
    if by_bulk.to_json_str() != by_loop.to_json_str():
        raise AssertionError("add_associations and the loop made different graphs")
    untouched = load()
    conversion = best_seconds(lambda: conversion_only(untouched, [*fresh, FAULTY_ROW]), 1)
    measures.append(
        Measure(
            "add_associations, random new pairs",
            entries,
            "row",
            bulk_s * 1e9 / len(fresh),
            {"add_association loop": loop_s * 1e9 / len(fresh)},
            note=f"converting a row {conversion * 1e9 / len(fresh):.0f} ns",
        )
    )
    return measures
