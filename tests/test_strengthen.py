"""Strengthening, promotion and retrieval feedback on existing entries."""

import math

import numpy
import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from helpers import R11, W07, edge, edges, f32, f32_add, snapshot

WINDOW = 3601  # a strengthening needs at least this much time since the last one
U64_MAX = 2**64 - 1
U32_MAX = 2**32 - 1


def f32_mul(x: float, y: float) -> float:
    with numpy.errstate(all="ignore"):
        return float(numpy.float32(x) * numpy.float32(y))


def f32_sub(x: float, y: float) -> float:
    with numpy.errstate(all="ignore"):
        return float(numpy.float32(x) - numpy.float32(y))


def strengthened(weight: float, resistance: float) -> tuple[float, float]:
    """Weight and resistance after one strengthening, in 32-bit arithmetic."""
    return min(f32_add(weight, 0.15), 1.0), min(f32_add(resistance, 0.5), 5.0)


def pair(weight: float = 0.3, time: int = 0) -> LeanMemoryGraph:
    """a<->b, both directions with weight f32(weight + 0.2) and resistance 1.1."""
    g = LeanMemoryGraph()
    g.add_association("a", "b", "p", weight, time)
    return g


def field_changes(before: dict, after: dict) -> dict:
    """The fields of one entry that differ between two readings, as new values."""
    return {name: value for name, value in after.items() if before[name] != value}


class TestStrengthenEdge:
    def test_strengthens_one_direction_only(self):
        g = pair()
        before = edges(g)
        assert g.strengthen_edge("a", "b", WINDOW) is None
        assert field_changes(before["a"]["b"], edge(g, "a", "b")) == {
            "weight": 0.6499999761581421,
            "decay_resistance": 1.600000023841858,
            "last_strengthened": WINDOW,
        }
        assert edge(g, "b", "a") == before["b"]["a"]
        assert (g.node_count(), g.edge_count()) == (2, 2)

    @pytest.mark.parametrize(
        ("time", "changes"),
        [
            (0, False),
            (1, False),
            (3600, False),
            (3601, True),
            (3602, True),
            (U64_MAX, True),
        ],
    )
    def test_rate_limit_from_a_new_entry(self, time, changes):
        # A new entry's last_strengthened is 0, so the first window ends at 3601.
        g = pair()
        before = edge(g, "a", "b")
        g.strengthen_edge("a", "b", time)
        after = edge(g, "a", "b")
        if changes:
            assert (after["weight"], after["decay_resistance"]) == strengthened(0.5, R11)
            assert after["last_strengthened"] == time
        else:
            assert after == before

    def test_window_restarts_at_each_strengthening(self):
        g = pair()
        t = 10_000
        g.strengthen_edge("a", "b", t)
        once = edge(g, "a", "b")
        for later in (t, t + 1, t + 3600):
            g.strengthen_edge("a", "b", later)
            assert edge(g, "a", "b") == once
        g.strengthen_edge("a", "b", t + 3601)
        twice = edge(g, "a", "b")
        assert twice["last_strengthened"] == t + 3601
        assert twice["weight"] == strengthened(*strengthened(0.5, R11))[0]
        # The window now runs from t + 3601.
        g.strengthen_edge("a", "b", t + 7201)
        assert edge(g, "a", "b") == twice

    @pytest.mark.parametrize(
        ("last", "then", "strengthens"),
        [
            (10_000, 9_999, True),  # earlier: wraps round to a huge elapsed time
            (10_000, 0, True),
            (U64_MAX, U64_MAX - 1, True),
            (U64_MAX, 5, False),  # elapsed 6 across the wrap
            (U64_MAX, 3599, False),
            (U64_MAX, 3600, True),  # elapsed 3601
        ],
    )
    def test_elapsed_time_is_taken_modulo_2_64(self, last, then, strengthens):
        g = pair(0.0)
        g.strengthen_edge("a", "b", last)
        once = edge(g, "a", "b")
        g.strengthen_edge("a", "b", then)
        fields = edge(g, "a", "b")
        if strengthens:
            assert fields["last_strengthened"] == then
            assert fields["weight"] == strengthened(*strengthened(0.2, R11))[0]
        else:
            assert fields == once

    def test_weight_and_resistance_climb_to_their_ceilings(self):
        g = pair(-0.7)  # weight f32(-0.7) + 0.2
        weight, resistance = edge(g, "a", "b")["weight"], R11
        for step in range(1, 12):
            g.strengthen_edge("a", "b", step * WINDOW)
            weight, resistance = strengthened(weight, resistance)
            fields = edge(g, "a", "b")
            assert (fields["weight"], fields["decay_resistance"]) == (weight, resistance)
        assert (weight, resistance) == (1.0, 5.0)

    @pytest.mark.parametrize(
        ("initial", "weight"),
        [
            (0.7, 1.0),  # 0.9 + 0.15 is capped
            (0.65, 1.0),
            (0.6, f32_add(f32_add(0.6, 0.2), 0.15)),  # 0.95 stays below the ceiling
            (-1.0, f32_add(-0.800000011920929, 0.15)),  # no floor
            (-math.inf, -math.inf),
        ],
    )
    def test_weight_table(self, initial, weight):
        g = pair(initial)
        g.strengthen_edge("a", "b", WINDOW)
        assert g.get_graph_data()["a"]["b"] == weight

    def test_plus_infinity_weight_is_capped(self):
        g = pair()
        g.decay_and_prune(-math.inf)  # weights become +inf
        assert g.get_graph_data()["a"]["b"] == math.inf
        g.strengthen_edge("a", "b", WINDOW)
        assert g.get_graph_data() == {"a": {"b": 1.0}, "b": {"a": math.inf}}

    def test_resistance_above_the_upsert_ceiling_is_kept(self):
        # Strengthening may lift resistance past 3.0; the next upsert brings it back.
        g = pair()
        for step in range(1, 6):
            g.strengthen_edge("a", "b", step * WINDOW)
        assert edge(g, "a", "b")["decay_resistance"] == 3.5999999046325684
        g._upsert_edge("a", "b", "p", 0.5, 0, 0.5, False)
        assert edge(g, "a", "b")["decay_resistance"] == 3.0


