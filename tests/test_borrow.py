"""Re-entry into a graph from Python code that runs while an argument converts."""

import pytest
from cortexa import LeanMemoryGraph

from helpers import W07, edge, snapshot

SHARED = {
    "node_count": lambda g: g.node_count(),
    "edge_count": lambda g: g.edge_count(),
    "to_json_str": lambda g: g.to_json_str(),
    "get_graph_data": lambda g: g.get_graph_data(),
}
EXCLUSIVE = {
    "add_association": lambda g: g.add_association("in", "side", "p", 0.5),
    "_upsert_edge": lambda g: g._upsert_edge("in", "side", "p", 0.5, 0, 0.5, False),
}
INNER_CALLS = [(name, call, "Already mutably borrowed") for name, call in SHARED.items()] + [
    (name, call, "Already borrowed") for name, call in EXCLUSIVE.items()
]


class Reentrant:
    """A number whose conversion runs `inner(target)` and records what it raised."""

    def __init__(self, target, inner, value=0.5, swallow=False):
        self.target, self.inner, self.value, self.swallow = target, inner, value, swallow
        self.raised = []
        self.returned = []

    def _run(self):
        try:
            self.returned.append(self.inner(self.target))
        except BaseException as exc:
            self.raised.append(exc)
            if not self.swallow:
                raise

    def __float__(self):
        self._run()
        return float(self.value)

    def __index__(self):
        self._run()
        return int(self.value)

    def __bool__(self):
        self._run()
        return bool(self.value)


def numpy_bool(reentrant):
    """Wrap a Reentrant in a type that the boolean parameters treat as numpy's boolean."""
    cls = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: bool(reentrant)})
    return cls()


# Where Python code can run during a call: the float, integer and boolean conversions.
OUTER_CALLS = {
    "add_association/initial_weight": lambda g, r: g.add_association("a", "b", "p", r),
    "add_association/current_time": lambda g, r: g.add_association("a", "b", "p", 0.5, r),
    "add_association/salience": lambda g, r: g.add_association("a", "b", "p", 0.5, 0, r),
    "add_association/is_landmark": lambda g, r: g.add_association(
        "a", "b", "p", 0.5, 0, 0.5, numpy_bool(r)
    ),
    "_upsert_edge/weight": lambda g, r: g._upsert_edge("a", "b", "p", r, 0, 0.5, False),
    "_upsert_edge/current_time": lambda g, r: g._upsert_edge("a", "b", "p", 0.5, r, 0.5, False),
    "_upsert_edge/salience": lambda g, r: g._upsert_edge("a", "b", "p", 0.5, 0, r, False),
    "_upsert_edge/is_landmark": lambda g, r: g._upsert_edge(
        "a", "b", "p", 0.5, 0, 0.5, numpy_bool(r)
    ),
}


@pytest.mark.parametrize(("inner_name", "inner", "message"), INNER_CALLS)
@pytest.mark.parametrize("outer", list(OUTER_CALLS.values()), ids=list(OUTER_CALLS))
def test_reentry_into_the_same_graph_is_refused(populated, outer, inner_name, inner, message):
    before = snapshot(populated)
    number = Reentrant(populated, inner, value=1)
    with pytest.raises(RuntimeError) as excinfo:
        outer(populated, number)
    # The inner error leaves the outer call as it was raised: no prefix, no wrapping.
    assert len(number.raised) == 1
    assert excinfo.value is number.raised[0]
    assert type(excinfo.value) is RuntimeError
    assert excinfo.value.args == (message,)
    assert excinfo.value.__cause__ is None
    assert snapshot(populated) == before


def test_node_count_during_add_association_is_refused(graph):
    number = Reentrant(graph, lambda g: g.node_count())
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        graph.add_association("a", "b", "p", number)
    assert (graph.node_count(), graph.edge_count()) == (0, 0)
    assert graph.to_json_str() == '{"graph":{"adj":{}},"version":2}'


@pytest.mark.parametrize(("inner_name", "inner", "message"), INNER_CALLS)
def test_outer_call_completes_when_the_refusal_is_caught(graph, inner_name, inner, message):
    number = Reentrant(graph, inner, swallow=True)
    graph.add_association("a", "b", "p", number)
    assert [str(e) for e in number.raised] == [message]
    assert (graph.node_count(), graph.edge_count()) == (2, 2)
    assert edge(graph, "a", "b")["weight"] == W07


