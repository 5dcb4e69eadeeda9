"""Graphs with entries that hold exactly the values a test needs.

A new entry's weight is the given one plus 0.2, so `entry` works out the
argument that yields a chosen 32-bit weight. A latency tier comes only from
decay passes or a loaded document, and an infinite weight only from a
document: `load_edited` edits a graph's document and loads it back.
"""

import json

import numpy
from cortexa import LeanMemoryGraph
from hypothesis import strategies as st

from helpers import f32

F = numpy.float32


def upsert_weight(weight: float) -> float:
    """The weight argument that makes a new entry hold the 32-bit `weight`
    (the upsert adds 0.2 in 32 bits and caps the sum at 1.0)."""
    if weight >= 1.0:
        return 1.0
    guess = F(weight) - F(0.2)
    for candidate in (guess, numpy.nextafter(guess, F(1)), numpy.nextafter(guess, F(-1))):
        if candidate + F(0.2) == F(weight):
            return float(candidate)
    raise ValueError(f"no new entry holds {weight}")


def entry(g: LeanMemoryGraph, a: str, b: str, weight: float, salience=1.0, project="p") -> None:
    """Creates the directed entry a->b holding exactly the 32-bit `weight`."""
    g._upsert_edge(a, b, project, upsert_weight(weight), 0, salience, False)
    assert g.get_graph_data()[a][b] == f32(weight)


def associate(g: LeanMemoryGraph, a: str, b: str, weight: float, project="p") -> None:
    """Both directions of an association, holding exactly the 32-bit `weight`."""
    entry(g, a, b, weight, project=project)
    entry(g, b, a, weight, project=project)


def load_document(document: dict, tmp_path) -> LeanMemoryGraph:
    """The graph that a document holds, loaded from a file."""
    path = tmp_path / "edited.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    return LeanMemoryGraph.load_from_json(str(path))


def load_edited(graph: LeanMemoryGraph, tmp_path, changes: dict) -> LeanMemoryGraph:
    """A new graph equal to `graph` except for the fields in `changes`,
    given as {(concept, neighbour): {field: value}}. A number beyond the
    32-bit range loads as an infinity."""
    document = json.loads(graph.to_json_str())
    for (concept, neighbour), fields in changes.items():
        document["graph"]["adj"][concept][neighbour].update(fields)
    loaded = load_document(document, tmp_path)
    assert (loaded.node_count(), loaded.edge_count()) == (graph.node_count(), graph.edge_count())
    return loaded


def directed_entries(names, projects, low: float, high: float, max_size: int):
    """A strategy for lists of directed entries (a, b, project, weight)."""
    entry_strategy = st.tuples(
        st.sampled_from(names),
        st.sampled_from(names),
        st.sampled_from(projects),
        st.floats(low, high, width=32),
    )
    return st.lists(entry_strategy, max_size=max_size)


def graph_of(entries) -> LeanMemoryGraph:
    """A graph built from directed entries by one-way upserts, in order."""
    g = LeanMemoryGraph()
    for a, b, project, weight in entries:
        g._upsert_edge(a, b, project, weight, 0, 0.5, False)
    return g
