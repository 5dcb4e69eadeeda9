"""remove_association, remove_concept and remove_project against the dict of dicts.

Removals change what they time, so each side runs once, on its own copy:
cortexa on a graph loaded from the document, the baseline on a copy of the
dict of dicts (the field dicts shared: only the maps are changed). The
baseline removes as a user of a dict of dicts would, pruning the concepts
left empty as cortexa does.
"""

import numpy

from harness.generate import PROJECTS, Graph
from harness.measure import Measure, best_seconds
from harness.store_workloads import existing_pairs

ONE_WAY_PROJECT = "one-way"


def python_remove_association(adj: dict, a: str, b: str) -> int:
    removed = 0
    for x, y in ((a, b), (b, a)) if a != b else ((a, b),):
        row = adj.get(x)
        if row is not None and row.pop(y, None) is not None:
            removed += 1
            if not row:
                del adj[x]
    return removed


def python_remove_concept(adj: dict, name: str) -> int:
    """Through the reverses of the concept's own entries, as the symmetric
    case allows; a one-way entry needs python_scan_concept instead."""
    own = adj.pop(name, {})
    removed = len(own)
    for neighbour in own:
        row = adj.get(neighbour)
        if row is not None and row.pop(name, None) is not None:
            removed += 1
            if not row:
                del adj[neighbour]
    return removed


def python_remove_project(adj: dict, project: str) -> int:
    removed = 0
    for key in list(adj):
        row = adj[key]
        gone = [b for b, fields in row.items() if fields["project_id"] == project]
        for b in gone:
            del row[b]
        removed += len(gone)
        if gone and not row:
            del adj[key]
    return removed


def copied(adj: dict) -> dict:
    return {key: dict(row) for key, row in adj.items()}


def timed_once(action) -> float:
    result = []
    seconds = best_seconds(lambda: result.append(action()), 1)
    return seconds, result[0]


def one_way_names(ours, owners: list[str], count: int) -> list[str]:
    """`count` new names, each pointed to by one entry without a reverse: a
    removal of one of them must pass over the store to find that entry."""
    names = []
    for i in range(count):
        name = f"one-way {i}"
        ours._upsert_edge(owners[i * 7919 % len(owners)], name, ONE_WAY_PROJECT, 0.5, 0, 0.5, False)
        names.append(name)
    return names


def measure_scan(ours, owners: list[str], count: int = 4) -> Measure:
    """remove_concept of a name that only a one-way entry points to, per entry
    of the store, against its floor: numpy finding one id in a 4-byte array
    of one element per entry (the store's target ids)."""
    names = one_way_names(ours, owners, count)
    entries = ours.edge_count()
    targets = numpy.arange(entries, dtype=numpy.uint32)
    cortexa_s, removed = timed_once(lambda: [ours.remove_concept(n) for n in names])
    floor_s, _ = timed_once(lambda: [numpy.flatnonzero(targets == 7) for _ in names])
    if removed != [1] * count or ours.edge_count() != entries - count:
        raise AssertionError("the one-way entries were not removed")
    return Measure(
        "remove_concept, one-way entry (a pass over the store)",
        entries,
        "entry",
        cortexa_s * 1e9 / (count * entries),
        {"numpy scan of a uint32 per entry": floor_s * 1e9 / (count * entries)},
        note=f"one call: {cortexa_s * 1e3 / count:.2f} ms",
    )


def measure_removals(ours, adj: dict, graph: Graph, calls: int, rng) -> list[Measure]:
    """`ours` (a graph loaded from the document of `adj`) is changed; `adj` is not."""
    entries = ours.edge_count()
    theirs = copied(adj)
    rows = []

    pairs = existing_pairs(graph, min(calls, len(graph.a) // 8), rng)
    cortexa_s, removed = timed_once(lambda: [ours.remove_association(a, b) for a, b, _ in pairs])
    python_s, python_removed = timed_once(
        lambda: [python_remove_association(theirs, a, b) for a, b, _ in pairs]
    )
    if removed != python_removed:
        raise AssertionError("remove_association and the dict of dicts disagree")
    rows.append(
        Measure(
            "remove_association, random existing pairs",
            entries,
            "call",
            cortexa_s * 1e9 / len(pairs),
            {"dict-of-dicts removal": python_s * 1e9 / len(pairs)},
        )
    )

    present = list(theirs)
    chosen = [
        present[i]
        for i in rng.choice(
            len(present), min(calls // 10, len(present) // 8), replace=False
        ).tolist()
    ]
    cortexa_s, removed = timed_once(lambda: [ours.remove_concept(n) for n in chosen])
    python_s, python_removed = timed_once(
        lambda: [python_remove_concept(theirs, n) for n in chosen]
    )
    if removed != python_removed:
        raise AssertionError("remove_concept and the dict of dicts disagree")
    rows.append(
        Measure(
            "remove_concept, random concepts",
            entries,
            "call",
            cortexa_s * 1e9 / len(chosen),
            {"dict-of-dicts removal": python_s * 1e9 / len(chosen)},
            note=f"{sum(removed) / len(chosen):.1f} entries removed a call",
        )
    )

    rows.append(measure_scan(ours, list(theirs)))

    project = PROJECTS[2]
    before = ours.edge_count()
    cortexa_s, removed = timed_once(lambda: ours.remove_project(project))
    python_s, python_removed = timed_once(lambda: python_remove_project(theirs, project))
    if removed != python_removed or ours.edge_count() != sum(len(r) for r in theirs.values()):
        raise AssertionError("remove_project and the dict of dicts disagree")
    rows.append(
        Measure(
            "remove_project, one of four projects",
            before,
            "entry",
            cortexa_s * 1e9 / before,
            {"dict-of-dicts removal": python_s * 1e9 / before},
            note=f"{removed} of {before} entries removed: {cortexa_s * 1e3:.1f} ms",
        )
    )
    return rows