class TestPromoteAndStrengthen:
    def test_promotes_one_direction_only(self):
        g = pair(-0.15)  # weight 0.05: weak
        for _ in range(7):
            g.decay_and_prune(0.0)
        before = edges(g)
        assert before["a"]["b"]["latency_tier"] == 7
        assert g.promote_and_strengthen("a", "b") is None
        assert field_changes(before["a"]["b"], edge(g, "a", "b")) == {
            "weight": 1.0,
            "decay_resistance": f32_mul(R11, 1.5),
            "latency_tier": 0,
        }
        assert edge(g, "b", "a") == before["b"]["a"]

    def test_resistance_grows_by_half_up_to_five(self):
        g = pair()
        expected = R11
        seen = []
        for _ in range(6):
            g.promote_and_strengthen("a", "b")
            expected = min(f32_mul(expected, 1.5), 5.0)
            seen.append(edge(g, "a", "b")["decay_resistance"])
            assert seen[-1] == expected
        # 1.65, 2.475, 3.7125, then 5.57 capped
        assert seen[2] < 5.0 and seen[3:] == [5.0] * 3

    @pytest.mark.parametrize("initial", [-math.inf, -1.0, 0.0, 0.8, 5.0])
    def test_weight_becomes_one(self, initial):
        g = pair(initial)
        g.promote_and_strengthen("a", "b")
        assert g.get_graph_data()["a"]["b"] == 1.0

    def test_keeps_the_time_and_does_not_restart_the_window(self):
        g = pair()
        g.strengthen_edge("a", "b", 50_000)
        g.promote_and_strengthen("a", "b")
        promoted = edge(g, "a", "b")
        assert promoted["last_strengthened"] == 50_000
        g.strengthen_edge("a", "b", 50_000 + 3600)
        assert edge(g, "a", "b") == promoted
        g.strengthen_edge("a", "b", 50_000 + 3601)
        assert edge(g, "a", "b")["last_strengthened"] == 50_000 + 3601

    def test_landmark_is_promoted_like_any_entry(self):
        g = LeanMemoryGraph()
        g._upsert_edge("a", "b", "p", -0.2, 0, 0.5, True)
        g.promote_and_strengthen("a", "b")
        assert edge(g, "a", "b")["weight"] == 1.0
        assert edge(g, "a", "b")["is_landmark"] is True


