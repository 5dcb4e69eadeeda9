"""spread_activation: the breadth-first walk, its energies, and the promotions
and strengthenings that it applies afterwards."""

import math

import numpy
import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from graph_builders import entry, load_edited
from helpers import R11, edges, f32, f32_add, snapshot

F = numpy.float32
T = 10_000  # opens the strengthening window of every entry never strengthened


def chain(weights, salience=1.0, project="p"):
    """n0 <-> n1 <-> ... with one weight per association, both directions alike."""
    g = LeanMemoryGraph()
    for i, weight in enumerate(weights):
        entry(g, f"n{i}", f"n{i + 1}", weight, salience, project)
        entry(g, f"n{i + 1}", f"n{i}", weight, salience, project)
    return g


def hop(weight, energy, salience):
    """The hop energy, multiplied in 32 bits in the walk's order."""
    return float((F(weight) * F(energy)) * F(salience))


def strengthened(fields, time):
    """An entry's fields after one strengthening at `time`."""
    return {
        **fields,
        "weight": float(min(F(fields["weight"]) + F(0.15), F(1.0))),
        "decay_resistance": float(min(F(fields["decay_resistance"]) + F(0.5), F(5.0))),
        "last_strengthened": time,
    }


def promoted(fields):
    """An entry's fields after one promotion."""
    return {
        **fields,
        "weight": 1.0,
        "latency_tier": 0,
        "decay_resistance": float(min(F(fields["decay_resistance"]) * F(1.5), F(5.0))),
    }


