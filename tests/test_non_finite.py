"""Infinities and NaN in the float fields survive saving and loading.

JSON has no number for them: an infinity is written as 1e+39 or -1e+39
(beyond the float range, so reading narrows it back to the same infinity)
and NaN as null, which a float field reads as NaN. Null anywhere else is
refused as before.
"""

import json
import math

import pytest
from cortexa import LeanMemoryGraph

from helpers import BASE_EDGE_FIELDS

FLOAT_FIELDS = ["weight", "salience", "decay_resistance"]
# How each value is written, and what json.loads makes of that text.
NON_FINITE = [(math.inf, "1e+39", 1e39), (-math.inf, "-1e+39", -1e39), (math.nan, "null", None)]

BASE_EDGE = {
    "weight": 0.5,
    "latency_tier": 1,
    "decay_resistance": 1.5,
    "project_id": "p",
    "last_strengthened": 7,
}
# The positional form in declaration order, up to salience.
POSITIONAL = ["0.5", "1", "1.5", '"p"', "7", "0", "false", "0.5"]
POSITION = {"weight": 0, "decay_resistance": 2, "salience": 7}


def load_text(tmp_path, text: str) -> LeanMemoryGraph:
    path = tmp_path / "graph.json"
    path.write_text(text)
    return LeanMemoryGraph.load_from_json(str(path))


def refusal(tmp_path, text: str) -> str:
    with pytest.raises(OSError) as excinfo:
        load_text(tmp_path, text)
    assert type(excinfo.value) is OSError
    return excinfo.value.args[0]


def wrap(form: str, reader: str, edge: str) -> str:
    """A document holding the edge a -> b in the given form. The tree reader
    is forced by a repeated member (last-wins needs the whole object)."""
    if form == "versioned":
        text = '{"version":2,"graph":{"adj":{"a":{"b":' + edge + "}}}}"
        repeat = '{"graph":null,'
    else:
        text = '{"adj":{"a":{"b":' + edge + "}}}"
        repeat = '{"adj":null,'
    return repeat + text[1:] if reader == "tree" else text


def only_edge(g: LeanMemoryGraph) -> dict:
    [row] = json.loads(g.to_json_str())["graph"]["adj"].values()
    [fields] = row.values()
    return fields


PREFIX = {"versioned": "Failed to parse graph: ", "legacy": "Failed to parse legacy graph: "}
FORMS = pytest.mark.parametrize("form", ["versioned", "legacy"])
READERS = pytest.mark.parametrize("reader", ["streaming", "tree"])


def non_finite_document() -> tuple[str, dict]:
    """Every float field holding each non-finite value, in both directions
    of an association (the reverse holding the next value along), beside
    finite fields; returns the document and what each entry should read."""
    adj, expected = {}, {}
    for field in FLOAT_FIELDS:
        for i, (_, text, _) in enumerate(NON_FINITE):
            a, b = f"{field}-{i}-a", f"{field}-{i}-b"
            reverse_text = NON_FINITE[(i + 1) % len(NON_FINITE)][1]
            adj.setdefault(a, {})[b] = (field, text)
            adj.setdefault(b, {})[a] = (field, reverse_text)
            expected[(a, b)] = (field, i)
            expected[(b, a)] = (field, (i + 1) % len(NON_FINITE))
    rows = []
    for concept, row in adj.items():
        entries = []
        for neighbour, (field, text) in row.items():
            edge = json.dumps(BASE_EDGE | {field: "@"}).replace('"@"', text)
            entries.append(json.dumps(neighbour) + ":" + edge)
        rows.append(json.dumps(concept) + ":{" + ",".join(entries) + "}")
    return '{"adj":{' + ",".join(rows) + "}}", expected


