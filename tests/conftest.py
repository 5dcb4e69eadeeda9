"""Fixtures shared by the cortexa tests (their helpers live in helpers.py)."""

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