class TestRecordFeedback:
    def test_useful_counts_and_strengthens_both_directions(self):
        g = pair(time=77)
        before = edges(g)
        assert g.record_feedback("a", "b", True, 9000) is None
        expected = {
            "weight": 0.6499999761581421,
            "decay_resistance": 1.600000023841858,
            "last_strengthened": 9000,
            "retrieval_count": 1,
            "useful_count": 1,
        }
        assert field_changes(before["a"]["b"], edge(g, "a", "b")) == expected
        assert field_changes(before["b"]["a"], edge(g, "b", "a")) == expected

    def test_useful_inside_the_window_only_counts(self):
        g = pair()
        g.record_feedback("a", "b", True, 3600)
        for key in (("a", "b"), ("b", "a")):
            fields = edge(g, *key)
            assert (fields["retrieval_count"], fields["useful_count"]) == (1, 1)
            assert (fields["weight"], fields["last_strengthened"]) == (0.5, 0)

    def test_rate_limit_is_per_direction(self):
        g = pair()
        g.strengthen_edge("a", "b", 10_000)
        g.record_feedback("b", "a", True, 12_000)
        ab, ba = edge(g, "a", "b"), edge(g, "b", "a")
        assert (ab["last_strengthened"], ba["last_strengthened"]) == (10_000, 12_000)
        assert ab["weight"] == ba["weight"] == 0.6499999761581421
        assert ab["useful_count"] == ba["useful_count"] == 1

    @pytest.mark.parametrize(
        ("initial", "weight"),
        [
            (0.1, 0.25),  # 0.3 - 0.05
            (0.8, 0.949999988079071),
            (-0.08, f32(0.1)),  # 0.12: the floor
            (-0.1, f32(0.1)),  # at the floor already
            (-0.15, f32(0.1)),  # 0.05 is raised to the floor
            (-5.0, f32(0.1)),
            (-math.inf, f32(0.1)),
        ],
    )
    def test_useless_feedback_penalises_both_directions(self, initial, weight):
        g = pair(initial, time=5)
        before = edges(g)
        # A time past the window: it must not strengthen or be recorded either.
        g.record_feedback("a", "b", False, 99_999)
        for x, y in (("a", "b"), ("b", "a")):
            changes = field_changes(before[x][y], edge(g, x, y))
            expected = {"retrieval_count": 1}
            if before[x][y]["weight"] != weight:
                expected["weight"] = weight
            assert changes == expected

    def test_penalty_subtracts_in_32_bits(self):
        g = pair(0.45)  # 0.65
        g.record_feedback("a", "b", False, 0)
        assert edge(g, "a", "b")["weight"] == f32_sub(f32_add(0.45, 0.2), 0.05)

    def test_only_present_directions_are_booked(self):
        g = LeanMemoryGraph()
        g._upsert_edge("a", "b", "p", 0.5, 0, 0.5, False)
        g.record_feedback("a", "b", True, WINDOW)
        g.record_feedback("b", "a", False, 0)
        fields = edge(g, "a", "b")
        assert (fields["retrieval_count"], fields["useful_count"]) == (2, 1)
        assert fields["weight"] == f32_sub(strengthened(W07, R11)[0], 0.05)
        assert set(edges(g)) == {"a"}
        assert (g.node_count(), g.edge_count()) == (1, 1)

    def test_self_entry_is_booked_twice_and_strengthened_once(self):
        g = LeanMemoryGraph()
        g.add_association("x", "x", "p", 0.0)  # weight 0.4, resistance 1.2
        g.record_feedback("x", "x", True, WINDOW)
        fields = edge(g, "x", "x")
        assert (fields["retrieval_count"], fields["useful_count"]) == (2, 2)
        assert fields["last_strengthened"] == WINDOW
        assert fields["weight"] == f32_add(0.4000000059604645, 0.15)
        g.record_feedback("x", "x", False, 0)
        fields = edge(g, "x", "x")
        assert fields["retrieval_count"] == 4
        assert fields["weight"] == f32_sub(f32_sub(f32_add(0.4000000059604645, 0.15), 0.05), 0.05)

    def test_counters_grow_by_one_per_event(self):
        g = pair()
        for i in range(1, 301):
            g.record_feedback("a", "b", i % 3 == 0, i)
        fields = edge(g, "b", "a")
        assert (fields["retrieval_count"], fields["useful_count"]) == (300, 100)


