"""Repeated calls, successful or failing, must not grow memory.

Python-level reference leaks show in the interpreter's count of allocated
blocks; leaks of native memory (names, maps, records) show in the resident
set size. Both are measured over a second run of calls after a warm-up run,
so that caches, free lists and the allocator's arenas have settled.
"""

import gc
import os
import sys
import tempfile

import pytest
from cortexa import LeanMemoryGraph

from helpers import ADD_PARAMS, Floaty, Names

pytestmark = pytest.mark.skipif(
    bool(os.environ.get("CORTEXA_UNDER_SANITIZER")),
    reason="the sanitizer's allocator makes memory measurements meaningless",
)

WARM_UP = 5_000
MEASURED = 20_000
BLOCK_SLACK = 200  # a leaked reference per call would show as thousands of blocks
RSS_SLACK = 1 << 20  # a leaked name per call (>= 200 bytes) would show as several MB
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")

# Long names make any leaked native copy of a name costly enough to measure.
LONG = "n" * 200


def fresh(text: str) -> str:
    """A new str object with the given text (never a shared constant)."""
    return "".join([text[:1], text[1:]])


# Under a user-mode emulator (qemu-user) the resident set is the emulator's
# too, and its own memory grows as it runs. What the program holds is then
# read from its writable mappings, which the emulator reports as the guest's.
UNDER_EMULATION = os.environ.get("CORTEXA_UNDER_EMULATION") == "1"


def resident_bytes() -> int:
    if UNDER_EMULATION:
        return writable_mapped_bytes()
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE_SIZE


def writable_mapped_bytes() -> int:
    total = 0
    with open("/proc/self/maps") as f:
        for line in f:
            span, permissions = line.split()[:2]
            if permissions[1] == "w":
                low, high = span.split("-")
                total += int(high, 16) - int(low, 16)
    return total


def small_graph() -> LeanMemoryGraph:
    g = LeanMemoryGraph()
    for i in range(5):
        g.add_association(f"{LONG}{i}", f"{LONG}{i + 1}", f"project-{LONG}", 0.5, i, 0.5, i == 2)
    g._upsert_edge(f"{LONG}x", LONG, "q", 0.25, 7, 0.75, False)
    return g


def expect_error(call, error):
    def run(g, i):
        try:
            call(g, i)
        except error:
            return
        raise AssertionError("no error")

    return run


class FloatCallingBack:
    def __init__(self, inner):
        self.inner = inner

    def __float__(self):
        self.inner()
        return 0.5


NumpyBoolWithoutConversion = type("bool_", (), {"__module__": "numpy"})


# Files for the save and load scenarios. Long names make a leaked copy of a
# path costly enough to measure.
SCRATCH = tempfile.TemporaryDirectory(prefix="cortexa-leaks-")
SAVED = os.path.join(SCRATCH.name, "saved-" + "s" * 150 + ".json")
LINKED = os.path.join(SCRATCH.name, "linked-" + "l" * 150 + ".json")
MISSING_DIR = os.path.join(SCRATCH.name, "missing", "g.json")


