"""add_associations: exactly add_association(*row) for each row, in order, or nothing."""

import random

import pytest
from cortexa import LeanMemoryGraph

from helpers import snapshot

NAMES = ["a", "b", "c", "é", "", "Global", "p", "x" * 40] + [f"n{i}" for i in range(40)]


def random_rows(rng: random.Random, count: int) -> list:
    rows = []
    for _ in range(count):
        a = rng.choice(NAMES)
        b = a if rng.random() < 0.05 else rng.choice(NAMES)
        row = [
            a,
            b,
            rng.choice(["p", "q", "Global", ""]),
            rng.choice([0.5, -1.0, 5.0, float("nan"), 1e300, rng.uniform(0, 1)]),
        ]
        extra = rng.randrange(4)
        if extra >= 1:
            row.append(rng.randrange(3))
        if extra >= 2:
            row.append(rng.choice([0.1, 0.5, 0.9, float("nan"), -0.0]))
        if extra >= 3:
            row.append(rng.random() < 0.3)
        rows.append(tuple(row) if rng.random() < 0.5 else row)
    return rows


OPTIONAL = ["current_time", "salience", "is_landmark"]  # positions 4 to 6 of a row


def add_one(g: LeanMemoryGraph, row, defaults: dict) -> None:
    """add_association(*row) with the defaults for what the row leaves out."""
    left_out = {k: v for k, v in defaults.items() if 4 + OPTIONAL.index(k) >= len(row)}
    g.add_association(*row, **left_out)


def started() -> LeanMemoryGraph:
    """A graph with entries of both directions, one-way entries both ways,
    and a concept without entries, for rows to meet."""
    g = LeanMemoryGraph.from_json_str('{"adj":{"c":{}}}')
    g.add_association("a", "b", "p", 0.3, 5, 0.2)
    g._upsert_edge("n1", "n2", "q", 0.1, 1, 0.5, False)
    g._upsert_edge("n4", "n3", "q", 0.1, 1, 0.5, True)
    g.strengthen_edge("a", "b", 9999)  # resistance above the upsert's ceiling
    return g


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize(
    "defaults", [{}, {"current_time": 77, "salience": 0.8, "is_landmark": True}]
)
def test_same_as_one_call_per_row(seed, defaults):
    rows = random_rows(random.Random(seed), 300)
    one_by_one, bulk = started(), started()
    for row in rows:
        add_one(one_by_one, row, defaults)
    assert bulk.add_associations(rows, **defaults) is None
    assert bulk.to_json_str() == one_by_one.to_json_str()
    assert snapshot(bulk) == snapshot(one_by_one)


@pytest.mark.parametrize(
    ("row", "defaults", "expected"),
    [
        (("a", "b", "p", 0.5), {}, ("a", "b", "p", 0.5, 0, 0.5, False)),
        (("a", "b", "p", 0.5), {"current_time": 3}, ("a", "b", "p", 0.5, 3, 0.5, False)),
        (
            ["a", "b", "p", 0.5, 9],
            {"current_time": 3, "salience": 0.9},
            ("a", "b", "p", 0.5, 9, 0.9, False),
        ),
        (
            ("a", "b", "p", 0.5, 9, 0.25),
            {"salience": 0.9, "is_landmark": True},
            ("a", "b", "p", 0.5, 9, 0.25, True),
        ),
        (
            ("a", "b", "p", 0.5, 9, 0.25, False),
            {"is_landmark": True},
            ("a", "b", "p", 0.5, 9, 0.25, False),
        ),
        (("a", "a", "p", 0.5, True, 1, False), {}, ("a", "a", "p", 0.5, 1, 1.0, False)),
    ],
)
def test_a_row_leaves_out_what_the_call_gives(graph, row, defaults, expected):
    graph.add_associations([row], **defaults)
    alone = LeanMemoryGraph()
    alone.add_association(*expected)
    assert graph.to_json_str() == alone.to_json_str()


@pytest.mark.parametrize(
    "make",
    [list, tuple, iter, lambda rows: (row for row in rows), lambda rows: dict.fromkeys(rows)],
)
def test_any_iterable_of_rows(graph, make):
    rows = [("a", "b", "p", 0.5), ("b", "c", "q", 0.25, 4)]
    graph.add_associations(make(rows))
    one_by_one = LeanMemoryGraph()
    for row in rows:
        one_by_one.add_association(*row)
    assert graph.to_json_str() == one_by_one.to_json_str()


def test_no_rows_change_nothing(graph):
    graph.add_associations([])
    graph.add_associations(rows=(), current_time=5)
    assert snapshot(graph) == snapshot(LeanMemoryGraph())


class Boom(Exception):
    pass


class Raising:
    def __float__(self):
        raise Boom("no float")


