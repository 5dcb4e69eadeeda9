"""add_associations against a Python loop of add_association over the same rows.

The rows are (concept_a, concept_b, project_id, initial_weight), as an
ingestion pass would hand them over. Existing pairs (re-ingestion) are timed
on one graph, each side in turn; new pairs on two fresh graphs loaded from
the same document, one per side, since a new pair exists after one pass.

What a row costs beyond the store's own work: the loop's call minus a bare
call (node_count(), the interpreter's and the binding's least) is about the
store's work for one row plus the conversion of its four arguments; the
bulk call's cost above that is its overhead per row.
"""

from harness.generate import Graph
from harness.measure import Measure, best_of_each, best_seconds
from harness.store_workloads import existing_pairs, new_pairs


def loop(graph, rows) -> None:
    add = graph.add_association
    for a, b, p, w in rows:
        add(a, b, p, w)


def bare_calls(graph, rows) -> None:
    count = graph.node_count
    for _ in rows:
        count()


def measure_bulk(ours, load, graph: Graph, calls: int, repeat: int, rng) -> list[Measure]:
    """`ours` is strengthened; `load()` gives a fresh graph of the same document."""
    entries = ours.edge_count()
    rows = [(a, b, p, 0.5) for a, b, p in existing_pairs(graph, calls, rng)]
    before = ours.edge_count()
    best = best_of_each(
        {
            "bulk": lambda: ours.add_associations(rows),
            "loop": lambda: loop(ours, rows),
            "bare": lambda: bare_calls(ours, rows),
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
            note=f"a bare call {ns['bare']:.0f} ns: the loop's call above it"
            f" {ns['loop'] - ns['bare']:.0f} ns, the bulk row"
            f" {ns['bulk'] - (ns['loop'] - ns['bare']):+.0f} ns beyond that",
        )
    ]

    fresh = [(a, b, p, 0.5) for a, b, p in new_pairs(graph, min(calls, len(graph.a) // 4), rng)]
    by_loop, by_bulk = load(), load()
    loop_s = best_seconds(lambda: loop(by_loop, fresh), 1)
    bulk_s = best_seconds(lambda: by_bulk.add_associations(fresh), 1)
    if by_bulk.to_json_str() != by_loop.to_json_str():
        raise AssertionError("add_associations and the loop made different graphs")
    measures.append(
        Measure(
            "add_associations, random new pairs",
            entries,
            "row",
            bulk_s * 1e9 / len(fresh),
            {"add_association loop": loop_s * 1e9 / len(fresh)},
        )
    )
    return measures