@pytest.mark.parametrize("inner", list(SHARED.values()) + list(EXCLUSIVE.values()))
def test_reentry_into_another_graph_succeeds(graph, inner):
    other = LeanMemoryGraph()
    other.add_association("o", "p", "q", 0.5)
    number = Reentrant(other, inner)
    graph.add_association("a", "b", "p", number)
    assert number.raised == []
    assert len(number.returned) == 1
    assert (graph.node_count(), graph.edge_count()) == (2, 2)


def test_reentry_into_another_graph_can_nest(graph):
    g2, g3 = LeanMemoryGraph(), LeanMemoryGraph()
    innermost = Reentrant(g3, lambda g: g.add_association("c", "d", "p", 0.5))
    middle = Reentrant(g2, lambda g: g.add_association("x", "y", "p", innermost))
    graph.add_association("a", "b", "p", middle)
    assert [g.edge_count() for g in (graph, g2, g3)] == [2, 2, 2]


def test_argument_matching_comes_before_the_borrow(graph):
    # A mismatched inner call fails with its matching error, not with the borrow error:
    # the object is not touched before the arguments match.
    number = Reentrant(graph, lambda g: g.add_association("only-one"))
    with pytest.raises(TypeError) as excinfo:
        graph.add_association("a", "b", "p", number)
    inner = number.raised[0]
    assert type(inner) is TypeError
    assert inner.args == (
        "LeanMemoryGraph.add_association() missing 3 required positional arguments: "
        "'concept_b', 'project_id', and 'initial_weight'",
    )
    # The inner TypeError arose while initial_weight converted, so it is prefixed.
    assert excinfo.value.args == (f"argument 'initial_weight': {inner.args[0]}",)
    assert excinfo.value.__cause__ is inner
    assert graph.node_count() == 0


def test_the_borrow_comes_before_argument_conversion(graph):
    # The inner call's arguments are unconvertible, but it is refused for the borrow first.
    number = Reentrant(graph, lambda g: g.add_association(1, 2, 3, "x"))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        graph.add_association("a", "b", "p", number)


class NotAFloat:
    pass


FAILURES = {
    "missing argument": (lambda g: g.add_association("a"), TypeError),
    "too many arguments": (lambda g: g._upsert_edge(*"abcdefgh"), TypeError),
    "unexpected keyword": (lambda g: g.add_association("a", "b", "p", 0.5, w=1), TypeError),
    "no-argument method given one": (lambda g: g.node_count(1), TypeError),
    "string refused": (lambda g: g.add_association("a", None, "p", 0.5), TypeError),
    "surrogate": (
        lambda g: g._upsert_edge("\udfff", "b", "p", 0.5, 0, 0.5, False),
        UnicodeEncodeError,
    ),
    "float refused": (lambda g: g.add_association("a", "b", "p", NotAFloat()), TypeError),
    "float overflow": (lambda g: g.add_association("a", "b", "p", 10**500), OverflowError),
    "negative time": (lambda g: g._upsert_edge("a", "b", "p", 0.5, -1, 0.5, False), OverflowError),
    "bool refused": (lambda g: g.add_association("a", "b", "p", 0.5, 0, 0.5, 0), TypeError),
    "re-entry, shared": (
        lambda g: g.add_association("a", "b", "p", Reentrant(g, SHARED["node_count"])),
        RuntimeError,
    ),
    "re-entry, exclusive": (
        lambda g: g._upsert_edge(
            "a", "b", "p", 0.5, Reentrant(g, EXCLUSIVE["_upsert_edge"]), 0.5, False
        ),
        RuntimeError,
    ),
    "user exception": (
        lambda g: g.add_association("a", "b", "p", Reentrant(g, lambda _: 1 / 0)),
        ZeroDivisionError,
    ),
    "base exception": (
        lambda g: g.add_association("a", "b", "p", Reentrant(g, _raise_keyboard_interrupt)),
        KeyboardInterrupt,
    ),
}


def _raise_keyboard_interrupt(_):
    raise KeyboardInterrupt


@pytest.mark.parametrize(("fail", "error"), list(FAILURES.values()), ids=list(FAILURES))
def test_every_method_works_after_a_failed_call(populated, fail, error):
    before = snapshot(populated)
    for _ in range(3):
        with pytest.raises(error):
            fail(populated)
    assert snapshot(populated) == before
    # Shared and exclusive use both succeed afterwards.
    assert populated.node_count() == 4
    assert populated.edge_count() == 4
    assert populated.get_graph_data()["a"]["b"] == W07
    populated.add_association("a", "new", "p", 0.5)
    populated._upsert_edge("new", "z", "p", 0.5, 0, 0.5, False)
    assert (populated.node_count(), populated.edge_count()) == (5, 7)
    assert '"new":{' in populated.to_json_str()
