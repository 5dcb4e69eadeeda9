"""An allocation that fails during a call raises MemoryError, not a panic,
and leaves the graph exactly as it was: in the store, and while a result is
built after the store's work is done."""

import os
import subprocess
import sys
import sysconfig
import textwrap

import pytest

pytestmark = pytest.mark.skipif(
    bool(os.environ.get("CORTEXA_UNDER_SANITIZER")),
    reason="the sanitizer's shadow memory does not fit under an address-space limit",
)

# Runs in a child process: the address-space limit must not touch the test
# runner. A name far larger than the remaining address space makes the store's
# copy of it fail; Python already holds the text, so nothing else allocates.
SCRIPT = textwrap.dedent(
    """
    import resource, cortexa

    def used_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    g = cortexa.LeanMemoryGraph()
    g.add_association("a", "b", "p", 0.5)
    before = g.to_json_str()
    huge = "x" * (256 << 20)
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (used_bytes() + (64 << 20), hard))
    outcomes = []
    for call in CALLS:
        try:
            call(g, huge)
            outcomes.append("no error")
        except MemoryError:
            outcomes.append("MemoryError")
        except BaseException as error:
            outcomes.append(type(error).__name__)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    assert g.to_json_str() == before, "graph changed"
    g.add_association("c", "d", "p", 0.5)
    assert (g.node_count(), g.edge_count()) == (4, 4)
    print(",".join(outcomes))
    """
)

CALLS = """CALLS = [
    lambda g, huge: g.add_association(huge, "b", "p", 0.5),
    lambda g, huge: g.add_association("a", huge, "p", 0.5),
    lambda g, huge: g.add_association("a", "new", huge, 0.5),
    lambda g, huge: g._upsert_edge("a", huge, "p", 0.5, 0, 0.5, False),
    # Rows placed before the one that fails are taken back.
    lambda g, huge: g.add_associations(
        [("a", f"n{i}", "p", 0.5) for i in range(2000)] + [("a", huge, "p", 0.5)]
    ),
    # The store places rows eight at a time: here the failing row comes
    # fourth in its group, after three that created entries, and a row follows.
    lambda g, huge: g.add_associations(
        [(f"k{i % 3}", f"n{i}", "p", 0.5) for i in range(2003)]
        + [("a", huge, "p", 0.5), ("a", "m", "p", 0.5)]
    ),
]
"""


