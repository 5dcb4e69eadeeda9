"""Damaged documents: whatever bytes a file holds, loading either gives a
graph or raises OSError, never crashes or half-builds, and what loads saves
back to a document that loads to the same graph.

Run under AddressSanitizer too (make test), this is where a reader that
trusts its input would show."""

import pytest
from cortexa import LeanMemoryGraph
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st


def sample_document() -> bytes:
    g = LeanMemoryGraph()
    g.add_association("alpha", "beta", "p", 0.25, 17, 0.75, True)
    g.add_association("beta", 'gamma \u00e9\t"q"', "Global", 0.5, 2**63)
    g._upsert_edge("delta", "alpha", "", 1e-7, 2**64 - 1, 0.0, False)
    g.record_feedback("alpha", "beta", True, 4000)
    return g.to_json_str().encode()


DOCUMENT = sample_document()

# One edit: overwrite a byte, delete a run, insert a byte, or cut the text.
edits = st.one_of(
    st.tuples(st.just("set"), st.integers(0, len(DOCUMENT) - 1), st.integers(0, 255)),
    st.tuples(st.just("delete"), st.integers(0, len(DOCUMENT) - 1), st.integers(1, 8)),
    st.tuples(st.just("insert"), st.integers(0, len(DOCUMENT)), st.integers(0, 255)),
    st.tuples(st.just("cut"), st.integers(0, len(DOCUMENT)), st.just(0)),
)


def damaged(document: bytes, changes) -> bytes:
    data = bytearray(document)
    for kind, at, value in changes:
        at = min(at, len(data))
        if kind == "set" and at < len(data):
            data[at] = value
        elif kind == "delete":
            del data[at : at + value]
        elif kind == "insert":
            data[at:at] = bytes([value])
        elif kind == "cut":
            del data[at:]
    return bytes(data)


@settings(
    max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
@given(changes=st.lists(edits, min_size=1, max_size=4))
def test_damaged_documents_load_or_refuse_cleanly(tmp_path, changes):
    path = tmp_path / "damaged.json"
    path.write_bytes(damaged(DOCUMENT, changes))
    try:
        g = LeanMemoryGraph.load_from_json(str(path))
    except OSError as error:
        assert type(error) is OSError
        assert len(error.args) == 1 and error.args[0]
        return
    # Whatever loaded is a whole graph: it round-trips exactly.
    text = g.to_json_str()
    again = tmp_path / "again.json"
    g.save_to_json(str(again))
    assert LeanMemoryGraph.load_from_json(str(again)).to_json_str() == text


@pytest.mark.parametrize("cut", range(0, len(DOCUMENT), 7))
def test_every_truncation_is_refused_as_a_syntax_fault(tmp_path, cut):
    path = tmp_path / "cut.json"
    path.write_bytes(DOCUMENT[:cut])
    with pytest.raises(OSError, match=r"^Failed to load graph: .* at line 1 column \d+$"):
        LeanMemoryGraph.load_from_json(str(path))