class TestEnergies:
    def test_no_starting_names(self, populated):
        before = snapshot(populated)
        assert populated.spread_activation([], "p", T) == {}
        assert snapshot(populated) == before

    @pytest.mark.parametrize(
        "starting",
        [
            ["zz"],
            ["zz", "zz"],
            ("zz", ""),
            ["p"],
            ["q", "Global"],
            ["tail"],
            ["tail", "zz", "tail"],
        ],
    )
    def test_names_that_are_no_concept_have_full_energy_only(self, populated, starting):
        # "p", "q" and "Global" are project names of the store, "tail" only a
        # neighbour: none of them is a concept with entries to walk.
        populated._upsert_edge("d", "tail", "p", 0.5, 0, 0.5, False)
        before = snapshot(populated)
        result = populated.spread_activation(starting, "p", T)
        assert result == dict.fromkeys(starting, 1.0)
        assert snapshot(populated) == before

    def test_chain(self):
        g = chain([0.8, 0.8])
        before = edges(g)
        result = g.spread_activation(["n0"], "p", T)
        assert result == {"n0": 1.0, "n1": f32(0.8), "n2": hop(0.8, 0.8, 1.0)}
        assert result["n2"] == 0.64000004529953
        assert type(result) is dict
        assert all(type(k) is str and type(v) is float for k, v in result.items())
        # All four entries were traversed strongly, the two leading back too.
        after = edges(g)
        for a, b in [("n0", "n1"), ("n1", "n0"), ("n1", "n2"), ("n2", "n1")]:
            assert after[a][b] == strengthened(before[a][b], T)
            assert after[a][b]["weight"] == f32_add(0.8, 0.15) == 0.9500000476837158
            assert after[a][b]["decay_resistance"] == f32_add(R11, 0.5)

    def test_hop_energy_multiplies_weight_by_energy_first(self):
        # Values for which the other orders of the two products round apart.
        g = LeanMemoryGraph()
        g._upsert_edge("a", "m", "p", 0.24, 0, 1.0, False)
        g._upsert_edge("m", "n", "p", 0.7, 0, 0.63, False)
        data = g.get_graph_data()
        energy, weight, salience = F(data["a"]["m"]), F(data["m"]["n"]), F(0.63)
        expected = (weight * energy) * salience
        assert expected != (energy * salience) * weight
        assert expected != weight * (energy * salience)
        assert expected != (weight * salience) * energy
        assert g.spread_activation(["a"], "p", T)["n"] == float(expected)

    @pytest.mark.parametrize(
        ("weight", "salience", "reached"),
        [
            (0.1, 1.0, True),
            (0.5, 0.2, True),  # 0.5 * 0.2 in 32 bits is the 32-bit 0.1
            (0.2, 0.5, True),
            (0.1, float(numpy.nextafter(F(1.0), F(0.0))), False),
            (0.09, 1.0, False),
            (0.0, 1.0, False),
            (-1.0, -1.0, True),  # energies are products, not clamped or checked
        ],
    )
    def test_threshold_is_inclusive(self, graph, weight, salience, reached):
        entry(graph, "a", "x", weight, salience)
        before = edges(graph)["a"]["x"]
        result = graph.spread_activation(["a"], "p", T)
        if reached:
            assert result == {"a": 1.0, "x": hop(weight, 1.0, salience)}
            assert edges(graph)["a"]["x"] == strengthened(before, T)
        else:
            assert result == {"a": 1.0}
            assert edges(graph)["a"]["x"] == before

    def test_threshold_after_a_hop(self, graph):
        # energy 0.5, weight 0.5, salience 0.4: exactly the 32-bit 0.1
        entry(graph, "a", "m", 0.5)
        entry(graph, "m", "n", 0.5, salience=0.4)
        assert graph.spread_activation(["a"], "p", T) == {"a": 1.0, "m": 0.5, "n": f32(0.1)}
        assert edges(graph)["m"]["n"]["last_strengthened"] == T

    def test_first_discovery_wins(self, graph):
        entry(graph, "a", "x", 0.3)
        entry(graph, "a", "b", 1.0)
        entry(graph, "b", "x", 0.9)
        assert graph.spread_activation(["a"], "p", T) == {"a": 1.0, "b": 1.0, "x": f32(0.3)}
        # The later, stronger traversal b->x is still strengthened.
        assert edges(graph)["b"]["x"]["last_strengthened"] == T

    @pytest.mark.parametrize(("starting", "x"), [(["a", "b"], 0.5), (["b", "a"], 0.625)])
    def test_energies_are_neither_summed_nor_maximised(self, graph, starting, x):
        entry(graph, "a", "x", 0.5)
        entry(graph, "b", "x", 0.625)
        assert graph.spread_activation(starting, "p", T) == {"a": 1.0, "b": 1.0, "x": x}

    def test_starting_names_keep_full_energy(self, graph):
        entry(graph, "a", "b", 0.5)
        entry(graph, "b", "c", 0.5)
        assert graph.spread_activation(["a", "b"], "p", T) == {"a": 1.0, "b": 1.0, "c": 0.5}
        assert edges(graph)["a"]["b"]["last_strengthened"] == T

    def test_energies_are_not_clamped(self, graph):
        entry(graph, "a", "b", 1.0, salience=3.0)
        entry(graph, "b", "c", 1.0, salience=3.0)
        assert graph.spread_activation(["a"], "p", T) == {"a": 1.0, "b": 3.0, "c": 9.0}

    def test_no_hop_limit_and_cycles_end(self):
        g = chain([1.0] * 40)
        entry(g, "n40", "n0", 1.0)
        result = g.spread_activation(["n20"], "p", T)
        assert result == {f"n{i}": 1.0 for i in range(41)}

    @pytest.mark.parametrize(
        ("salience", "weight"), [(math.nan, 0.5), (math.inf, 0.0), (-math.inf, 0.0)]
    )
    def test_nan_hop_does_nothing(self, graph, salience, weight):
        entry(graph, "a", "x", weight, salience=salience)
        before = graph.to_json_str()
        assert graph.spread_activation(["a"], "p", T) == {"a": 1.0}
        assert graph.to_json_str() == before

    def test_neighbour_that_is_no_concept(self, graph):
        entry(graph, "a", "leaf", 0.5)
        assert graph.spread_activation(["a"], "p", T) == {"a": 1.0, "leaf": 0.5}
        assert graph.node_count() == 1

    def test_entry_to_itself_is_strengthened(self, graph):
        entry(graph, "a", "a", 0.5)
        assert graph.spread_activation(["a"], "p", T) == {"a": 1.0}
        assert edges(graph)["a"]["a"]["last_strengthened"] == T

    @pytest.mark.parametrize(
        ("project", "current", "followed"),
        [
            ("p", "p", True),
            ("q", "p", False),
            ("Global", "p", True),
            ("Global", "", True),
            ("Global", "Global", True),
            ("global", "p", False),
            ("GLOBAL", "Global", False),
            ("", "", True),
            ("", "p", False),
            ("p", "p ", False),
            ("é", "e\u0301", False),
        ],
    )
    def test_project_filter(self, project, current, followed):
        g = LeanMemoryGraph()
        entry(g, "a", "b", 0.8, project=current)
        entry(g, "b", "a", 0.8, project=current)
        entry(g, "b", "c", 0.8, project=project)
        before = edges(g)["b"]["c"]
        result = g.spread_activation(["a"], current, T)
        assert ("c" in result) is followed
        assert edges(g)["b"]["c"]["last_strengthened"] == (T if followed else 0)
        if not followed:
            assert edges(g)["b"]["c"] == before

    def test_a_project_unknown_to_the_store_sees_only_global(self):
        g = chain([0.8, 0.8], project="Global")
        entry(g, "n0", "private", 0.8, project="p")
        result = g.spread_activation(["n0"], "never used", T)
        assert set(result) == {"n0", "n1", "n2"}


