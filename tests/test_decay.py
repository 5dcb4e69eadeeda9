"""Decay of weights, latency tiers and pruning of faded entries and concepts."""

import json
import math
import os
import tempfile

import numpy
import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from helpers import R11, R12, W07, edge, edges, f32, f32_add, snapshot

F = numpy.float32
DECAY = "LeanMemoryGraph.decay_and_prune()"


def decayed(weight: float, salience: float, resistance: float, rate: float) -> float:
    """One decay of a weight in 32-bit floats: w - r / (max(s, 0.1) * R), floored at 0."""
    with numpy.errstate(all="ignore"):
        s = F(salience)
        if not s >= F(0.1):  # NaN too
            s = F(0.1)
        divisor = s * F(resistance)
        w = F(weight) - F(rate) / divisor
        return float(w) if w > 0 else 0.0


def one_way(weight: float, salience: float = 0.5, landmark: bool = False) -> LeanMemoryGraph:
    """A graph holding only a->b, with weight f32(weight) + 0.2 and resistance 1.1."""
    g = LeanMemoryGraph()
    g._upsert_edge("a", "b", "p", weight, 0, salience, landmark)
    return g


def tier(g: LeanMemoryGraph, a: str = "a", b: str = "b") -> int:
    return edge(g, a, b)["latency_tier"]


class TestMethod:
    def test_result_is_an_int(self, graph):
        result = graph.decay_and_prune(0.1)
        assert type(result) is int and result == 0

    @pytest.mark.parametrize("rate", [0.0, 0.1, -1.0, math.inf, math.nan])
    def test_empty_graph(self, graph, rate):
        assert graph.decay_and_prune(rate) == 0
        assert snapshot(graph) == snapshot(LeanMemoryGraph())

    @pytest.mark.parametrize(
        ("call", "error", "message"),
        [
            (
                lambda g: g.decay_and_prune(),
                TypeError,
                f"{DECAY} missing 1 required positional argument: 'decay_rate'",
            ),
            (
                lambda g: g.decay_and_prune(0.1, 0.2),
                TypeError,
                f"{DECAY} takes 1 positional arguments but 2 were given",
            ),
            (
                lambda g: g.decay_and_prune(rate=0.1),
                TypeError,
                f"{DECAY} got an unexpected keyword argument 'rate'",
            ),
            (lambda g: g.decay_and_prune("0.1"), TypeError, "argument 'decay_rate': "),
            (lambda g: g.decay_and_prune(None), TypeError, "argument 'decay_rate': "),
            (lambda g: g.decay_and_prune(10**400), OverflowError, ""),
        ],
    )
    def test_argument_errors_change_nothing(self, populated, call, error, message):
        before = snapshot(populated)
        with pytest.raises(error) as excinfo:
            call(populated)
        assert type(excinfo.value) is error
        assert str(excinfo.value).startswith(message)
        assert snapshot(populated) == before

    @pytest.mark.parametrize("rate", [2, True, numpy.float64(2.0), numpy.float32(2.0)])
    def test_rate_converts_like_a_float(self, rate):
        g = one_way(0.8)
        g.decay_and_prune(decay_rate=rate)
        assert edge(g, "a", "b")["weight"] == decayed(1.0, 0.5, R11, float(rate))

    def test_reentry_during_conversion_is_refused(self, populated):
        before = snapshot(populated)

        class Rate:
            def __float__(self):
                populated.node_count()
                return 1.0

        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            populated.decay_and_prune(Rate())
        assert snapshot(populated) == before