class TestRoundTrip:
    def test_each_float_field_in_both_directions(self, tmp_path):
        document, expected = non_finite_document()
        first = load_text(tmp_path, document)
        saved = tmp_path / "saved.json"
        first.save_to_json(str(saved))
        second = LeanMemoryGraph.load_from_json(str(saved))
        again = tmp_path / "again.json"
        second.save_to_json(str(again))
        assert again.read_bytes() == saved.read_bytes()

        adj = json.loads(saved.read_text())["graph"]["adj"]
        weights = second.get_graph_data()
        for (a, b), (field, i) in expected.items():
            value, _, printed = NON_FINITE[i]
            fields = adj[a][b]
            assert fields[field] == printed, (a, b)
            for other in FLOAT_FIELDS:
                if other != field:
                    assert fields[other] == BASE_EDGE_FIELDS[other]
            weight = weights[a][b]
            if field != "weight":
                assert weight == 0.5
            elif math.isnan(value):
                assert math.isnan(weight)
            else:
                assert weight == value  # the same infinity, not a large number

    def test_written_as_the_reader_narrows_them(self, tmp_path):
        # The exact bytes: only the non-finite fields change form.
        g = load_text(tmp_path, '{"adj":{"a":{"b":[1e39,0,-1e40,"p",0,0,false,null]}}}')
        assert g.to_json_str() == (
            '{"graph":{"adj":{"a":{"b":{"created_at":0,"decay_resistance":-1e+39,'
            '"is_landmark":false,"last_strengthened":0,"latency_tier":0,"project_id":"p",'
            '"retrieval_count":0,"salience":null,"useful_count":0,"weight":1e+39}}}},'
            '"version":2}'
        )

    @pytest.mark.parametrize(
        "build",
        [
            lambda g: g.add_association("a", "b", "p", 0.5, 1000, math.inf),
            lambda g: g.add_association("a", "b", "p", 0.5, 1000, -math.inf),
            lambda g: g.add_association("a", "b", "p", 0.5, 1000, math.nan),
            lambda g: g._upsert_edge("a", "b", "p", 1e300, 1000, 1e300, False),
            lambda g: g._upsert_edge("a", "b", "p", math.nan, 1000, math.nan, True),
        ],
    )
    def test_graphs_built_through_the_methods(self, tmp_path, build):
        g = LeanMemoryGraph()
        build(g)
        g.spread_activation(["a"], "p", 10**6)
        g.decay_and_prune(0.05)
        text = g.to_json_str()
        assert "null" in text or "1e+39" in text
        path = tmp_path / "g.json"
        g.save_to_json(str(path))
        assert LeanMemoryGraph.load_from_json(str(path)).to_json_str() == text


class TestNullOnReading:
    @FORMS
    @READERS
    @pytest.mark.parametrize("field", FLOAT_FIELDS)
    def test_null_in_a_float_member_reads_as_nan(self, tmp_path, form, reader, field):
        edge = json.dumps(BASE_EDGE | {field: None})
        g = load_text(tmp_path, wrap(form, reader, edge))
        assert only_edge(g)[field] is None  # written again as null: NaN
        if field == "weight":
            assert math.isnan(g.get_graph_data()["a"]["b"])

    @FORMS
    @READERS
    @pytest.mark.parametrize("field", FLOAT_FIELDS)
    def test_null_in_a_float_position_reads_as_nan(self, tmp_path, form, reader, field):
        values = list(POSITIONAL)
        values[POSITION[field]] = "null"
        g = load_text(tmp_path, wrap(form, reader, "[" + ",".join(values) + "]"))
        fields = only_edge(g)
        assert fields.pop(field) is None
        assert fields == {k: v for k, v in BASE_EDGE_FIELDS.items() if k != field}

    @FORMS
    @READERS
    @pytest.mark.parametrize(
        ("field", "expected"),
        [
            ("latency_tier", "u8"),
            ("project_id", "a string"),
            ("last_strengthened", "u64"),
            ("created_at", "u64"),
            ("is_landmark", "a boolean"),
            ("retrieval_count", "u32"),
            ("useful_count", "u32"),
        ],
    )
    def test_null_elsewhere_is_refused(self, tmp_path, form, reader, field, expected):
        edge = json.dumps(BASE_EDGE | {field: None})
        message = refusal(tmp_path, wrap(form, reader, edge))
        assert message == PREFIX[form] + "invalid type: null, expected " + expected

    @pytest.mark.parametrize(
        ("position", "expected"), [(1, "u8"), (3, "a string"), (4, "u64"), (6, "a boolean")]
    )
    def test_null_in_another_position_is_refused(self, tmp_path, position, expected):
        values = list(POSITIONAL)
        values[position] = "null"
        message = refusal(tmp_path, wrap("legacy", "streaming", "[" + ",".join(values) + "]"))
        assert message == "Failed to parse legacy graph: invalid type: null, expected " + expected

    @pytest.mark.parametrize(
        ("document", "message"),
        [
            ('{"adj":{"a":{"b":null}}}', "invalid type: null, expected struct MemoryEdge"),
            ('{"adj":{"a":null}}', "invalid type: null, expected a map"),
            ('{"adj":null}', "invalid type: null, expected a map"),
        ],
    )
    def test_null_in_place_of_a_container_is_refused(self, tmp_path, document, message):
        assert refusal(tmp_path, document) == "Failed to parse legacy graph: " + message
