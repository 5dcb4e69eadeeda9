"""Forgetting on request: remove_association, remove_concept and remove_project.

The after-state is held to a graph that never had the removed entries: the
document edited as a user would edit it by hand (entries dropped, concepts
that lost their last entry dropped) and loaded back. Byte-identical
documents mean every count and query agrees too.
"""

import json
import os
import random
import tempfile

import pytest
from cortexa import LeanMemoryGraph

from helpers import EMPTY_DOCUMENT, Names, snapshot


def load_text(text: str) -> LeanMemoryGraph:
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "graph.json")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return LeanMemoryGraph.load_from_json(path)


def without(g: LeanMemoryGraph, drop, forgotten=None) -> str:
    """The document of `g` with every entry (a, b, fields) for which drop()
    is true taken out, then the concepts that lost their last entry, and the
    concept `forgotten`: what a graph that never had them writes."""
    document = json.loads(g.to_json_str())
    adj = document["graph"]["adj"]
    for concept in list(adj):
        neighbours = adj[concept]
        kept = {b: e for b, e in neighbours.items() if not drop(concept, b, e)}
        if concept == forgotten or (neighbours and not kept):
            del adj[concept]
        else:
            adj[concept] = kept
    return load_text(json.dumps(document)).to_json_str()


@pytest.fixture
def lopsided() -> LeanMemoryGraph:
    """Pairs, a self-association, entries in one direction only, a concept
    with no entries, a long run (with a position index), and a concept name
    that is also a project."""
    document = {
        "graph": {
            "adj": {
                "empty": {},
                "x": {
                    "alone": {
                        "weight": 0.5,
                        "latency_tier": 0,
                        "decay_resistance": 1.0,
                        "project_id": "x",
                        "last_strengthened": 0,
                    }
                },
            }
        },
        "version": 2,
    }
    g = load_text(json.dumps(document))
    g.add_association("a", "b", "p", 0.5, 10, 0.25, True)
    g.add_association("a", "c", "q", 0.1)
    g.add_association("c", "c", "Global", 0.1)
    g._upsert_edge("d", "a", "q", 0.3, 20, 0.75, False)  # d -> a only
    g._upsert_edge("a", "e", "p", 0.3, 20, 0.75, False)  # a -> e only
    g.add_association("x", "a", "p", 0.2)
    for i in range(40):
        g.add_association("hub", f"n{i}", "p" if i % 3 else "x", 0.4)
    g.add_association("hub", "a", "q", 0.4)
    return g