class TestArithmetic:
    @pytest.mark.parametrize(
        ("initial", "salience", "rate", "weight"),
        [
            (0.3, 0.5, 0.1, 0.3181818127632141),  # 0.5 - 0.1 / (0.5 * 1.1)
            (0.3, 0.05, 0.01, 0.40909090638160706),  # salience below the floor counts as 0.1
            (0.3, 0.1, 0.01, 0.40909090638160706),
            (0.3, 0.0, 0.01, 0.40909090638160706),
            (0.3, -5.0, 0.01, 0.40909090638160706),
            (0.3, math.nan, 0.01, 0.40909090638160706),
            (0.3, math.inf, 1e30, 0.5),  # an infinite divisor takes nothing
            (0.3, 1e30, 0.1, 0.5),
            (0.8, 0.56, 0.45, 0.26948052644729614),  # s * R first, then r / d, then w - q
            (0.8, 0.3, 0.15, 0.5454545021057129),
            (0.3, 0.5, 0.0, 0.5),
            (0.3, 0.5, -0.0, 0.5),
            (0.3, 0.5, 1e-12, 0.5),  # too small to show in 32 bits
            (0.3, 0.5, 0.275, 0.0),  # exactly used up
            (0.3, 0.5, 0.3, 0.0),  # floored at 0
            (0.3, 0.5, 1e30, 0.0),
            (0.3, 0.5, math.inf, 0.0),
            (0.3, 0.5, math.nan, 0.0),
            (-5.0, 0.5, 0.0, 0.0),  # a negative weight is floored even at rate 0
            (-math.inf, 0.5, -1.0, 0.0),
            (0.3, 0.5, -0.1, 0.6818181872367859),  # a negative rate raises the weight
            (0.8, 1.0, -100.0, 91.90908813476562),  # without a ceiling
            (0.3, 0.5, -math.inf, math.inf),
        ],
    )
    def test_weight_table(self, initial, salience, rate, weight):
        g = one_way(initial, salience)
        before = edge(g, "a", "b")
        assert g.decay_and_prune(rate) == 0
        if math.isfinite(weight):
            assert weight == decayed(before["weight"], salience, R11, rate)
        assert g.get_graph_data() == {"a": {"b": weight}}
        after = edge(g, "a", "b")
        assert after["latency_tier"] == (1 if weight < f32(0.1) else 0)
        # Nothing else changes.
        del before["weight"], before["latency_tier"], after["weight"], after["latency_tier"]
        assert after == before

    def test_resistance_divides_the_decay(self):
        g = LeanMemoryGraph()
        for _ in range(11):
            g._upsert_edge("a", "b", "p", 0.8, 0, 0.5, False)  # resistance 2.1
        g._upsert_edge("a", "c", "p", 0.8, 0, 0.5, False)  # resistance 1.1
        resistance = edge(g, "a", "b")["decay_resistance"]
        g.decay_and_prune(0.2)
        data = g.get_graph_data()["a"]
        assert data["b"] == decayed(1.0, 0.5, resistance, 0.2) > data["c"]
        assert data["c"] == decayed(1.0, 0.5, R11, 0.2)

    def test_directions_decay_independently(self):
        g = LeanMemoryGraph()
        g.add_association("a", "b", "p", 0.3)
        g.add_association("a", "b", "p", 0.3)  # resistance 1.2 on both
        g._upsert_edge("b", "a", "p", 0.0, 0, 0.9, False)  # b -> a: weight 0.7, salience 0.9
        g.decay_and_prune(0.25)
        assert g.get_graph_data() == {
            "a": {"b": decayed(0.699999988079071, 0.5, R12, 0.25)},
            "b": {"a": decayed(0.8999999761581421, 0.9, f32_add(R12, 0.1), 0.25)},
        }