class TestChanges:
    def test_strengthening_window(self):
        g = chain([0.5])
        new = edges(g)["n0"]["n1"]
        g.spread_activation(["n0"], "p", T)
        once = edges(g)["n0"]["n1"]
        assert once == strengthened(new, T)
        # Within 3600 units of the last strengthening nothing changes, and the
        # walk reads the entries as they are now.
        text = g.to_json_str()
        assert g.spread_activation(["n0"], "p", T + 3600) == {"n0": 1.0, "n1": once["weight"]}
        assert g.to_json_str() == text
        g.spread_activation(["n0"], "p", T + 3601)
        assert edges(g)["n0"]["n1"] == strengthened(once, T + 3601)

    @pytest.mark.parametrize("time", [0, 3600])
    def test_new_entries_are_not_strengthened_before_3601(self, time):
        g = chain([0.8, 0.8])
        before = g.to_json_str()
        assert len(g.spread_activation(["n0"], "p", time)) == 3
        assert g.to_json_str() == before

    def test_time_before_the_last_strengthening_wraps_and_strengthens(self):
        g = chain([0.5])
        g.spread_activation(["n0"], "p", T)
        g.spread_activation(["n0"], "p", 5)
        assert edges(g)["n0"]["n1"]["last_strengthened"] == 5

    @pytest.mark.parametrize("starting", [["n0", "n0"], ["n0", "n2", "n0"], ["n0"] * 50])
    def test_a_name_given_again_changes_nothing_more(self, starting):
        g = chain([0.5, 0.5])
        before = edges(g)
        result = g.spread_activation(starting, "p", T)
        assert (result["n0"], result["n1"]) == (1.0, 0.5)
        assert edges(g)["n0"]["n1"] == strengthened(before["n0"]["n1"], T)

    def test_only_strongly_traversed_entries_change(self, graph):
        entry(graph, "a", "b", 0.5)
        entry(graph, "a", "weak", 0.0625)
        entry(graph, "a", "other", 0.9, project="q")
        entry(graph, "b", "c", 0.1)  # 0.5 * 0.1: below the threshold
        entry(graph, "c", "a", 1.0)  # never reached
        entry(graph, "unrelated", "a", 1.0)
        before = edges(graph)
        graph.spread_activation(["a"], "p", T)
        after = edges(graph)
        expected = {a: dict(row) for a, row in before.items()}
        expected["a"]["b"] = strengthened(before["a"]["b"], T)
        assert after == expected