class TestRemoveAssociation:
    @pytest.mark.parametrize(
        ("a", "b", "removed"),
        [
            ("a", "b", 2),
            ("b", "a", 2),
            ("c", "c", 1),  # a self-association is one entry
            ("d", "a", 1),  # only d -> a exists
            ("a", "d", 1),
            ("a", "e", 1),
            ("hub", "n20", 2),
            ("hub", "a", 2),
            ("a", "zzz", 0),
            ("zzz", "yyy", 0),
            ("b", "c", 0),
            ("empty", "empty", 0),
        ],
    )
    def test_matches_a_graph_without_the_pair(self, lopsided, a, b, removed):
        expected = without(lopsided, lambda x, y, e: {x, y} == {a, b})
        assert lopsided.remove_association(a, b) == removed
        assert lopsided.to_json_str() == expected

    def test_built_both_ways(self):
        kept = [("a", "c", "p", 0.3), ("c", "d", "q", 0.6), ("a", "a", "p", 0.1)]
        gone = [("a", "b", "p", 0.5), ("b", "e", "p", 0.2)]
        full, never = LeanMemoryGraph(), LeanMemoryGraph()
        for row in kept + gone:
            full.add_association(*row, current_time=5)
        for row in kept:
            never.add_association(*row, current_time=5)
        assert [full.remove_association(a, b) for a, b, *_ in gone] == [2, 2]
        # b and e lost every entry and went with them; a and c kept theirs.
        assert snapshot(full) == snapshot(never)
        assert (full.node_count(), full.edge_count()) == (3, 5)

    def test_a_concept_with_entries_left_stays(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        graph.add_association("a", "c", "p", 0.5)
        assert graph.remove_association("b", "a") == 2
        assert sorted(graph.get_graph_data()) == ["a", "c"]

    def test_a_concept_that_was_empty_before_stays(self, lopsided):
        lopsided.remove_association("a", "b")
        assert lopsided.get_graph_data()["empty"] == {}

    def test_removing_again_removes_nothing(self, lopsided):
        lopsided.remove_association("a", "b")
        before = snapshot(lopsided)
        assert lopsided.remove_association("a", "b") == 0
        assert snapshot(lopsided) == before

    def test_last_association_leaves_the_empty_document(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        assert graph.remove_association("a", "b") == 2
        assert graph.to_json_str() == EMPTY_DOCUMENT
        assert (graph.node_count(), graph.edge_count()) == (0, 0)

    def test_names_are_reused_after_removal(self, graph):
        # The freed names are interned again as new: nothing of the old entry
        # survives in the new one.
        graph.add_association("a", "b", "p", 0.9, 5, 0.9, True)
        graph.remove_association("a", "b")
        graph.add_association("a", "b", "p2", 0.1)
        fresh = LeanMemoryGraph()
        fresh.add_association("a", "b", "p2", 0.1)
        assert graph.to_json_str() == fresh.to_json_str()


class TestRemoveConcept:
    @pytest.mark.parametrize(
        ("name", "removed"),
        [
            ("a", 10),  # a<->b, a<->c, a<->x, a<->hub, d->a, a->e
            ("b", 2),
            ("c", 3),  # with its self-association
            ("d", 1),  # d -> a only: a keeps its other entries
            ("e", 1),  # reached only through a -> e: a scan finds it
            ("alone", 1),  # named only as a neighbour of x
            ("hub", 82),
            ("n7", 2),
            ("x", 3),  # x is also a project: its entries there stay
            ("empty", 0),  # a concept with no entries goes all the same
            ("q", 0),  # only a project
            ("nothing", 0),
        ],
    )
    def test_matches_a_graph_without_the_concept(self, lopsided, name, removed):
        expected = without(lopsided, lambda x, y, e: name in (x, y), forgotten=name)
        assert lopsided.remove_concept(name) == removed
        assert lopsided.to_json_str() == expected
        assert name not in lopsided.get_graph_data()

    def test_one_way_entries_left_by_decay_are_found(self, graph):
        # Decay prunes each direction on its own: a low-salience b -> a fades
        # while the landmark a -> b stays, and c -> b alone points to b.
        graph._upsert_edge("a", "b", "p", 0.0, 0, 1.0, True)
        graph._upsert_edge("b", "a", "p", -0.2, 0, 0.0, False)
        graph._upsert_edge("c", "b", "p", 0.5, 0, 0.5, False)
        graph._upsert_edge("c", "d", "p", 0.5, 0, 0.5, False)
        for _ in range(10):
            graph.decay_and_prune(0.0)
        assert json.loads(graph.to_json_str())["graph"]["adj"].keys() == {"a", "c"}
        assert graph.remove_concept("b") == 2
        assert list(graph.get_graph_data()) == ["c"]
        assert graph.get_graph_data()["c"].keys() == {"d"}


class TestRemoveProject:
    @pytest.mark.parametrize(
        ("project", "removed"),
        [
            ("p", 2 + 1 + 2 + 2 * 26),
            ("q", 2 + 1 + 2),
            ("x", 1 + 2 * 14),
            ("Global", 1),  # "Global" is a project like any other here
            ("P", 0),  # byte for byte: no case folding
            ("", 0),
        ],
    )
    def test_matches_a_graph_without_the_project(self, lopsided, project, removed):
        expected = without(lopsided, lambda x, y, e: e["project_id"] == project)
        assert lopsided.remove_project(project) == removed
        assert lopsided.to_json_str() == expected

    def test_a_project_is_not_a_concept(self, lopsided):
        # "x" names a concept and a project: removing the project leaves the
        # concept with its entries of other projects.
        lopsided.remove_project("x")
        assert sorted(lopsided.get_graph_data()["x"]) == ["a"]


@pytest.mark.parametrize("seed", range(8))
def test_random_removals_match_the_edited_document(seed):
    """Random graphs with one-way entries, decayed, then random removals of
    all three kinds, each held to the document edited by hand."""
    rng = random.Random(seed)
    names = [f"c{i}" for i in range(30)] + ["p0", "p1", ""]
    projects = ["p0", "p1", "Global", "c3", ""]
    g = LeanMemoryGraph()
    for _ in range(400):
        a, b = rng.choice(names), rng.choice(names)
        args = (
            a,
            b,
            rng.choice(projects),
            rng.uniform(-0.2, 1.0),
            rng.randrange(5),
            rng.choice([0.0, 0.5, 1.0]),
            rng.random() < 0.1,
        )
        (g.add_association if rng.random() < 0.7 else g._upsert_edge)(*args)
    g.decay_and_prune(0.3)
    for _ in range(25):
        kind = rng.randrange(3)
        if kind == 0:
            a, b = rng.choice(names), rng.choice(names)
            expected = without(g, lambda x, y, e, a=a, b=b: {x, y} == {a, b})
            before = g.edge_count()
            assert g.remove_association(a, b) == before - load_text(expected).edge_count()
        elif kind == 1:
            name = rng.choice(names)
            expected = without(g, lambda x, y, e, name=name: name in (x, y), forgotten=name)
            before = g.edge_count()
            assert g.remove_concept(name) == before - load_text(expected).edge_count()
        else:
            project = rng.choice(projects)
            expected = without(g, lambda x, y, e, project=project: e["project_id"] == project)
            before = g.edge_count()
            assert g.remove_project(project) == before - load_text(expected).edge_count()
        assert g.to_json_str() == expected
        g.add_association(rng.choice(names), rng.choice(names), rng.choice(projects), 0.5)


def test_large_removals_give_memory_back_and_stay_exact(graph):
    # Enough entries that the store compacts after the removal.
    for i in range(3000):
        graph.add_association(f"k{i % 50}", f"v{i}", "big" if i % 4 else "small", 0.5)
    expected = without(graph, lambda x, y, e: e["project_id"] == "big")
    assert graph.remove_project("big") == 2 * 2250
    assert graph.to_json_str() == expected
    graph.add_association("k1", "v1", "small", 0.5)
    assert graph.edge_count() == 2 * 750 + 2


REMOVALS = [
    ("remove_association", ("a", "b"), ["a", "b"]),
    ("remove_concept", ("a",), ["name"]),
    ("remove_project", ("p",), ["project_id"]),
]


class TestArguments:
    @pytest.mark.parametrize(("method", "args", "params"), REMOVALS)
    def test_keywords(self, lopsided, method, args, params):
        expected = without(lopsided, lambda x, y, e: False)
        assert (
            getattr(lopsided, method)(**dict(zip(params, ["nothing"] * len(params), strict=True)))
            == 0
        )
        assert lopsided.to_json_str() == expected

    @pytest.mark.parametrize(("method", "args", "params"), REMOVALS)
    @pytest.mark.parametrize("position", [0, -1])
    def test_non_str_refused_before_any_change(self, lopsided, method, args, params, position):
        before = snapshot(lopsided)
        given = list(args)
        given[position] = b"a"
        with pytest.raises(TypeError) as excinfo:
            getattr(lopsided, method)(*given)
        assert str(excinfo.value) == (
            f"argument '{params[position]}': 'bytes' object cannot be converted to 'PyString'"
        )
        assert snapshot(lopsided) == before

    @pytest.mark.parametrize(("method", "args", "params"), REMOVALS)
    def test_matching_errors(self, graph, method, args, params):
        full = f"LeanMemoryGraph.{method}()"
        with pytest.raises(TypeError) as missing:
            getattr(graph, method)()
        assert str(missing.value).startswith(f"{full} missing {len(params)} required positional")
        with pytest.raises(TypeError) as unexpected:
            getattr(graph, method)(*args, z=1)
        assert str(unexpected.value) == f"{full} got an unexpected keyword argument 'z'"

    @pytest.mark.parametrize(("method", "args", "params"), REMOVALS)
    def test_refused_while_the_graph_is_in_use(self, lopsided, method, args, params):
        # A query converting its arguments holds the graph: a removal from
        # inside that conversion must not change it under the query.
        before = snapshot(lopsided)
        nodes = Names(["a", "b"], during=lambda: getattr(lopsided, method)(*args))
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            lopsided.get_cluster_density(nodes, "p")
        assert snapshot(lopsided) == before
        assert getattr(lopsided, method)(*args) > 0
