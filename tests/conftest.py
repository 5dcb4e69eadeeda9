"""Fixtures shared by the cortexa tests (their helpers live in helpers.py)."""

import subprocess
import sys

import pytest
from cortexa import LeanMemoryGraph


@pytest.fixture
def graph() -> LeanMemoryGraph:
    return LeanMemoryGraph()


@pytest.fixture
def populated() -> LeanMemoryGraph:
    """A small graph with both kinds of entries: a pair, a self-association, a lone direction."""
    g = LeanMemoryGraph()
    g.add_association("a", "b", "p", 0.5, 10, 0.25, True)
    g.add_association("c", "c", "Global", 0.1)
    g._upsert_edge("d", "a", "q", 0.3, 20, 0.75, False)
    return g


# A child that lowers its address-space limit to 64 MiB above what it uses and
# then maps 256 MiB, as the module's own allocations would (an allocator that
# reserved address space ahead could serve a Python object without asking).
# An emulator that runs the interpreter (qemu-user) keeps the limit for itself
# and never applies it to the program it runs.
_LIMIT_PROBE = """
import mmap, resource
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (64 << 20), resource.RLIM_INFINITY))
try:
    mmap.mmap(-1, 256 << 20)
except OSError:
    print("held")
"""


@pytest.fixture(scope="session")
def address_space_limit() -> None:
    """Skips a test whose failures come from an address-space limit where no such limit holds."""
    probe = subprocess.run(
        [sys.executable, "-c", _LIMIT_PROBE], capture_output=True, text=True, timeout=120
    )
    if probe.stdout.strip() != "held":
        pytest.skip("this system does not enforce an address-space limit (an emulator?)")