class TestRescue:
    """Weak entries that have stayed weak for 8 decay passes or more."""

    @pytest.fixture
    def weak_link(self):
        """a -> x (weight 0.08) -> y (0.5), and y -> a."""
        g = LeanMemoryGraph()
        entry(g, "a", "x", 0.08)
        entry(g, "x", "y", 0.5)
        entry(g, "y", "a", 0.5)
        return g

    @pytest.mark.parametrize(
        ("weight", "tier", "rescued"),
        [
            (0.08, 8, True),
            (0.08, 10, True),
            (0.08, 255, True),
            (0.05, 8, True),  # the rescue floor is inclusive
            (0.099, 9, True),
            (0.08, 7, False),
            (0.04, 8, False),
            (0.0499, 10, False),
        ],
    )
    def test_rescue(self, weak_link, tmp_path, weight, tier, rescued):
        g = load_edited(weak_link, tmp_path, {("a", "x"): {"weight": weight, "latency_tier": tier}})
        before = edges(g)
        result = g.spread_activation(["a"], "p", T)
        after = edges(g)
        if rescued:
            # x is walked at full energy but is not reported itself.
            assert result == {"a": 1.0, "y": 0.5}
            assert after["a"]["x"] == promoted(before["a"]["x"])
            assert after["x"]["y"] == strengthened(before["x"]["y"], T)
            # y -> a leads back to a visited concept: strengthened, not walked.
            assert after["y"]["a"] == strengthened(before["y"]["a"], T)
        else:
            assert result == {"a": 1.0}
            assert after == before

    def test_promotion_caps_resistance_and_keeps_the_time(self, weak_link, tmp_path):
        g = load_edited(
            weak_link,
            tmp_path,
            {("a", "x"): {"latency_tier": 9, "decay_resistance": 4.0, "last_strengthened": 7}},
        )
        g.spread_activation(["a"], "p", T)
        fields = edges(g)["a"]["x"]
        assert (fields["weight"], fields["latency_tier"]) == (1.0, 0)
        assert fields["decay_resistance"] == 5.0
        assert fields["last_strengthened"] == 7

    def test_rescued_concept_stays_out_of_the_result(self, weak_link, tmp_path):
        entry(weak_link, "a", "b", 1.0)
        entry(weak_link, "b", "x", 1.0)
        g = load_edited(weak_link, tmp_path, {("a", "x"): {"latency_tier": 8}})
        assert g.spread_activation(["a"], "p", T) == {"a": 1.0, "b": 1.0, "y": 0.5}

    def test_visited_neighbour_is_not_rescued(self, tmp_path):
        g = LeanMemoryGraph()
        entry(g, "a", "x", 0.5)
        entry(g, "x", "a", 0.08)
        g = load_edited(g, tmp_path, {("x", "a"): {"latency_tier": 8}})
        before = edges(g)["x"]["a"]
        assert g.spread_activation(["a"], "p", T) == {"a": 1.0, "x": 0.5}
        assert edges(g)["x"]["a"] == before

    def test_nan_hop_is_not_rescued(self, tmp_path):
        # weight 0 times an infinite salience (1e39 loads as one) is NaN.
        g = LeanMemoryGraph()
        entry(g, "a", "x", 0.08)
        changes = {"weight": 0.0, "salience": 1e39, "latency_tier": 8}
        g = load_edited(g, tmp_path, {("a", "x"): changes})
        before = g.to_json_str()
        assert g.spread_activation(["a"], "p", T) == {"a": 1.0}
        assert g.to_json_str() == before

    def test_rescue_from_a_name_given_twice(self, weak_link, tmp_path):
        # The second "a" reads a -> x as the walk found it, at 0.08: it is
        # promoted once and not strengthened.
        g = load_edited(weak_link, tmp_path, {("a", "x"): {"latency_tier": 8}})
        before = edges(g)["a"]["x"]
        assert g.spread_activation(["a", "a"], "p", T) == {"a": 1.0, "y": 0.5}
        assert edges(g)["a"]["x"] == promoted(before)


class TestArguments:
    @pytest.mark.parametrize(
        ("args", "error", "message"),
        [
            (("a", "p", T), TypeError, "argument 'starting_nodes': Can't extract `str` to `Vec`"),
            (
                ({"a"}, "p", T),
                TypeError,
                "argument 'starting_nodes': 'set' object cannot be converted to 'Sequence'",
            ),
            (
                (iter(["a"]), "p", T),
                TypeError,
                "argument 'starting_nodes': 'list_iterator' object cannot be converted to "
                "'Sequence'",
            ),
            (
                (["a", b"b"], "p", T),
                TypeError,
                "argument 'starting_nodes': 'bytes' object cannot be converted to 'PyString'",
            ),
            (
                (["a"], None, T),
                TypeError,
                "argument 'current_project': 'NoneType' object cannot be converted to 'PyString'",
            ),
            ((["a"], "p", -1), OverflowError, None),
            ((["a"], "p", 2**64), OverflowError, None),
            ((["a"], "p", 1.5), TypeError, None),
            (
                (["a"], "p"),
                TypeError,
                "LeanMemoryGraph.spread_activation() missing 1 required positional argument: "
                "'current_time'",
            ),
        ],
    )
    def test_refused_calls_change_nothing(self, args, error, message):
        g = chain([0.8])
        before = snapshot(g)
        with pytest.raises(error) as excinfo:
            g.spread_activation(*args)
        assert type(excinfo.value) is error
        if message is not None:
            assert excinfo.value.args == (message,)
        if error is TypeError and message is None:
            assert str(excinfo.value).startswith("argument 'current_time': ")
        assert snapshot(g) == before

    def test_keywords_and_any_sequence(self):
        g = chain([0.8])
        by_keyword = g.spread_activation(
            current_time=0, current_project="p", starting_nodes=("n1",)
        )
        assert by_keyword == {"n1": 1.0, "n0": f32(0.8)}

    def test_reentry_during_conversion_is_refused(self):
        g = chain([0.8])
        before = snapshot(g)

        class Starting(list):
            def __iter__(self):
                g.get_graph_data()
                return super().__iter__()

        with pytest.raises(RuntimeError) as excinfo:
            g.spread_activation(Starting(["n0"]), "p", T)
        assert excinfo.value.args == ("Already mutably borrowed",)
        assert snapshot(g) == before