# New names and keys, existing entries strengthened, made landmarks and
# given a higher salience, a one-way entry completed: all taken back.
GOOD = [
    ("a", "b", "p", 0.5),
    ("c", "d", "q", 0.5, 1, 0.5, True),
    ("a", "b", "p", 0.5, 0, 0.9, True),
    ("n2", "n1", "x", 0.2),
] * 25


@pytest.mark.parametrize(
    ("bad", "error", "message"),
    [
        (5, TypeError, "argument 'rows': 'int' object is not iterable"),
        (
            [*GOOD, "abcd"],
            TypeError,
            "argument 'rows': row 100: expected a tuple or list, not 'str'",
        ),
        (
            [*GOOD, {"a": 1}],
            TypeError,
            "argument 'rows': row 100: expected a tuple or list, not 'dict'",
        ),
        (
            [*GOOD, ("a", "b", "p")],
            TypeError,
            "argument 'rows': row 100: expected 4 to 7 items, got 3",
        ),
        (
            [*GOOD, ("a", "b", "p", 1, 2, 3, True, 4)],
            TypeError,
            "argument 'rows': row 100: expected 4 to 7 items, got 8",
        ),
        (
            [*GOOD, ("a", 1, "p", 0.5)],
            TypeError,
            "argument 'rows': row 100: argument 'concept_b': 'int' object cannot be converted"
            " to 'PyString'",
        ),
        ([("a", "b", "p", "x"), *GOOD], TypeError, None),
        (
            [*GOOD, ("a", "b", "p", 0.5, 1, 0.5, 1)],
            TypeError,
            "argument 'rows': row 100: argument 'is_landmark': 'int' object cannot be converted"
            " to 'PyBool'",
        ),
        ([*GOOD, ("a", "b", "p", 0.5, -1)], OverflowError, None),
        ([*GOOD, ("a", "b", "p", 0.5, 2**64)], OverflowError, None),
        ([*GOOD, ("a", "b", "p", 0.5, 0, Raising())], Boom, "no float"),
        ([*GOOD, ("a", "\ud800", "p", 0.5)], UnicodeEncodeError, None),
    ],
)
def test_a_bad_row_names_its_index_and_changes_nothing(bad, error, message):
    g = started()
    before = snapshot(g)
    with pytest.raises(error) as excinfo:
        g.add_associations(bad)
    assert type(excinfo.value) is error
    text = str(excinfo.value)
    if message is not None:
        assert text == message
    if error is TypeError and message is None:
        assert text.startswith("argument 'rows': row 0: argument 'initial_weight': ")
    if error is OverflowError:
        assert text.startswith("row 100: ") and type(excinfo.value.__cause__) is OverflowError
    if error in (Boom, UnicodeEncodeError):
        assert excinfo.value.__notes__ == ["in row 100 of 'rows'"]
    assert snapshot(g) == before
    g.add_associations(GOOD)  # and the graph is free again


def test_the_calls_own_arguments_are_converted_first(graph):
    # Every row may need them, so they come before the first row.
    with pytest.raises(TypeError) as excinfo:
        graph.add_associations([("a", 1, "p", 0.5)], current_time="x")
    assert str(excinfo.value).startswith("argument 'current_time': ")
    with pytest.raises(TypeError) as excinfo:
        graph.add_associations([("a", "b", "p", 0.5)], salience="x")
    assert str(excinfo.value).startswith("argument 'salience': ")
    assert snapshot(graph) == snapshot(LeanMemoryGraph())


def test_rows_changed_during_conversion_keep_their_converted_names(graph):
    first = ["".join(["left", str(i)]) for i in range(3)]
    rows = [[first[0], first[1], first[2], 0.5]]

    class Meddling:
        def __float__(self):
            rows[0][:] = ["other", "names", "here", 0.1]  # drops the only references
            first.clear()
            return 0.5

    rows.append(["c", "d", "p", Meddling()])
    graph.add_associations(rows)
    assert sorted(graph.get_graph_data()) == ["c", "d", "left0", "left1"]
    assert graph.get_edge("left0", "left1")["project_id"] == "left2"


def test_refused_inside_another_call(graph):
    from helpers import Names

    nodes = Names(["a"], during=lambda: graph.add_associations([("a", "b", "p", 0.5)]))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        graph.get_cluster_density(nodes, "p")
    assert graph.node_count() == 0


def test_many_rows_on_large_concepts(graph):
    # Runs that grow past the position index's threshold, move and compact
    # while the rows are placed, and are strengthened after.
    rng = random.Random(5)
    rows = [
        (f"hub{rng.randrange(4)}", f"leaf{rng.randrange(3000)}", "p", 0.1) for _ in range(20000)
    ]
    one_by_one = LeanMemoryGraph()
    for row in rows:
        one_by_one.add_association(*row)
    graph.add_associations(rows)
    assert graph.to_json_str() == one_by_one.to_json_str()