def scratch_file(name: str, text: str) -> str:
    path = os.path.join(SCRATCH.name, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# A document that the streaming reader leaves to the tree reader (a repeated
# name), and faulty ones for each stage of reading.
REPEATED = scratch_file("repeated.json", '{"adj":{"a":{}},"adj":{"b":{"c":[0.5,0,1,"p",0]}}}')
SYNTAX_FAULT = scratch_file("syntax.json", '{"adj":{"a":{"b":[0.5,0,1,"p",0]}},')
GRAPH_FAULT = scratch_file("graph.json", '{"adj":{"a":{"b":[0.5,0,1,"' + LONG + '",-1]}}}')
NEWER = scratch_file("newer.json", '{"graph":{"adj":{}},"version":3}')


def build_and_drop(g, i):
    other = LeanMemoryGraph()
    other.add_association(fresh(LONG), fresh(LONG + "b"), fresh(LONG + "p"), 0.5, i)
    other._upsert_edge(fresh(LONG + "c"), fresh(LONG), "p", 0.5, i, 0.5, True)
    other.to_json_str()


def add_and_prune(g, i):
    # New names every call: unless pruning gives their storage back, the
    # resident set grows by their bytes.
    g.add_association(f"{LONG}-new-{i}", f"{LONG}-other-{i}", f"{LONG}-project-{i}", 0.5, i)
    g.record_feedback(f"{LONG}-new-{i}", f"{LONG}-other-{i}", True, 3601 + i)
    removed = sum(g.decay_and_prune(100.0) for _ in range(10))
    # The very first call also prunes the small graph's ordinary entries; its
    # landmarks stay.
    assert removed >= 2


SCENARIOS = {
    "construct": lambda g, i: LeanMemoryGraph(),
    "build and drop": build_and_drop,
    "node_count": lambda g, i: g.node_count(),
    "edge_count": lambda g, i: g.edge_count(),
    "to_json_str": lambda g, i: g.to_json_str(),
    "get_graph_data": lambda g, i: g.get_graph_data(),
    "get_graph_data_for_project": lambda g, i: g.get_graph_data_for_project(
        fresh(f"project-{LONG}")
    ),
    "spread_activation": lambda g, i: g.spread_activation(
        [fresh(f"{LONG}0"), fresh(f"{LONG}x"), fresh("not stored"), fresh("not stored")],
        fresh(f"project-{LONG}"),
        i * 4000,
    ),
    "spread_activation from a user sequence": lambda g, i: g.spread_activation(
        Names((fresh(f"{LONG}3"), fresh(LONG + "?"))), "q", 2**64 - 1
    ),
    "detect_clusters": lambda g, i: g.detect_clusters(fresh(f"project-{LONG}"), Floaty(0.1)),
    "get_cluster_for_node": lambda g, i: g.get_cluster_for_node(
        fresh(f"{LONG}{i % 7}"), fresh(f"project-{LONG}")
    ),
    "cluster_label": lambda g, i: g.cluster_label((fresh(f"{LONG}1"), fresh(f"{LONG}2"), "?")),
    "get_cluster_density": lambda g, i: g.get_cluster_density(
        [fresh(f"{LONG}{k}") for k in range(6)] + [fresh("?")], fresh(f"project-{LONG}")
    ),
    "get_concepts_for_insight": lambda g, i: g.get_concepts_for_insight(
        [fresh(f"{LONG}2"), fresh(f"{LONG}x"), fresh("?")], fresh(f"project-{LONG}")
    ),
    "save_to_json replacing": lambda g, i: g.save_to_json(fresh(SAVED)),
    "save_to_json in place": lambda g, i: g.save_to_json(fresh(LINKED)),
    "load_from_json": lambda g, i: LeanMemoryGraph.load_from_json(fresh(SAVED)),
    "load_from_json through the tree": lambda g, i: LeanMemoryGraph.load_from_json(REPEATED),
    "save_to_json missing directory": expect_error(
        lambda g, i: g.save_to_json(fresh(MISSING_DIR)), FileNotFoundError
    ),
    "save_to_json path refused": expect_error(
        lambda g, i: g.save_to_json(SAVED.encode()), TypeError
    ),
    "save_to_json NUL in path": expect_error(lambda g, i: g.save_to_json(SAVED + "\0"), OSError),
    "load_from_json missing file": expect_error(
        lambda g, i: LeanMemoryGraph.load_from_json(fresh(MISSING_DIR)), FileNotFoundError
    ),
    "load_from_json syntax fault": expect_error(
        lambda g, i: LeanMemoryGraph.load_from_json(SYNTAX_FAULT), OSError
    ),
    "load_from_json graph fault": expect_error(
        lambda g, i: LeanMemoryGraph.load_from_json(GRAPH_FAULT), OSError
    ),
    "load_from_json newer version": expect_error(
        lambda g, i: LeanMemoryGraph.load_from_json(NEWER), OSError
    ),
    "add_association existing": lambda g, i: g.add_association(
        fresh(LONG + "0"), fresh(LONG + "1"), fresh("p"), float(i % 7) / 10, i, i / 3, False
    ),
    "add_association keywords": lambda g, i: g.add_association(
        is_landmark=True,
        salience=Floaty(0.25),
        current_time=i,
        initial_weight=float(i),
        project_id=fresh("p"),
        concept_b=fresh(LONG + "2"),
        concept_a=fresh(LONG + "3"),
    ),
    "_upsert_edge existing": lambda g, i: g._upsert_edge(
        fresh(LONG + "x"), fresh(LONG), fresh("q"), i / 7, 2**64 - 1 - i, float(i), True
    ),
    "strengthen_edge": lambda g, i: g.strengthen_edge(
        fresh(LONG + "0"), fresh(LONG + "1"), i * 3601
    ),
    "promote_and_strengthen": lambda g, i: g.promote_and_strengthen(
        fresh(LONG + "1"), fresh(LONG + "2")
    ),
    "record_feedback": lambda g, i: g.record_feedback(
        fresh(LONG + "3"), fresh(LONG + "4"), i % 2 == 0, i * 1801
    ),
    "absent entries": lambda g, i: (
        g.strengthen_edge(fresh(LONG + "0"), fresh(LONG + "zz"), i),
        g.promote_and_strengthen(fresh(LONG + "zz"), fresh(LONG + "0")),
        g.record_feedback(fresh(LONG + "zz"), fresh(LONG), True, i),
    ),
    "decay_and_prune without removal": lambda g, i: g.decay_and_prune(Floaty(1e-9 * (i % 3))),
    "decay_and_prune with removal": add_and_prune,
    "construct with argument": expect_error(lambda g, i: LeanMemoryGraph(i), TypeError),
    "construct with keyword": expect_error(lambda g, i: LeanMemoryGraph(x=i), TypeError),
    "no-argument method given one": expect_error(lambda g, i: g.node_count(i), TypeError),
    "missing arguments": expect_error(lambda g, i: g.add_association(fresh(LONG)), TypeError),
    "too many arguments": expect_error(
        lambda g, i: g._upsert_edge(LONG, LONG, "p", 0.5, i, 0.5, False, i), TypeError
    ),
    "unexpected keyword": expect_error(
        lambda g, i: g.add_association(LONG, LONG, "p", 0.5, bogus=i), TypeError
    ),
    "multiple values": expect_error(
        lambda g, i: g.add_association(LONG, LONG, "p", 0.5, concept_a=fresh(LONG)), TypeError
    ),
    "string refused": expect_error(
        lambda g, i: g.add_association(fresh(LONG), LONG.encode(), "p", 0.5), TypeError
    ),
    "surrogate": expect_error(
        lambda g, i: g._upsert_edge(LONG, LONG + "\ud800", "p", 0.5, 0, 0.5, False),
        UnicodeEncodeError,
    ),
    "float refused": expect_error(
        lambda g, i: g.add_association(fresh(LONG), LONG, "p", fresh("x")), TypeError
    ),
    "float overflow": expect_error(
        lambda g, i: g.add_association(fresh(LONG), LONG, "p", 10**400 + i), OverflowError
    ),
    "time negative": expect_error(
        lambda g, i: g.add_association(fresh(LONG), LONG, "p", 0.5, -1 - i), OverflowError
    ),
    "time not an integer": expect_error(
        lambda g, i: g._upsert_edge(LONG, LONG, "p", 0.5, i + 0.5, 0.5, False), TypeError
    ),
    "bool refused": expect_error(
        lambda g, i: g.add_association(fresh(LONG), LONG, "p", 0.5, i, 0.5, i), TypeError
    ),
    "numpy bool without conversion": expect_error(
        lambda g, i: g.add_association(LONG, LONG, "p", 0.5, i, 0.5, NumpyBoolWithoutConversion()),
        TypeError,
    ),
    "re-entry shared": expect_error(
        lambda g, i: g.add_association(LONG, LONG, "p", FloatCallingBack(g.node_count)),
        RuntimeError,
    ),
    "re-entry exclusive": expect_error(
        lambda g, i: g._upsert_edge(
            LONG,
            LONG,
            "p",
            FloatCallingBack(lambda: g.add_association("a", "b", "p", 1.0)),
            0,
            0.5,
            False,
        ),
        RuntimeError,
    ),
    "list of strings given a str": expect_error(
        lambda g, i: g.spread_activation(fresh(LONG), "p", i), TypeError
    ),
    "list of strings given a set": expect_error(
        lambda g, i: g.get_cluster_density({fresh(LONG)}, "p"), TypeError
    ),
    "list item refused": expect_error(
        lambda g, i: g.get_concepts_for_insight([fresh(LONG), i], "p"), TypeError
    ),
    "list iteration raises": expect_error(
        lambda g, i: g.cluster_label(Names([fresh(LONG)], lambda: {}[fresh("k")])), KeyError
    ),
    "spread_activation time negative": expect_error(
        lambda g, i: g.spread_activation([fresh(LONG)], fresh("p"), -1 - i), OverflowError
    ),
    "min_weight refused": expect_error(lambda g, i: g.detect_clusters("p", fresh("x")), TypeError),
    "get_cluster_for_node node refused": expect_error(
        lambda g, i: g.get_cluster_for_node(LONG.encode(), "p"), TypeError
    ),
    "re-entry during spread_activation": expect_error(
        lambda g, i: g.spread_activation(Names([fresh(LONG)], g.node_count), "p", i),
        RuntimeError,
    ),
    "re-entry exclusive during a query": expect_error(
        lambda g, i: g.get_cluster_density(
            Names([fresh(LONG)], lambda: g.add_association("a", "b", "p", 1.0)), "p"
        ),
        RuntimeError,
    ),
    "float conversion returns a non-float": expect_error(
        lambda g, i: g.add_association(LONG, LONG, "p", 0.5, 0, Floaty(fresh("no"))), TypeError
    ),
    "decay rate refused": expect_error(lambda g, i: g.decay_and_prune(fresh("x")), TypeError),
    "decay rate overflow": expect_error(lambda g, i: g.decay_and_prune(10**400 + i), OverflowError),
    "was_useful refused": expect_error(
        lambda g, i: g.record_feedback(fresh(LONG), LONG, i, 0), TypeError
    ),
    "feedback time negative": expect_error(
        lambda g, i: g.record_feedback(fresh(LONG), LONG, True, -1 - i), OverflowError
    ),
    "strengthen name refused": expect_error(
        lambda g, i: g.strengthen_edge(fresh(LONG), LONG.encode(), i), TypeError
    ),
    "promote missing argument": expect_error(
        lambda g, i: g.promote_and_strengthen(fresh(LONG)), TypeError
    ),
    "user exception": expect_error(
        lambda g, i: g.add_association(LONG, LONG, "p", FloatCallingBack(lambda: {}[fresh("k")])),
        KeyError,
    ),
}


def run(scenario, g, count):
    for i in range(count):
        scenario(g, i)


# Saves wait for the disk (a replacing save syncs its file): fewer calls keep
# the test quick, still enough for a leaked path or buffer to show.
FEWER_CALLS = {"save_to_json replacing": (500, 6000), "save_to_json in place": (1000, 8000)}


@pytest.fixture(scope="module", autouse=True)
def scratch_files():
    small_graph().save_to_json(SAVED)
    small_graph().save_to_json(LINKED)
    os.link(LINKED, LINKED + ".link")  # a second link: saves write it in place
    yield
    SCRATCH.cleanup()


def growth_over(scenario, g, count):
    """Allocated blocks and resident bytes gained over count calls."""
    gc.collect()
    blocks, rss = sys.getallocatedblocks(), resident_bytes()
    run(scenario, g, count)
    gc.collect()
    return sys.getallocatedblocks() - blocks, resident_bytes() - rss


@pytest.mark.parametrize("scenario", list(SCENARIOS), ids=list(SCENARIOS))
def test_no_growth(scenario):
    warm_up, measured = FEWER_CALLS.get(scenario, (WARM_UP, MEASURED))
    scenario = SCENARIOS[scenario]
    g = small_graph()
    run(scenario, g, warm_up)
    counts = g.node_count(), g.edge_count()
    block_growth, rss_growth = growth_over(scenario, g, measured)
    assert block_growth < BLOCK_SLACK, f"{block_growth} blocks more after {measured} calls"
    assert rss_growth < RSS_SLACK, f"{rss_growth} bytes more resident after {measured} calls"
    # The repeated calls hit existing entries only, so the graph did not grow either.
    assert (g.node_count(), g.edge_count()) == counts


ARGUMENT_CALLS = {
    "add_association": lambda g, args: g.add_association(*args),
    "add_association keywords": lambda g, args: g.add_association(
        **dict(zip(ADD_PARAMS, args, strict=True))
    ),
    "_upsert_edge": lambda g, args: g._upsert_edge(*args),
}


@pytest.mark.parametrize("call", list(ARGUMENT_CALLS.values()), ids=list(ARGUMENT_CALLS))
@pytest.mark.parametrize("fail_at", [None, 0, 3, 4, 6])
def test_arguments_are_not_kept(call, fail_at):
    g = LeanMemoryGraph()
    args = [fresh("concept-a"), fresh("concept-b"), fresh("project"), Floaty(0.5), 12345678901]
    args += [Floaty(0.25), True]
    refused = {0: b"bytes", 3: fresh("text"), 4: -(10**30), 6: 1}
    if fail_at is not None:
        args[fail_at] = refused[fail_at]
    counts = [sys.getrefcount(a) for a in args]
    for _ in range(1000):
        try:
            call(g, args)
        except (TypeError, OverflowError):
            assert fail_at is not None
    assert [sys.getrefcount(a) for a in args] == counts


def test_instances_give_back_their_type():
    before = sys.getrefcount(LeanMemoryGraph)
    graphs = [LeanMemoryGraph() for _ in range(1000)]
    assert sys.getrefcount(LeanMemoryGraph) >= before + 1000
    del graphs
    gc.collect()
    assert sys.getrefcount(LeanMemoryGraph) == before