ANALYSIS_CALLS = {
    "spread_activation": (lambda g: g.spread_activation(["a"], "p", T), "Already borrowed"),
    "detect_clusters": (lambda g: g.detect_clusters("p", 0.1), "Already mutably borrowed"),
    "get_cluster_for_node": (
        lambda g: g.get_cluster_for_node("a", "p"),
        "Already mutably borrowed",
    ),
    "cluster_label": (lambda g: g.cluster_label(["a"]), "Already mutably borrowed"),
    "get_cluster_density": (
        lambda g: g.get_cluster_density(["a", "b"], "p"),
        "Already mutably borrowed",
    ),
    "get_concepts_for_insight": (
        lambda g: g.get_concepts_for_insight(["a"], "p"),
        "Already mutably borrowed",
    ),
    "get_graph_data_for_project": (
        lambda g: g.get_graph_data_for_project("p"),
        "Already mutably borrowed",
    ),
}


class Number:
    """A float whose conversion first runs `during`."""

    def __init__(self, during):
        self.during = during

    def __float__(self):
        self.during()
        return 0.5


@pytest.mark.parametrize(("inner", "message"), ANALYSIS_CALLS.values(), ids=ANALYSIS_CALLS)
def test_analysis_calls_during_a_change_are_refused(populated, inner, message):
    before = snapshot(populated)
    with pytest.raises(RuntimeError) as excinfo:
        populated.add_association("a", "b", "p", Number(lambda: inner(populated)))
    assert excinfo.value.args == (message,)
    assert snapshot(populated) == before
    inner(populated)  # and the graph is free again


NAMES = ["a", "b", "c", "d", "e"]
ENTRY = st.tuples(
    st.sampled_from(NAMES),
    st.sampled_from(NAMES),
    st.sampled_from(["p", "q", "Global"]),
    st.sampled_from([-0.2, 0.0, 0.01, 0.05, 0.1, 0.25, 0.3, 0.45, 0.6, 0.8]),
    st.sampled_from([0.0, 0.3, 0.5, 0.9, 1.0, 1.5]),
)


def check_walk(g, starting, time):
    """Runs spread_activation and checks what the walk rules fix whatever
    order the neighbour maps are walked in: every reported energy is the hop
    of an entry from an activated concept, every strong hop from an activated
    concept reaches an activated concept, and exactly the strong hops are
    strengthened (no entry here is weak for long enough to be rescued)."""
    before = edges(g)
    result = g.spread_activation(starting, "p", time)
    after = edges(g)

    def strong_hops(concept):
        """(neighbour, hop energy) of each qualifying entry of an activated
        concept whose hop reaches the threshold."""
        for neighbour, fields in before.get(concept, {}).items():
            if fields["project_id"] in ("p", "Global"):
                energy = hop(fields["weight"], result[concept], fields["salience"])
                if energy >= f32(0.1):
                    yield neighbour, energy

    assert set(result) <= set(before) | {b for row in before.values() for b in row} | set(starting)
    expected = {a: dict(row) for a, row in before.items()}
    for concept in result:
        for neighbour, _energy in strong_hops(concept):
            assert neighbour in result
            fields = before[concept][neighbour]
            if (time - fields["last_strengthened"]) % 2**64 >= 3601:
                expected[concept][neighbour] = strengthened(fields, time)
    for concept, energy in result.items():
        if concept in starting:
            assert energy == 1.0
        else:
            discoverers = [other for other in result if (concept, energy) in strong_hops(other)]
            assert discoverers, f"{concept} has energy {energy} from no activated concept"
    assert after == expected


@settings(max_examples=300, deadline=None)
@given(
    entries=st.lists(ENTRY, max_size=14),
    walks=st.lists(
        st.tuples(
            st.lists(st.sampled_from([*NAMES, "zz"]), max_size=3),
            st.sampled_from([3600, T, 2 * T]),
        ),
        min_size=1,
        max_size=3,
    ),
)
def test_walks_agree_with_their_rules(entries, walks):
    # Several walks on one graph: each starts afresh, whatever the last one
    # traversed, and sees the entries as the last one left them.
    g = LeanMemoryGraph()
    for a, b, project, weight, salience in entries:
        g._upsert_edge(a, b, project, weight, 0, salience, False)
    for starting, time in walks:
        check_walk(g, starting, time)
        g._upsert_edge("late", "a", "p", 0.8, 0, 1.0, False)  # grows the name table