class TestLatencyTier:
    @pytest.mark.parametrize(
        ("initial", "rate", "rises"),
        [
            (-0.1, 0.0, False),  # exactly 0.1 is not weak
            (-0.10000001, 0.0, True),  # the next 32-bit value below 0.1 is
            (-0.08, 0.05 * 1.1, True),  # 0.12 - 0.05 = 0.07
            (0.3, 0.5, True),  # 0
            (0.3, 0.1, False),
        ],
    )
    def test_rises_when_a_pass_leaves_the_weight_below_0_1(self, initial, rate, rises):
        g = one_way(initial, 1.0)
        g.decay_and_prune(rate)
        assert tier(g) == int(rises)

    def test_counts_weak_passes_up_to_ten_and_stops(self):
        g = one_way(-0.15)  # weight 0.05: weak but never 0 at rate 0
        for expected in [*range(1, 11), 10, 10]:
            assert g.decay_and_prune(0.0) == 0
            assert tier(g) == expected
        assert edge(g, "a", "b")["weight"] == 0.04999999701976776

    def test_a_strong_pass_does_not_lower_the_tier(self):
        g = one_way(-0.15)
        for _ in range(4):
            g.decay_and_prune(0.0)
        g.decay_and_prune(-1.0)  # weight back above 0.1
        assert tier(g) == 4
        assert edge(g, "a", "b")["weight"] > 1.0

    def test_promotion_resets_the_count(self):
        g = one_way(0.3)
        for _ in range(9):
            g.decay_and_prune(10.0)
        assert (edge(g, "a", "b")["weight"], tier(g)) == (0.0, 9)
        g.promote_and_strengthen("a", "b")
        for passes in range(1, 10):
            assert g.decay_and_prune(10.0) == 0
            assert tier(g) == passes
        assert g.decay_and_prune(10.0) == 1


class TestRemoval:
    def test_an_association_goes_in_the_tenth_pass(self):
        g = LeanMemoryGraph()
        g.add_association("a", "b", "p", 0.3)
        results = [g.decay_and_prune(1.0) for _ in range(10)]
        # Each pass leaves weight 0; the tenth brings the tier to 10.
        assert results == [0] * 9 + [2]
        assert snapshot(g) == snapshot(LeanMemoryGraph())

    def test_weight_zero_at_tier_five_goes_in_the_fifth_pass(self):
        g = one_way(0.3)
        for _ in range(5):
            g.decay_and_prune(1.0)
        assert (edge(g, "a", "b")["weight"], tier(g)) == (0.0, 5)
        assert [g.decay_and_prune(0.0) for _ in range(5)] == [0, 0, 0, 0, 1]

    def test_a_full_tier_is_removed_once_the_weight_reaches_zero(self):
        g = one_way(-0.15)
        for _ in range(12):
            g.decay_and_prune(0.0)
        assert tier(g) == 10
        assert g.decay_and_prune(0.01) == 0  # 0.05 - 0.018: still above 0
        assert g.decay_and_prune(1.0) == 1
        assert g.node_count() == 0

    def test_a_full_tier_survives_while_strong(self):
        g = one_way(-0.15)
        for _ in range(10):
            g.decay_and_prune(0.0)
        g.strengthen_edge("a", "b", 3601)  # weight 0.2, tier stays 10
        assert (edge(g, "a", "b")["weight"], tier(g)) == (0.20000000298023224, 10)
        assert g.decay_and_prune(0.0) == 0
        assert tier(g) == 10
        assert g.decay_and_prune(math.nan) == 1

    def test_concepts_go_with_their_last_entry_only(self):
        g = LeanMemoryGraph()
        g.add_association("a", "b", "p", 0.3)  # will fade
        g.add_association("a", "c", "p", 0.3, salience=1e30)  # barely decays
        g._upsert_edge("d", "b", "p", 0.3, 0, 0.5, False)  # lone direction, will fade
        counts = [g.decay_and_prune(1.0) for _ in range(10)]
        assert counts == [0] * 9 + [3]
        assert {x: set(row) for x, row in edges(g).items()} == {"a": {"c"}, "c": {"a"}}
        assert (g.node_count(), g.edge_count()) == (2, 2)

    def test_landmarks_are_never_touched(self):
        g = LeanMemoryGraph()
        g._upsert_edge("a", "b", "p", -0.2, 0, 0.5, True)  # landmark at weight 0
        g._upsert_edge("a", "c", "p", -0.15, 0, 0.5, False)  # weak
        for _ in range(10):
            g.decay_and_prune(0.0)
        g._upsert_edge("a", "c", "p", 0.0, 0, 0.5, True)  # now a landmark at tier 10
        g.add_association("a", "x", "p", 0.3)
        landmarks = edges(g)["a"]
        del landmarks["x"]
        assert [e["latency_tier"] for e in landmarks.values()] == [0, 10]
        # x rises to +inf, falls to 0 through NaN, and is pruned with its concept.
        for rate in (-math.inf, math.nan, math.inf, 0.0) + (1.0,) * 10:
            g.decay_and_prune(rate)
        assert edges(g) == {"a": landmarks}
        assert (g.node_count(), g.edge_count()) == (1, 2)

    def test_self_association_counts_once(self):
        g = LeanMemoryGraph()
        g.add_association("x", "x", "p", 0.3)
        assert [g.decay_and_prune(math.inf) for _ in range(10)] == [0] * 9 + [1]
        assert g.node_count() == 0

    def test_many_removals_from_large_neighbour_maps(self):
        # Large maps keep a position index: removal moves entries and must
        # keep every survivor findable.
        g = LeanMemoryGraph()
        for i in range(200):
            strong = i % 3 == 0
            g.add_association("hub", f"n{i}", "p", 0.3, 0, 1e30 if strong else 0.5)
        for _ in range(9):
            assert g.decay_and_prune(1.0) == 0
        assert g.decay_and_prune(1.0) == 2 * 133
        survivors = {f"n{i}" for i in range(0, 200, 3)}
        assert set(edges(g)) == survivors | {"hub"}
        assert set(edges(g)["hub"]) == survivors
        assert (g.node_count(), g.edge_count()) == (68, 134)
        for name in survivors:
            g.strengthen_edge("hub", name, 3601)
            assert edge(g, "hub", name)["last_strengthened"] == 3601

    def test_removed_names_can_come_back_as_new(self):
        g = LeanMemoryGraph()
        g.add_association("a", "b", "old", 0.3, 5, 0.5)
        g.record_feedback("a", "b", True, 4000)
        for _ in range(10):
            g.decay_and_prune(10.0)
        assert g.node_count() == 0
        g.add_association("b", "a", "new", 0.5, 9)
        assert edge(g, "a", "b") == edge(g, "b", "a")
        assert edge(g, "a", "b")["project_id"] == "new"
        assert edge(g, "a", "b")["retrieval_count"] == 0
        assert edge(g, "a", "b")["weight"] == W07