ABSENT_CALLS = {
    "strengthen_edge": lambda g, x, y: g.strengthen_edge(x, y, U64_MAX),
    "promote_and_strengthen": lambda g, x, y: g.promote_and_strengthen(x, y),
    "record_feedback useful": lambda g, x, y: g.record_feedback(x, y, True, U64_MAX),
    "record_feedback useless": lambda g, x, y: g.record_feedback(x, y, False, 0),
}


@pytest.mark.parametrize("call", list(ABSENT_CALLS.values()), ids=list(ABSENT_CALLS))
@pytest.mark.parametrize(
    ("x", "y"),
    [
        ("a", "zz"),  # unknown neighbour
        ("zz", "a"),  # unknown concept
        ("zz", "yy"),
        ("b", "d"),  # both concepts, not linked
        ("a", "A"),
        ("", ""),
        ("p", "p"),  # a project name is no concept
    ],
)
def test_absent_entries_change_nothing(populated, call, x, y):
    before = snapshot(populated)
    assert call(populated, x, y) is None
    assert snapshot(populated) == before


@pytest.mark.parametrize("name", ["strengthen_edge", "promote_and_strengthen"])
def test_reverse_of_a_lone_direction_is_absent(populated, name):
    # d -> a exists, a -> d does not: the named direction alone counts.
    before = snapshot(populated)
    ABSENT_CALLS[name](populated, "a", "d")
    assert snapshot(populated) == before


class TestArguments:
    @pytest.mark.parametrize(
        ("call", "message"),
        [
            (
                lambda g: g.strengthen_edge("a"),
                "LeanMemoryGraph.strengthen_edge() missing 2 required positional arguments:"
                " 'to' and 'current_time'",
            ),
            (
                lambda g: g.strengthen_edge("a", "b", 1, 2),
                "LeanMemoryGraph.strengthen_edge() takes 3 positional arguments but 4 were given",
            ),
            (
                lambda g: g.promote_and_strengthen(),
                "LeanMemoryGraph.promote_and_strengthen() missing 2 required positional"
                " arguments: 'from' and 'to'",
            ),
            (
                lambda g: g.record_feedback("a", "b", current_time=1),
                "LeanMemoryGraph.record_feedback() missing 1 required positional argument:"
                " 'was_useful'",
            ),
            (
                lambda g: g.record_feedback("a", "b", True, 1, 2),
                "LeanMemoryGraph.record_feedback() takes 4 positional arguments but 5 were given",
            ),
            (
                lambda g: g.strengthen_edge("a", "b", 1, **{"from": "a"}),
                "LeanMemoryGraph.strengthen_edge() got multiple values for argument 'from'",
            ),
            (
                lambda g: g.record_feedback("a", "b", True, time=1),
                "LeanMemoryGraph.record_feedback() got an unexpected keyword argument 'time'",
            ),
            (
                lambda g: g.strengthen_edge(1, "b", 5),
                "argument 'from': 'int' object cannot be converted to 'PyString'",
            ),
            (
                lambda g: g.promote_and_strengthen("a", None),
                "argument 'to': 'NoneType' object cannot be converted to 'PyString'",
            ),
            (
                lambda g: g.record_feedback("a", "b", 1, 5),
                "argument 'was_useful': 'int' object cannot be converted to 'PyBool'",
            ),
            (
                lambda g: g.record_feedback("a", b"b", True, 5),
                "argument 'concept_b': 'bytes' object cannot be converted to 'PyString'",
            ),
        ],
    )
    def test_type_errors(self, populated, call, message):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call(populated)
        assert type(excinfo.value) is TypeError
        assert excinfo.value.args == (message,)
        assert snapshot(populated) == before

    @pytest.mark.parametrize(
        ("call", "error", "prefix"),
        [
            (lambda g: g.strengthen_edge("a", "b", -1), OverflowError, ""),
            (lambda g: g.strengthen_edge("a", "b", 2**64), OverflowError, ""),
            (lambda g: g.record_feedback("a", "b", True, -5), OverflowError, ""),
            (lambda g: g.strengthen_edge("a", "b", 1.5), TypeError, "argument 'current_time': "),
            (
                lambda g: g.record_feedback("a", "b", False, "1"),
                TypeError,
                "argument 'current_time': ",
            ),
        ],
    )
    def test_time_conversion_errors(self, call, error, prefix):
        g = pair()
        before = snapshot(g)
        with pytest.raises(error) as excinfo:
            call(g)
        assert type(excinfo.value) is error
        assert str(excinfo.value).startswith(prefix)
        assert snapshot(g) == before

    def test_all_keywords(self):
        g = pair()
        g.strengthen_edge(**{"current_time": WINDOW, "to": "b", "from": "a"})
        g.promote_and_strengthen(**{"to": "a", "from": "b"})
        g.record_feedback(current_time=0, was_useful=False, concept_b="b", concept_a="a")
        assert edge(g, "a", "b")["last_strengthened"] == WINDOW
        assert edge(g, "b", "a")["weight"] == 0.949999988079071
        assert edge(g, "a", "b")["retrieval_count"] == 1

    @pytest.mark.parametrize("useful", [numpy.True_, numpy.False_])
    def test_numpy_booleans_are_accepted(self, useful):
        g = pair()
        g.record_feedback("a", "b", useful, WINDOW)
        assert edge(g, "a", "b")["useful_count"] == int(bool(useful))

    def test_true_is_accepted_as_a_time(self):
        g = pair()
        g.strengthen_edge("a", "b", True)  # 1: inside the first window
        g.strengthen_edge("b", "a", True + 3600)
        assert g.get_graph_data() == {"a": {"b": 0.5}, "b": {"a": 0.6499999761581421}}

    def test_reentry_during_time_conversion_is_refused(self):
        g = pair()
        before = snapshot(g)

        class Time:
            def __index__(self):
                g.add_association("x", "y", "p", 0.5)
                return WINDOW

        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            g.strengthen_edge("a", "b", Time())
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            g.record_feedback("a", "b", True, Time())
        assert snapshot(g) == before


