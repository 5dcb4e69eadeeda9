"""get_concepts_for_insight: the neighbours one entry outside a group."""

import math

import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from graph_builders import directed_entries, entry, graph_of
from helpers import edges, f32, snapshot


@pytest.fixture
def insight():
    """a and b, the group, with entries towards x, y, each other and other projects."""
    g = LeanMemoryGraph()
    entry(g, "a", "x", 0.3)
    entry(g, "b", "x", 0.7)
    entry(g, "a", "b", 0.9)
    entry(g, "b", "a", 0.9)
    entry(g, "a", "other", 0.9, project="q")
    entry(g, "a", "shared", 0.4, project="Global")
    entry(g, "b", "untitled", 0.6, project="")
    entry(g, "incoming", "a", 0.8)
    entry(g, "x", "y", 0.8)
    return g


class TestInsight:
    @pytest.mark.parametrize(
        ("concepts", "project", "expected"),
        [
            (["a", "b"], "p", {"x": f32(0.7), "shared": f32(0.4)}),
            (("b", "a"), "p", {"x": f32(0.7), "shared": f32(0.4)}),
            (["a", "b", "a", "b"], "p", {"x": f32(0.7), "shared": f32(0.4)}),
            (["a"], "p", {"x": f32(0.3), "b": f32(0.9), "shared": f32(0.4)}),
            (["a", "x"], "p", {"b": f32(0.9), "shared": f32(0.4), "y": f32(0.8)}),
            (["a", "b"], "q", {"other": f32(0.9), "shared": f32(0.4)}),
            (["a", "b"], "", {"untitled": f32(0.6), "shared": f32(0.4)}),
            (["a", "b"], "Global", {"shared": f32(0.4)}),
            (["a", "b"], "nowhere", {"shared": f32(0.4)}),
            (["a", "shared"], "p", {"x": f32(0.3), "b": f32(0.9)}),  # a neighbour as input
            (["y"], "p", {}),  # only its own entries count, and y has none
            (["zz", "a"], "p", {"x": f32(0.3), "b": f32(0.9), "shared": f32(0.4)}),
            (["zz", "q", ""], "p", {}),
            ([], "p", {}),
        ],
    )
    def test_table(self, insight, concepts, project, expected):
        before = snapshot(insight)
        result = insight.get_concepts_for_insight(concepts, project)
        assert result == expected
        assert type(result) is dict
        assert all(type(k) is str and type(v) is float for k, v in result.items())
        assert snapshot(insight) == before

    def test_incoming_entries_do_not_count(self, insight):
        assert "incoming" not in insight.get_concepts_for_insight(["a"], "p")

    @pytest.mark.parametrize(
        ("weights", "expected"),
        [
            ([0.3, 0.7], 0.7),
            ([0.7, 0.3], 0.7),
            ([0.5, 0.5], 0.5),
            ([-math.inf, 0.3], 0.3),
            ([0.3, -math.inf], 0.3),
            ([-math.inf, -math.inf], -math.inf),
            ([-0.5, -0.25, -0.75], -0.25),
        ],
    )
    def test_largest_weight_not_the_sum(self, graph, weights, expected):
        group = [f"m{i}" for i in range(len(weights))]
        for member, weight in zip(group, weights, strict=True):
            entry(graph, member, "x", weight)
        assert graph.get_concepts_for_insight(group, "p") == {"x": f32(expected)}


class TestArguments:
    @pytest.mark.parametrize(
        ("args", "message"),
        [
            (("a", "p"), "argument 'insight_concepts': Can't extract `str` to `Vec`"),
            (
                (frozenset("a"), "p"),
                "argument 'insight_concepts': 'frozenset' object cannot be converted to 'Sequence'",
            ),
            (
                ([None], "p"),
                "argument 'insight_concepts': 'NoneType' object cannot be converted to 'PyString'",
            ),
            (
                (["a"], b"p"),
                "argument 'project_id': 'bytes' object cannot be converted to 'PyString'",
            ),
            (
                (["a"],),
                "LeanMemoryGraph.get_concepts_for_insight() missing 1 required positional "
                "argument: 'project_id'",
            ),
        ],
    )
    def test_refused(self, insight, args, message):
        with pytest.raises(TypeError) as excinfo:
            insight.get_concepts_for_insight(*args)
        assert excinfo.value.args == (message,)

    def test_keywords(self, insight):
        result = insight.get_concepts_for_insight(project_id="q", insight_concepts=["a"])
        assert result == {"other": f32(0.9), "shared": f32(0.4)}


NAMES = ["a", "b", "c", "d", "e"]


@settings(max_examples=300, deadline=None)
@given(
    entries=directed_entries(NAMES, ["p", "q", "Global", ""], -1.0, 1.0, 15),
    concepts=st.lists(st.sampled_from([*NAMES, "zz"]), max_size=4),
    project=st.sampled_from(["p", "q", ""]),
)
def test_insight_is_the_largest_qualifying_weight(entries, concepts, project):
    g = graph_of(entries)
    expected = {}
    for concept in concepts:
        for neighbour, fields in edges(g).get(concept, {}).items():
            if fields["project_id"] in (project, "Global") and neighbour not in concepts:
                expected[neighbour] = max(expected.get(neighbour, -math.inf), fields["weight"])
    assert g.get_concepts_for_insight(concepts, project) == expected
