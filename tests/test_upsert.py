"""The directed upsert behind add_association and _upsert_edge, and the two counts."""

import math

import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from helpers import R11, R12, W07, W09, edge, edges, f32, f32_add, new_edge_fields


class TestNewEntry:
    def test_add_association_creates_both_directions(self, graph):
        assert graph.add_association("x", "y", "p", 0.5) is None
        expected = new_edge_fields(weight=W07)
        assert edges(graph) == {"x": {"y": expected}, "y": {"x": expected}}

    def test_upsert_edge_creates_one_direction(self, graph):
        assert graph._upsert_edge("a", "b", "p", 0.5, 7, 0.5, False) is None
        assert edges(graph) == {"a": {"b": new_edge_fields(weight=W07, created_at=7)}}
        assert (graph.node_count(), graph.edge_count()) == (1, 1)
        assert graph.get_graph_data() == {"a": {"b": W07}}

    def test_all_given_values_are_stored(self, graph):
        graph.add_association("x", "y", "proj", 0.125, 123456789, 0.875, True)
        expected = new_edge_fields(
            weight=f32_add(0.125, 0.2),
            project_id="proj",
            created_at=123456789,
            salience=0.875,
            is_landmark=True,
        )
        assert edges(graph) == {"x": {"y": expected}, "y": {"x": expected}}

    @pytest.mark.parametrize(
        ("given", "weight"),
        [
            (0.5, W07),
            (0.0, 0.20000000298023224),
            (0.1, 0.30000001192092896),
            (0.8, 1.0),
            (0.79, f32_add(0.79, 0.2)),
            (1.0, 1.0),
            (5.0, 1.0),
            (-1.0, -0.800000011920929),
            (-100.0, f32_add(-100.0, 0.2)),
            (math.nan, 1.0),
            (math.inf, 1.0),
            (-math.inf, -math.inf),
            (1e300, 1.0),
            (1e-50, 0.20000000298023224),
        ],
    )
    def test_initial_weight_table(self, graph, given, weight):
        graph.add_association("a", "b", "p", given)
        data = graph.get_graph_data()
        assert data == {"a": {"b": weight}, "b": {"a": weight}}
        assert edge(graph, "a", "b")["weight"] == weight

    @pytest.mark.parametrize(
        ("salience", "printed"),
        [
            (0.5, "0.5"),
            (0.1, "0.10000000149011612"),
            (7.5, "7.5"),
            (-3.0, "-3.0"),
            (0.0, "0.0"),
            (-0.0, "-0.0"),
            (math.nan, "null"),
            (math.inf, "1e+39"),
            (-math.inf, "-1e+39"),
        ],
    )
    def test_salience_of_a_new_entry_is_stored_as_given(self, graph, salience, printed):
        graph._upsert_edge("a", "b", "p", 0.5, 0, salience, False)
        assert f'"salience":{printed},' in graph.to_json_str()


