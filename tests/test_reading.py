"""Reading part of the graph: get_edge, neighbours, `in` and repr."""

import math

import pytest
from cortexa import LeanMemoryGraph

from helpers import Names, edges, snapshot

FIELD_TYPES = {
    "created_at": int,
    "decay_resistance": float,
    "is_landmark": bool,
    "last_strengthened": int,
    "latency_tier": int,
    "project_id": str,
    "retrieval_count": int,
    "salience": float,
    "useful_count": int,
    "weight": float,
}


@pytest.fixture
def varied() -> LeanMemoryGraph:
    """Entries whose every field differs from the defaults somewhere: odd
    floats, huge times, wrapped counters, one-way entries, names of every kind."""
    g = LeanMemoryGraph()
    g.add_association("a", "b", "p", 0.5, 2**64 - 1, 0.25, True)
    g._upsert_edge("a", "c", "Global", -5.0, 7, float("nan"), False)
    g._upsert_edge("c", "a", "q", float("inf"), 8, float("-inf"), False)
    g._upsert_edge('é\t"x"', "", "", 1e-45, 9, -0.0, True)
    g.add_association("n", "n", "p", 0.1)
    g.strengthen_edge("a", "b", 10_000)
    for _ in range(3):
        g.record_feedback("a", "b", True, 20_000)
    g.record_feedback("b", "a", False, 0)
    for _ in range(12):
        g.decay_and_prune(0.01)
    g.promote_and_strengthen("c", "a")
    g.add_association("empty", "x", "p", 0.5)
    g.remove_association("x", "empty")
    return g


class TestGetEdge:
    def test_every_entry_reads_as_in_the_document(self, varied):
        document = edges(varied)
        assert document  # every concept with its entries
        for a, row in document.items():
            for b, fields in row.items():
                got = varied.get_edge(a, b)
                assert list(got) == list(fields)  # the document's member order
                for name, value in got.items():
                    assert type(value) is FIELD_TYPES[name], name
                    if fields[name] is None:  # NaN prints as null
                        assert math.isnan(value), name
                    else:
                        assert value == fields[name], name
                        if isinstance(value, float):
                            assert math.copysign(1, value) == math.copysign(1, fields[name])

    def test_values_are_the_widened_32_bit_values(self, graph):
        graph.add_association("a", "b", "p", 0.5, salience=0.1)
        entry = graph.get_edge("a", "b")
        assert entry["weight"] == 0.699999988079071
        assert entry["decay_resistance"] == 1.100000023841858
        assert entry["salience"] == 0.10000000149011612

    @pytest.mark.parametrize(
        ("a", "b"),
        [("c", "b"), ("b", "c"), ("zz", "a"), ("a", "zz"), ("x", "empty"), ("", 'é\t"x"')],
    )
    def test_absent_entries_read_as_none(self, varied, a, b):
        assert varied.get_edge(a, b) is None

    def test_the_result_is_a_copy(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        before = snapshot(graph)
        graph.get_edge("a", "b")["weight"] = 0.0
        assert snapshot(graph) == before


class TestNeighbours:
    def test_all_entries_match_the_export(self, varied):
        data = varied.get_graph_data()
        for name, row in data.items():
            assert varied.neighbours(name) == row
            assert varied.neighbours(name, None) == row
            assert varied.neighbours(name=name, project_id=None) == row

    @pytest.mark.parametrize("project", ["p", "q", "Global", "", "absent", "P"])
    def test_a_project_filters_as_the_project_export_does(self, varied, project):
        data = varied.get_graph_data_for_project(project)
        for name in varied.get_graph_data():
            assert varied.neighbours(name, project) == data.get(name, {})

    @pytest.mark.parametrize("name", ["b\x00", "zz", "x", "p"])
    def test_a_name_that_is_no_concept_has_none(self, varied, name):
        assert varied.neighbours(name) == {}

    def test_float_values_are_exact(self, graph):
        graph.add_association("a", "b", "p", 0.1)
        assert graph.neighbours("a") == {"b": 0.30000001192092896}

    @pytest.mark.parametrize(
        ("args", "message"),
        [
            ((1,), "argument 'name': 'int' object cannot be converted to 'PyString'"),
            (("a", 1), "argument 'project_id': 'int' object cannot be converted to 'PyString'"),
            (
                ("a", b"p"),
                "argument 'project_id': 'bytes' object cannot be converted to 'PyString'",
            ),
            ((), "LeanMemoryGraph.neighbours() missing 1 required positional argument: 'name'"),
            (
                ("a", "p", 3),
                "LeanMemoryGraph.neighbours() takes from 1 to 2 positional arguments"
                " but 3 were given",
            ),
        ],
    )
    def test_argument_errors(self, varied, args, message):
        with pytest.raises(TypeError) as excinfo:
            varied.neighbours(*args)
        assert str(excinfo.value) == message


class TestContains:
    @pytest.mark.parametrize(
        ("name", "expected"),
        [
            ("a", True),
            ("n", True),
            ('é\t"x"', True),
            ("empty", False),  # lost its last entry
            ("", False),  # only a neighbour
            ("x", False),
            ("p", False),  # only a project
            ("A", False),
            (type("Name", (str,), {})("a"), True),
            ("\ud800", False),
            (b"a", False),
            (1, False),
            (None, False),
        ],
    )
    def test_tells_concepts(self, varied, name, expected):
        assert (name in varied) is expected
        assert (name not in varied) is not expected

    def test_a_concept_without_entries_from_a_document_is_one(self, tmp_path):
        path = tmp_path / "g.json"
        path.write_text('{"graph":{"adj":{"lonely":{}}},"version":2}')
        assert "lonely" in LeanMemoryGraph.load_from_json(str(path))

    def test_an_empty_graph_stays_true(self, graph):
        # No __len__: `if memory:` keeps meaning "is there a memory object".
        assert bool(graph) is True
        assert not hasattr(graph, "__len__")
        with pytest.raises(TypeError):
            len(graph)

    def test_refused_inside_a_change(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        seen = []

        class Weight:
            def __float__(self):
                seen.append("a" in graph)
                return 0.5

        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            graph.add_association("a", "c", "p", Weight())
        assert seen == [] and "c" not in graph

    def test_allowed_inside_a_query(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        seen = []
        graph.get_cluster_density(Names(["a"], during=lambda: seen.append("a" in graph)), "p")
        assert seen == [True]


@pytest.mark.parametrize(
    ("build", "text"),
    [
        (lambda g: None, "<LeanMemoryGraph: 0 concepts, 0 entries>"),
        (lambda g: g.add_association("a", "a", "p", 0.5), "<LeanMemoryGraph: 1 concept, 1 entry>"),
        (
            lambda g: g._upsert_edge("a", "b", "p", 0.5, 0, 0.5, False),
            "<LeanMemoryGraph: 1 concept, 1 entry>",
        ),
        (
            lambda g: g.add_association("a", "b", "p", 0.5),
            "<LeanMemoryGraph: 2 concepts, 2 entries>",
        ),
    ],
)
def test_repr_shows_the_counts(graph, build, text):
    build(graph)
    assert repr(graph) == text
    assert str(graph) == text