def test_failed_allocation_raises_memory_error_and_changes_nothing(address_space_limit):
    result = subprocess.run(
        [sys.executable, "-c", CALLS + SCRIPT], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == ",".join(["MemoryError"] * 6)


# A walk over a chain of 100,000 concepts that would strengthen every entry,
# under an address-space limit of 1 MiB beyond the current size. The first
# call, whose result stays alive, sizes the walk's working memory, so the
# limited call fails only while it builds its large result dict. Without the
# limit the same call must then change the graph: the failed call would have
# changed it had it gone through.
LARGE_RESULT = textwrap.dedent(
    """
    import resource, cortexa

    def used_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    g = cortexa.LeanMemoryGraph()
    names = [f"concept-{i}" for i in range(100_000)]
    for a, b in zip(names, names[1:]):
        g.add_association(a, b, "p", 0.9, 0, 1.0)
    first = g.spread_activation([names[0]], "p", 3601)
    assert len(first) == len(names)
    before = g.to_json_str()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (used_bytes() + (1 << 20), hard))
    try:
        g.spread_activation([names[0]], "p", 7202)
        outcome = "no error"
    except MemoryError:
        outcome = "MemoryError"
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    assert g.to_json_str() == before, "graph changed by the failed call"
    g.spread_activation([names[0]], "p", 7202)
    assert g.to_json_str() != before, "the call changes nothing even when it succeeds"
    print(outcome)
    """
)


@pytest.mark.skipif(
    bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
    reason="the free-threaded interpreter's allocator reserves memory ahead, "
    "so the limit cannot make building the result fail",
)
def test_spread_activation_out_of_memory_for_its_result_changes_nothing(address_space_limit):
    result = subprocess.run(
        [sys.executable, "-c", LARGE_RESULT], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "MemoryError"


# Fails the k-th allocation of the interpreter's allocators during one call,
# for every k until the call makes no more: each failed call must raise
# MemoryError and leave the graph's document as it was, and each call that
# gets through must return what an undisturbed call returns and leave the
# same graph. For every attempt, `make` builds a fresh graph and the call on
# it with its arguments, before the failures start, so that only the call's
# own allocations fail. The interpreter's are not under test, and 3.13's
# free-threaded build frees memory twice when a new list's item array cannot
# be allocated (the process then crashes or spins at exit): nothing between
# the hooks builds a list, not even `f(x, *rest)`.
EVERY_ALLOCATION = textwrap.dedent(
    """
    import _testcapi

    def attempt(k):
        g, call = make()
        before = g.to_json_str()
        if k is not None:
            _testcapi.set_nomemory(k, k + 1)
        try:
            result = call()
            failed = False
        except MemoryError:
            result, failed = None, True
        finally:
            _testcapi.remove_mem_hooks()
        return failed, result, before, g.to_json_str()

    # Whether making an int can meet a failing allocation at all: from 3.14
    # on, the interpreter makes ints where the allocation hooks do not reach.
    def ints_can_fail():
        digits = "600"
        _testcapi.set_nomemory(0, 1 << 30)
        try:
            int(digits)
            return False
        except MemoryError:
            return True
        finally:
            _testcapi.remove_mem_hooks()

    _, expected, before, after = attempt(None)
    assert after != before, "the undisturbed call changes nothing"
    failures = successes_in_a_row = k = 0
    while successes_in_a_row < 20:
        failed, result, before, after = attempt(k)
        if failed:
            assert after == before, f"graph changed by the call failing at allocation {k}"
            failures += 1
            successes_in_a_row = 0
        else:
            assert (result, after) == (expected, expected_after), f"allocation {k}"
            successes_in_a_row += 1
        k += 1
    print(failures, ints_can_fail())
    """
)

# Each case: a graph, and a call that changes it and allocates Python objects
# on the way (argument conversions, the result). The other methods that
# change the graph make no Python object once their arguments are read.
CASES = {
    # Rescues, strengthenings, a starting name repeated and one the store
    # does not hold, non-ASCII names (their UTF-8 is cached on conversion,
    # so one of them is made anew for every attempt).
    "spread_activation": """
def make():
    g = cortexa.LeanMemoryGraph()
    g.add_association("a", "b\u00e9", "p", 0.7)
    g.add_association("b\u00e9", "c", "p", 0.7)
    g.add_association("c", "d", "Global", 0.7)
    g._upsert_edge("a", "weak", "p", -0.12, 0, 1.0, False)
    for _ in range(8):
        g.decay_and_prune(0.0001)
    names = ["a", "a", "nowhere", "".join(["b", "\u00e9"])]
    return g, lambda: g.spread_activation(names, "p", 10_000)
""",
    # The tenth pass of rate 1.0 removes 600 entries: a count that needs an
    # int object of its own (up to 256 are cached).
    "decay_and_prune": """
def make():
    g = cortexa.LeanMemoryGraph()
    for i in range(300):
        g.add_association(f"a{i}", f"b{i}", "p", 0.0)
    for _ in range(9):
        assert g.decay_and_prune(1.0) == 0
    return g, lambda: g.decay_and_prune(1.0)
""",
    # 600 entries removed: a count that needs an int object of its own.
    "remove_project": """
def make():
    g = cortexa.LeanMemoryGraph()
    for i in range(300):
        g.add_association(f"a{i}", f"b{i}", "p", 0.5)
    g.add_association("a0", "kept", "q", 0.5)
    return g, lambda: g.remove_project("p")
""",
    # Non-ASCII names make their UTF-8 as they are converted: the rows are
    # made anew for every attempt, so none has it cached.
    "add_associations": """
def make():
    g = cortexa.LeanMemoryGraph()
    g.add_association("a\u00e9", "b", "p", 0.5)
    rows = [(f"a\u00e9{i % 7}", f"b\u00fc{i}", "p", 0.5, i) for i in range(40)]
    rows = [("a\u00e9", "b", "p", 0.1), *rows]
    return g, lambda: g.add_associations(rows)
""",
}


# Calls whose one Python object is the count they return.
COUNT_ONLY = {"decay_and_prune", "remove_project"}


@pytest.mark.parametrize("method", CASES)
def test_a_failed_allocation_at_any_point_of_a_call_changes_nothing(method):
    prelude = "import cortexa\n" + CASES[method]
    # The document after an undisturbed call, for the attempts to match.
    script = (
        prelude
        + textwrap.dedent(
            """
        g, call = make()
        call()
        expected_after = g.to_json_str()
        """
        )
        + EVERY_ALLOCATION
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=120
    )
    if "No module named '_testcapi'" in result.stderr:
        pytest.skip("this Python has no _testcapi")
    assert result.returncode == 0, result.stderr
    failures, ints_can_fail = result.stdout.split()
    if method in COUNT_ONLY and ints_can_fail == "False":
        # The count is the call's one Python object, and nothing of it can
        # fail here: every attempt went through and matched the undisturbed
        # call, which is all there is to check.
        return
    assert int(failures) > 0, "no allocation of the call failed"