class TestRepeatedUpserts:
    def test_weight_and_resistance_grow_to_their_ceilings(self, graph):
        graph.add_association("x", "y", "p", 0.5)
        graph.add_association("x", "y", "p", 0.5)
        for key in (("x", "y"), ("y", "x")):
            assert edge(graph, *key)["weight"] == W09
            assert edge(graph, *key)["decay_resistance"] == R12
        graph.add_association("x", "y", "p", 0.5)
        assert edge(graph, "x", "y")["weight"] == 1.0
        assert edge(graph, "y", "x")["weight"] == 1.0
        assert edge(graph, "x", "y")["decay_resistance"] == f32_add(R12, 0.1)

    def test_later_weights_are_ignored(self, graph):
        # Only a new entry takes the given weight; an existing one is only raised by 0.2.
        graph._upsert_edge("a", "b", "p", 0.1, 0, 0.5, False)
        graph._upsert_edge("a", "b", "p", 0.9, 0, 0.5, False)
        assert edge(graph, "a", "b")["weight"] == f32_add(0.30000001192092896, 0.2)
        graph._upsert_edge("c", "d", "p", 0.9, 0, 0.5, False)
        graph._upsert_edge("c", "d", "p", -50.0, 0, 0.5, False)
        assert edge(graph, "c", "d")["weight"] == 1.0

    def test_negative_weight_climbs_without_a_floor(self, graph):
        graph._upsert_edge("a", "b", "p", -1.0, 0, 0.5, False)
        expected = -0.800000011920929
        for _ in range(3):
            assert edge(graph, "a", "b")["weight"] == expected
            graph._upsert_edge("a", "b", "p", 0.0, 0, 0.5, False)
            expected = f32_add(expected, 0.2)

    def test_minus_infinity_stays(self, graph):
        for _ in range(3):
            graph._upsert_edge("a", "b", "p", -math.inf, 0, 0.5, False)
        assert graph.get_graph_data() == {"a": {"b": -math.inf}}

    def test_resistance_reaches_its_ceiling_on_the_21st_upsert(self, graph):
        resistances = []
        for _ in range(25):
            graph._upsert_edge("a", "b", "p", 0.5, 0, 0.5, False)
            resistances.append(edge(graph, "a", "b")["decay_resistance"])
        assert resistances[0] == R11
        assert resistances[1] == R12
        assert resistances[19] == 2.9999992847442627
        assert resistances[20:] == [3.0] * 5
        assert all(a < b for a, b in zip(resistances[:20], resistances[1:21], strict=True))

    def test_resistance_sequence_is_32_bit_arithmetic(self, graph):
        expected = 1.0
        for _ in range(22):
            graph._upsert_edge("a", "b", "p", 0.5, 0, 0.5, False)
            expected = min(f32_add(expected, 0.1), 3.0)
            assert edge(graph, "a", "b")["decay_resistance"] == expected

    def test_later_upserts_keep_project_time_and_counters(self, graph):
        graph.add_association("a", "b", "first", 0.5, 100, 0.5, False)
        graph.add_association("a", "b", "second", 0.9, 200, 0.25, False)
        graph.add_association("b", "a", "third", 0.1, 2**64 - 1, 0.0, False)
        expected = new_edge_fields(weight=1.0, project_id="first", created_at=100)
        expected["decay_resistance"] = f32_add(R12, 0.1)
        assert edges(graph) == {"a": {"b": expected}, "b": {"a": expected}}


class TestSalienceRule:
    @pytest.mark.parametrize(
        ("first", "then", "stored"),
        [
            (0.5, 0.75, "0.75"),
            (0.5, 0.25, "0.5"),
            (0.5, 0.5, "0.5"),
            (0.5, math.nan, "0.5"),  # a NaN never replaces
            (math.nan, 0.75, "null"),  # a stored NaN is never replaced
            (math.nan, math.inf, "null"),
            (0.5, math.inf, "1e+39"),
            (-math.inf, -5.0, "-5.0"),
            (0.0, -0.0, "0.0"),
            (-0.0, 0.0, "-0.0"),  # equal, not greater: the sign stays
            (0.25, 0.25000001, "0.25"),  # equal once rounded to 32 bits
            (0.25, 0.2500001, repr(f32(0.2500001))),
        ],
    )
    def test_raised_only_by_a_strictly_greater_value(self, graph, first, then, stored):
        graph._upsert_edge("a", "b", "p", 0.5, 0, first, False)
        graph._upsert_edge("a", "b", "p", 0.5, 0, then, False)
        assert f'"salience":{stored},' in graph.to_json_str()

    def test_add_association_keeps_the_largest_in_both_directions(self, graph):
        for salience in (0.5, 0.875, 0.25, 0.75):
            graph.add_association("a", "b", "p", 0.5, 0, salience)
        assert edge(graph, "a", "b")["salience"] == 0.875
        assert edge(graph, "b", "a")["salience"] == 0.875

    def test_default_salience_does_not_lower_a_stored_one(self, graph):
        graph.add_association("a", "b", "p", 0.5, 0, 0.9)
        graph.add_association("a", "b", "p", 0.5)
        assert edge(graph, "a", "b")["salience"] == f32(0.9)
        graph.add_association("c", "d", "p", 0.5, 0, 0.1)
        graph.add_association("c", "d", "p", 0.5)
        assert edge(graph, "c", "d")["salience"] == 0.5