HAS_LOAD = hasattr(LeanMemoryGraph, "load_from_json")


def loaded(adj: dict) -> LeanMemoryGraph:
    """A graph read from a document holding exactly the given adjacency."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "graph.json")
        with open(path, "w") as f:
            json.dump({"graph": {"adj": adj}, "version": 2}, f)
        return LeanMemoryGraph.load_from_json(path)


def fields(**values) -> dict:
    base = {
        "created_at": 0,
        "decay_resistance": 1.0,
        "is_landmark": False,
        "last_strengthened": 0,
        "latency_tier": 0,
        "project_id": "p",
        "retrieval_count": 0,
        "salience": 0.5,
        "useful_count": 0,
        "weight": 0.5,
    }
    base.update(values)
    return base


@pytest.mark.skipif(not HAS_LOAD, reason="needs load_from_json to place exact field values")
class TestExactStates:
    """States that only a document can hold: resistance 1.0 or 0, empty neighbour maps."""

    @pytest.mark.parametrize(
        ("entry", "rate", "weight", "new_tier"),
        [
            (fields(weight=0.5, salience=0.5), 0.1, 0.3, 0),
            (fields(weight=0.5, salience=0.05), 0.01, 0.4, 0),
            (fields(weight=0.12, salience=1.0), 0.05, 0.07, 1),
            (fields(decay_resistance=0.0), 0.0, 0.0, 1),  # 0 / 0 is NaN
            (fields(decay_resistance=0.0), 0.1, 0.0, 1),  # r / 0 is infinite
            (fields(decay_resistance=-1.0), 0.1, 0.7, 0),
        ],
    )
    def test_exact_values(self, entry, rate, weight, new_tier):
        g = loaded({"a": {"b": entry}})
        assert g.decay_and_prune(rate) == 0
        expected = decayed(entry["weight"], entry["salience"], entry["decay_resistance"], rate)
        assert edge(g, "a", "b")["weight"] == expected == pytest.approx(weight, abs=1e-7)
        assert tier(g) == new_tier

    def test_weight_zero_at_tier_nine_goes_at_once(self):
        g = loaded({"a": {"b": fields(weight=0.0, latency_tier=9)}})
        assert g.decay_and_prune(0.0) == 1
        assert g.node_count() == 0

    def test_landmark_at_weight_zero_and_tier_ten_stays(self):
        adj = {
            "a": {"b": fields(weight=0.0, latency_tier=10, is_landmark=True)},
            "c": {"a": fields(weight=0.0, latency_tier=10)},
        }
        g = loaded(adj)
        assert g.decay_and_prune(1.0) == 1
        assert edges(g) == {"a": adj["a"]}

    def test_empty_neighbour_maps_go_uncounted(self):
        g = loaded({"a": {}, "b": {"a": fields()}, "c": {}})
        assert g.node_count() == 3
        assert g.decay_and_prune(0.0) == 0
        assert set(edges(g)) == {"b"}


# A model of decay over its own 32-bit state (the document prints NaN as
# null, so the state is not read back from it).
def model_decay(state: dict, rate: float) -> int:
    removed = 0
    with numpy.errstate(all="ignore"):
        r = F(rate)
        for x in list(state):
            for y in list(state[x]):
                e = state[x][y]
                if e["is_landmark"]:
                    continue
                s = e["salience"] if e["salience"] >= F(0.1) else F(0.1)
                w = e["weight"] - r / (s * e["decay_resistance"])
                e["weight"] = w if w > 0 else F(0)
                if e["weight"] < F(0.1) and e["latency_tier"] < 10:
                    e["latency_tier"] += 1
                if e["weight"] <= 0 and e["latency_tier"] >= 10:
                    del state[x][y]
                    removed += 1
            if not state[x]:
                del state[x]
    return removed


def as_document(state: dict) -> dict:
    def number(value):
        return None if numpy.isnan(value) else float(value)

    return {
        x: {
            y: {
                **e,
                "weight": number(e["weight"]),
                "salience": number(e["salience"]),
                "decay_resistance": number(e["decay_resistance"]),
            }
            for y, e in row.items()
        }
        for x, row in state.items()
    }


NAMES = st.sampled_from(["a", "b", "c", "d", ""])
RATES = st.one_of(
    st.sampled_from([0.0, -0.0, 0.05, 0.5, 10.0, -0.5, math.inf, -math.inf, math.nan]),
    st.floats(-1.0, 2.0),
)


@settings(max_examples=200, deadline=None)
@given(
    st.lists(
        st.tuples(
            NAMES,
            NAMES,
            st.floats(-1.0, 1.0),
            st.one_of(st.floats(-1.0, 2.0), st.just(1e30)),
            st.booleans(),
            st.booleans(),
        ),
        max_size=8,
    ),
    st.lists(RATES, max_size=25),
)
def test_any_sequence_of_passes_matches_the_model(associations, rates):
    g = LeanMemoryGraph()
    for a, b, weight, salience, landmark, both in associations:
        if both:
            g.add_association(a, b, "p", weight, 0, salience, landmark)
        else:
            g._upsert_edge(a, b, "p", weight, 0, salience, landmark)
    state = {
        x: {
            y: {
                **e,
                "weight": F(e["weight"]),
                "salience": F(e["salience"]),
                "decay_resistance": F(e["decay_resistance"]),
            }
            for y, e in row.items()
        }
        for x, row in edges(g).items()
    }
    for rate in rates:
        assert g.decay_and_prune(rate) == model_decay(state, rate)
        assert edges(g) == as_document(state)
        assert g.node_count() == len(state)
        assert g.edge_count() == sum(len(row) for row in state.values())
        assert g.get_graph_data() == {
            x: {y: float(e["weight"]) for y, e in row.items()} for x, row in state.items()
        }
