"""The JSONTestSuite parsing corpus run through load_from_json.

Every n_ file is a text that must be refused as JSON ("Failed to load graph:"
and a position); every y_ file is valid JSON and must parse, though almost
none is a graph, so most are then refused as graphs, never as text; i_ files
are for the implementation to decide and must merely not crash.

The corpus is a copy of the JSONTestSuite files in tests/data/jsontestsuite;
the suite fails, rather than skips, when any of them is missing.
"""

import pathlib
import re

import pytest
from cortexa import LeanMemoryGraph

CORPUS = pathlib.Path(__file__).resolve().parent / "data" / "jsontestsuite" / "test_parsing"
FILES = sorted(CORPUS.glob("*.json"))
EXPECTED_FILES = 318

SYNTAX_FAULT = re.compile(r"^Failed to load graph: .+ at line \d+ column \d+$", re.DOTALL)
GRAPH_FAULT = re.compile(
    r"^(Failed to parse graph: |Failed to parse legacy graph: |Graph v\d+ is newer)"
)


def files(prefix: str) -> list[pathlib.Path]:
    return [path for path in FILES if path.name.startswith(prefix)]


def outcome(path: pathlib.Path):
    """The loaded graph, or the OSError raised."""
    try:
        return LeanMemoryGraph.load_from_json(str(path))
    except OSError as error:
        assert type(error) is OSError and len(error.args) == 1
        return error


def test_the_corpus_is_all_there():
    assert len(FILES) == EXPECTED_FILES, f"expected {EXPECTED_FILES} files in {CORPUS}"
    assert {path.name[:2] for path in FILES} == {"y_", "n_", "i_"}


@pytest.mark.parametrize("path", files("n_"), ids=lambda p: p.name)
def test_invalid_json_is_refused_as_text(path):
    result = outcome(path)
    assert isinstance(result, OSError), "accepted"
    assert SYNTAX_FAULT.match(str(result)), str(result)


@pytest.mark.parametrize("path", files("y_"), ids=lambda p: p.name)
def test_valid_json_parses(path):
    result = outcome(path)
    if isinstance(result, OSError):
        assert GRAPH_FAULT.match(str(result)), str(result)


@pytest.mark.parametrize("path", files("i_"), ids=lambda p: p.name)
def test_implementation_defined_texts_do_not_crash(path):
    result = outcome(path)
    if isinstance(result, OSError):
        assert SYNTAX_FAULT.match(str(result)) or GRAPH_FAULT.match(str(result)), str(result)