class TestLandmark:
    def test_set_by_a_later_upsert_and_never_cleared(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        assert edge(graph, "a", "b")["is_landmark"] is False
        graph.add_association("a", "b", "p", 0.5, is_landmark=True)
        assert edge(graph, "a", "b")["is_landmark"] is True
        assert edge(graph, "b", "a")["is_landmark"] is True
        graph.add_association("a", "b", "p", 0.5, is_landmark=False)
        graph.add_association("a", "b", "p", 0.5)
        assert edge(graph, "a", "b")["is_landmark"] is True
        assert edge(graph, "b", "a")["is_landmark"] is True

    def test_set_on_one_direction_only_by_upsert_edge(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        graph._upsert_edge("b", "a", "p", 0.5, 0, 0.5, True)
        assert edge(graph, "b", "a")["is_landmark"] is True
        assert edge(graph, "a", "b")["is_landmark"] is False


class TestSelfAssociation:
    def test_one_entry_strengthened_twice(self, graph):
        graph.add_association("x", "x", "p", 0.5)
        assert edges(graph) == {"x": {"x": new_edge_fields(weight=W09, decay_resistance=R12)}}
        assert (graph.node_count(), graph.edge_count()) == (1, 1)

    def test_each_call_counts_twice(self, graph):
        for _ in range(10):
            graph.add_association("x", "x", "p", 0.0, 5, 0.5, False)
        fields = edge(graph, "x", "x")
        assert fields["weight"] == 1.0
        assert fields["created_at"] == 5
        # Ten calls are twenty upserts: just below the ceiling, reached by the next call.
        assert fields["decay_resistance"] == 2.9999992847442627
        graph.add_association("x", "x", "p", 0.0, 5, 0.5, False)
        assert edge(graph, "x", "x")["decay_resistance"] == 3.0
        assert (graph.node_count(), graph.edge_count()) == (1, 1)

    def test_upsert_edge_self_strengthens_once(self, graph):
        graph._upsert_edge("x", "x", "p", 0.5, 0, 0.5, False)
        assert edge(graph, "x", "x") == new_edge_fields(weight=W07)


class TestOneDirection:
    def test_upsert_edge_then_add_association(self, graph):
        graph._upsert_edge("a", "b", "p", 0.5, 7, 0.5, False)
        assert (graph.node_count(), graph.edge_count()) == (1, 1)
        assert "b" not in edges(graph)
        graph.add_association("a", "b", "q", 0.1, 99, 0.25, False)
        assert (graph.node_count(), graph.edge_count()) == (2, 2)
        assert edges(graph) == {
            "a": {"b": new_edge_fields(weight=W09, created_at=7, decay_resistance=R12)},
            "b": {
                "a": new_edge_fields(
                    weight=0.30000001192092896, project_id="q", created_at=99, salience=0.25
                )
            },
        }

    def test_reverse_direction_untouched(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        graph._upsert_edge("a", "b", "other", 0.5, 50, 0.75, True)
        assert edge(graph, "b", "a") == new_edge_fields(weight=W07)
        assert edge(graph, "a", "b") == new_edge_fields(
            weight=W09, decay_resistance=R12, salience=0.75, is_landmark=True
        )
        assert graph.get_graph_data() == {"a": {"b": W09}, "b": {"a": W07}}


class TestCounts:
    @pytest.mark.parametrize(
        ("calls", "nodes", "directed"),
        [
            ([], 0, 0),
            ([("a", "b")], 2, 2),
            ([("a", "b"), ("a", "b")], 2, 2),
            ([("a", "b"), ("b", "a")], 2, 2),
            ([("a", "a")], 1, 1),
            ([("a", "a"), ("a", "b")], 2, 3),
            ([("a", "b"), ("a", "c"), ("b", "c")], 3, 6),
            ([("A", "a")], 2, 2),
            ([("a", "a "), ("a", "a")], 2, 3),
            ([("", "b")], 2, 2),
            ([("", "")], 1, 1),
            ([("é", "e\u0301")], 2, 2),  # precomposed and decomposed differ
            ([("\u00e9", "\u00e9")], 1, 1),
            ([("a\x00b", "a"), ("a\x00b", "a\x00")], 3, 4),
            ([("日本", "日本語"), ("🙂", "日本")], 3, 4),
        ],
    )
    def test_add_association(self, graph, calls, nodes, directed):
        for a, b in calls:
            graph.add_association(a, b, "p", 0.5)
        assert (graph.node_count(), graph.edge_count()) == (nodes, directed)
        assert type(graph.node_count()) is int
        assert type(graph.edge_count()) is int
        names = {name for a, b in calls for name in (a, b)}
        assert set(edges(graph)) == names

    @pytest.mark.parametrize(
        ("calls", "nodes", "directed"),
        [
            ([("a", "b")], 1, 1),
            ([("a", "b"), ("a", "b")], 1, 1),
            ([("a", "b"), ("b", "a")], 2, 2),
            ([("a", "b"), ("a", "c")], 1, 2),
            ([("", "")], 1, 1),
            ([("x", "")], 1, 1),
            ([("", "x")], 1, 1),
        ],
    )
    def test_upsert_edge(self, graph, calls, nodes, directed):
        for a, b in calls:
            graph._upsert_edge(a, b, "p", 0.5, 0, 0.5, False)
        assert (graph.node_count(), graph.edge_count()) == (nodes, directed)
        assert set(edges(graph)) == {a for a, _ in calls}

    def test_empty_strings_everywhere(self, graph):
        graph.add_association("", "", "", 0.5)
        graph.add_association("", "x", "", 0.5)
        assert edges(graph) == {
            "": {
                "": new_edge_fields(weight=W09, project_id="", decay_resistance=R12),
                "x": new_edge_fields(weight=W07, project_id=""),
            },
            "x": {"": new_edge_fields(weight=W07, project_id="")},
        }
        assert (graph.node_count(), graph.edge_count()) == (2, 3)

    def test_names_keep_their_exact_text(self, graph):
        names = ["a\x00b", "a", "a\x00", "é", "e\u0301", "日本語", "🙂", " a", "a ", "A", "\x7f"]
        for name in names:
            graph.add_association(name, "hub", "pr\x00oj\u2028", 0.5)
        adj = edges(graph)
        assert set(adj) == set(names) | {"hub"}
        assert set(adj["hub"]) == set(names)
        assert {fields["project_id"] for fields in adj["hub"].values()} == {"pr\x00oj\u2028"}
        assert graph.node_count() == len(names) + 1
        assert graph.edge_count() == 2 * len(names)

    def test_many_names(self, graph):
        for i in range(500):
            graph.add_association(f"n{i}", f"n{i + 1}", "p", 0.5)
        assert (graph.node_count(), graph.edge_count()) == (501, 1000)
        adj = edges(graph)
        assert set(adj["n250"]) == {"n249", "n251"}
        assert adj["n0"]["n1"]["weight"] == W07


NAMES = st.text(alphabet="ab\x00é日🙂 ", max_size=3)
OPERATIONS = st.lists(
    st.tuples(
        st.sampled_from(["add_association", "_upsert_edge"]),
        NAMES,
        NAMES,
        st.sampled_from(["p", "q", "", "Global"]),
        st.floats(-2.0, 2.0),
        st.integers(0, 2**64 - 1),
        st.floats(-2.0, 2.0),
        st.booleans(),
    ),
    max_size=30,
)


def model_upsert(adj, x, y, project, weight, time, salience, landmark):
    """The directed upsert on a plain dict store, field by field as documented."""
    entry = adj.setdefault(x, {}).get(y)
    if entry is None:
        entry = adj[x][y] = {
            "created_at": time,
            "decay_resistance": 1.0,
            "is_landmark": landmark,
            "last_strengthened": 0,
            "latency_tier": 0,
            "project_id": project,
            "retrieval_count": 0,
            "salience": f32(salience),
            "useful_count": 0,
            "weight": f32(weight),
        }
    entry["weight"] = min(f32_add(entry["weight"], 0.2), 1.0)
    entry["decay_resistance"] = min(f32_add(entry["decay_resistance"], 0.1), 3.0)
    if f32(salience) > entry["salience"]:
        entry["salience"] = f32(salience)
    entry["is_landmark"] = entry["is_landmark"] or landmark


@settings(max_examples=150, deadline=None)
@given(OPERATIONS)
def test_any_sequence_of_upserts_matches_the_model(operations):
    g = LeanMemoryGraph()
    adj = {}
    for method, a, b, *values in operations:
        getattr(g, method)(a, b, *values)
        model_upsert(adj, a, b, *values)
        if method == "add_association":
            model_upsert(adj, b, a, *values)
    assert edges(g) == adj
    assert g.node_count() == len(adj)
    assert g.edge_count() == sum(len(neighbours) for neighbours in adj.values())
    assert g.get_graph_data() == {
        x: {y: entry["weight"] for y, entry in neighbours.items()} for x, neighbours in adj.items()
    }
