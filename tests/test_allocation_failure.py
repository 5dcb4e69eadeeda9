"""An allocation that fails inside the store raises MemoryError, not a panic,
and leaves the graph exactly as it was."""

import os
import subprocess
import sys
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
]
"""


def test_failed_allocation_raises_memory_error_and_changes_nothing():
    result = subprocess.run(
        [sys.executable, "-c", CALLS + SCRIPT], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == ",".join(["MemoryError"] * 4)