# A small model of the three operations over document fields, in 32-bit floats.
def model_strengthen(entry: dict, time: int) -> None:
    if (time - entry["last_strengthened"]) % 2**64 < WINDOW:
        return
    entry["weight"], entry["decay_resistance"] = strengthened(
        entry["weight"], entry["decay_resistance"]
    )
    entry["last_strengthened"] = time


def model_promote(entry: dict) -> None:
    entry["latency_tier"] = 0
    entry["decay_resistance"] = min(f32_mul(entry["decay_resistance"], 1.5), 5.0)
    entry["weight"] = 1.0


def model_feedback(entry: dict, useful: bool, time: int) -> None:
    entry["retrieval_count"] = (entry["retrieval_count"] + 1) % 2**32
    if useful:
        entry["useful_count"] = (entry["useful_count"] + 1) % 2**32
        model_strengthen(entry, time)
    else:
        entry["weight"] = max(f32_sub(entry["weight"], 0.05), f32(0.1))


NAMES = st.sampled_from(["a", "b", "c", ""])
TIMES = st.one_of(st.integers(0, 20_000), st.sampled_from([U64_MAX, U64_MAX - 3600, 2**63]))
STEPS = st.lists(
    st.one_of(
        st.tuples(st.just("strengthen_edge"), NAMES, NAMES, TIMES),
        st.tuples(st.just("promote_and_strengthen"), NAMES, NAMES),
        st.tuples(st.just("record_feedback"), NAMES, NAMES, st.booleans(), TIMES),
    ),
    max_size=40,
)


@settings(max_examples=150, deadline=None)
@given(
    st.lists(st.tuples(NAMES, NAMES, st.floats(-1.5, 1.5), st.booleans()), max_size=6),
    STEPS,
)
def test_any_sequence_matches_the_model(associations, steps):
    g = LeanMemoryGraph()
    for a, b, weight, one_way in associations:
        if one_way:
            g._upsert_edge(a, b, "p", weight, 0, 0.5, False)
        else:
            g.add_association(a, b, "p", weight)
    adj = edges(g)
    for method, x, y, *arguments in steps:
        getattr(g, method)(x, y, *arguments)
        targets = [(x, y)] if method != "record_feedback" else [(x, y), (y, x)]
        for a, b in targets:
            entry = adj.get(a, {}).get(b)
            if entry is None:
                continue
            if method == "strengthen_edge":
                model_strengthen(entry, *arguments)
            elif method == "promote_and_strengthen":
                model_promote(entry)
            else:
                model_feedback(entry, *arguments)
    assert edges(g) == adj
