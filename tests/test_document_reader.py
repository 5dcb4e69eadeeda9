"""Reading graph documents: what loads, what is refused, and the exact words.

Documents are written to files and read with load_from_json. A loaded graph is
compared through its own document (to_json_str), which prints every field.
"""

import json
import math
import random
import struct

import numpy
import pytest
from cortexa import LeanMemoryGraph

from helpers import BASE_EDGE_FIELDS, EMPTY_DOCUMENT, f32

REQUIRED = (
    '"weight":0.5,"latency_tier":1,"decay_resistance":1.5,"project_id":"p","last_strengthened":7'
)
EDGE = "{" + REQUIRED + "}"
CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string"


@pytest.fixture
def load(tmp_path):
    """Writes a document (str or bytes) to a file and loads it."""

    def load(document):
        path = tmp_path / "graph.json"
        path.write_bytes(document.encode() if isinstance(document, str) else document)
        return LeanMemoryGraph.load_from_json(str(path))

    return load


@pytest.fixture
def refused(load):
    """The message of the OSError that loading a document raises."""

    def refused(document):
        with pytest.raises(OSError) as excinfo:
            load(document)
        error = excinfo.value
        assert type(error) is OSError
        assert len(error.args) == 1 and error.errno is None and error.filename is None
        return error.args[0]

    return refused


def adjacency(g: LeanMemoryGraph) -> dict:
    return json.loads(g.to_json_str())["graph"]["adj"]


def only_edge(g: LeanMemoryGraph) -> dict:
    [row] = adjacency(g).values()
    [fields] = row.values()
    return fields


def legacy(edge: str) -> str:
    """An unversioned document holding one edge a -> b."""
    return '{"adj":{"a":{"b":' + edge + "}}}"


def versioned(edge: str) -> str:
    return '{"version":2,"graph":{"adj":{"a":{"b":' + edge + "}}}}"


class TestSyntaxFaults:
    @pytest.mark.parametrize(
        ("document", "message"),
        [
            ("", "EOF while parsing a value at line 1 column 0"),
            ("   \n  ", "EOF while parsing a value at line 2 column 2"),
            ("\ufeff{}", "expected value at line 1 column 1"),
            ("{} x", "trailing characters at line 1 column 4"),
            ('{"adj":{}}\n\n{}', "trailing characters at line 3 column 1"),
            ("{", "EOF while parsing an object at line 1 column 1"),
            ('{"adj"', "EOF while parsing an object at line 1 column 6"),
            ('{"adj":', "EOF while parsing a value at line 1 column 7"),
            ("[1,2", "EOF while parsing a list at line 1 column 4"),
            ('{"adj":{"a', "EOF while parsing a string at line 1 column 10"),
            ("[tru", "EOF while parsing a value at line 1 column 4"),
            ("[trux]", "expected ident at line 1 column 5"),
            ('{"adj" {}}', "expected `:` at line 1 column 8"),
            ('{"adj":{} "x":1}', "expected `,` or `}` at line 1 column 11"),
            ("[1 2]", "expected `,` or `]` at line 1 column 4"),
            ('{"adj":{},}', "trailing comma at line 1 column 11"),
            ("[1,]", "trailing comma at line 1 column 4"),
            ("{adj:{}}", "key must be a string at line 1 column 2"),
            ('{\n  "adj": x}', "expected value at line 2 column 10"),
            ("[01]", "invalid number at line 1 column 3"),
            ("[1.]", "invalid number at line 1 column 4"),
            ("[-]", "invalid number at line 1 column 3"),
            ("[1e400]", "number out of range at line 1 column 6"),
            ("[-1.5e309]", "number out of range at line 1 column 9"),
            ('["\\x"]', "invalid escape at line 1 column 4"),
            ('["\\u12G4"]', "invalid escape at line 1 column 7"),
            ('["\\ud800"]', "lone leading surrogate in hex escape at line 1 column 9"),
            ('["\\ud800\\u0041"]', "lone leading surrogate in hex escape at line 1 column 14"),
            ('["\\udc00"]', "lone trailing surrogate in hex escape at line 1 column 8"),
            ('["a\tb"]', CONTROL_CHARACTER + " at line 1 column 4"),
            (b'["\xff"]', "invalid unicode code point at line 1 column 3"),
            (b'["\xc3("]', "invalid unicode code point at line 1 column 4"),
            (b'["\xed\xa0\x80"]', "invalid unicode code point at line 1 column 4"),
            ("[" * 128 + "]" * 128, "recursion limit exceeded at line 1 column 128"),
            ('{"adj":' * 200, "recursion limit exceeded at line 1 column 890"),
        ],
    )
    def test_message(self, refused, document, message):
        assert refused(document) == "Failed to load graph: " + message

    def test_nesting_up_to_the_limit_parses(self, refused):
        # 127 levels are read (and then refused as a graph), 128 are not.
        assert refused("[" * 127 + "]" * 127).startswith("Failed to parse legacy graph: ")

    def test_column_counts_bytes(self, refused):
        # "é" is two bytes, so the x after it is the fifth byte of the line.
        assert refused('["é"x]') == "Failed to load graph: expected `,` or `]` at line 1 column 6"

    def test_syntax_fault_wins_over_later_faults_of_the_graph(self, refused):
        # Faulty as a graph early on, but the text itself breaks later.
        assert refused('{"adj":{"a":5}, "x": [1,}') == (
            "Failed to load graph: expected value at line 1 column 25"
        )

    def test_number_out_of_range_in_an_ignored_member(self, refused):
        assert refused('{"adj":{},"note":1e999}') == (
            "Failed to load graph: number out of range at line 1 column 22"
        )

    @pytest.mark.parametrize("number", ["1e-400", "-1e-400", "0.0e99999"])
    def test_numbers_below_the_double_range_read_as_zero(self, load, number):
        g = load(legacy("[" + number + ',0,1.0,"p",0]'))
        assert only_edge(g)["weight"] == 0.0


class TestVersion:
    @pytest.mark.parametrize("version", ["0", "1", "2", "4294967296", "4294967298", "-0"])
    def test_versions_read_as_this_engine_reads_them(self, load, version):
        g = load('{"version":' + version + ',"graph":{"adj":{"a":{}}}}')
        assert g.node_count() == 1

    @pytest.mark.parametrize(
        ("version", "shown"),
        [
            ("3", "3"),
            ("4294967295", "4294967295"),
            ("4294967299", "3"),  # only the low 32 bits count
            ("18446744073709551615", "4294967295"),
        ],
    )
    def test_newer_versions_refused(self, refused, version, shown):
        document = '{"graph":{"adj":{}},"version":' + version + "}"
        assert refused(document) == f"Graph v{shown} is newer than engine v2. Please update."

    @pytest.mark.parametrize(
        "version",
        ["-1", "2.0", "2e0", '"2"', "null", "true", "[2]", '{"v":2}', "18446744073709551616"],
    )
    def test_anything_but_a_non_negative_integer_means_unversioned(self, load, refused, version):
        # The whole document is then the graph: its "adj" counts, "graph" is ignored.
        g = load('{"version":' + version + ',"adj":{"x":{}},"graph":{"adj":{"y":{}}}}')
        assert list(adjacency(g)) == ["x"]
        assert refused('{"version":' + version + ',"graph":{"adj":{}}}') == (
            "Failed to parse legacy graph: missing field `adj`"
        )

    def test_last_version_wins(self, load, refused):
        assert load('{"version":3,"version":2,"graph":{"adj":{}}}').to_json_str() == EMPTY_DOCUMENT
        assert refused('{"version":2,"version":3,"graph":{"adj":{}}}').startswith("Graph v3 ")
        # A later non-integer makes the document unversioned.
        assert load('{"version":2,"version":"x","adj":{}}').node_count() == 0

    def test_version_test_comes_before_the_graph(self, refused):
        assert (
            refused('{"graph":5,"version":7}') == "Graph v7 is newer than engine v2. Please update."
        )

    def test_version_member_may_come_anywhere(self, load):
        g = load('{"version":1,"graph":{"adj":{"a":{"b":' + EDGE + "}}}}")
        assert g.edge_count() == 1


class TestGraphObject:
    LEGACY = "Failed to parse legacy graph: "
    GRAPH = "Failed to parse graph: "
    GRAPH_TYPE = "expected struct LeanMemoryGraph"

    @pytest.mark.parametrize(
        ("document", "message"),
        [
            ("{}", LEGACY + "missing field `adj`"),
            ('{"Adj":{}}', LEGACY + "missing field `adj`"),
            ('{"version":2}', GRAPH + "invalid type: null, " + GRAPH_TYPE),
            ('{"version":2,"graph":{}}', GRAPH + "missing field `adj`"),
            ('{"version":2,"graph":5}', GRAPH + "invalid type: integer `5`, " + GRAPH_TYPE),
            ('{"version":2,"graph":"g"}', GRAPH + 'invalid type: string "g", ' + GRAPH_TYPE),
            (
                '{"version":2,"graph":[]}',
                GRAPH + "invalid length 0, " + GRAPH_TYPE + " with 1 element",
            ),
            (
                '{"version":2,"graph":[{},{}]}',
                GRAPH + "invalid length 2, expected fewer elements in array",
            ),
            ('{"version":2,"graph":[[],{}]}', GRAPH + "invalid type: sequence, expected a map"),
            ("null", LEGACY + "invalid type: null, " + GRAPH_TYPE),
            ("true", LEGACY + "invalid type: boolean `true`, " + GRAPH_TYPE),
            ("-1", LEGACY + "invalid type: integer `-1`, " + GRAPH_TYPE),
            ("1.5", LEGACY + "invalid type: floating point `1.5`, " + GRAPH_TYPE),
            ("[]", LEGACY + "invalid length 0, " + GRAPH_TYPE + " with 1 element"),
            ('{"adj":[]}', LEGACY + "invalid type: sequence, expected a map"),
            ('{"adj":{"a":[]}}', LEGACY + "invalid type: sequence, expected a map"),
            ('{"adj":{"a":null}}', LEGACY + "invalid type: null, expected a map"),
            (
                '{"adj":{"a":{"b":5}}}',
                LEGACY + "invalid type: integer `5`, expected struct MemoryEdge",
            ),
            (
                '{"adj":{"a":{"b":"e"}}}',
                LEGACY + 'invalid type: string "e", expected struct MemoryEdge',
            ),
        ],
    )
    def test_refused(self, refused, document, message):
        assert refused(document) == message

    @pytest.mark.parametrize(
        "document",
        [
            '{"graph":{"adj":{"a":{}}},"version":2}',
            '{"version":2,"graph":{"extra":[1,{"x":null}],"adj":{"a":{}}},"note":"x"}',
            '{"version":2,"graph":[{"a":{}}]}',
            '{"adj":{"a":{}}}',
            '[{"a":{}}]',
            ' \t\r\n{ "adj" : { "a" : { } } } \n',
            '{"graph":{"adj":{"z":{}}},"graph":{"adj":{"a":{}}},"version":2}',
            '{"graph":null,"graph":{"adj":{"a":{}}},"version":2}',
            '{"adj":{"z":{}},"adj":{"a":{}}}',
            '{"version":2,"graph":{"adj":{"z":{}},"adj":{"a":{}}}}',
        ],
    )
    def test_accepted_forms(self, load, document):
        g = load(document)
        assert (g.node_count(), g.edge_count()) == (1, 0)
        assert adjacency(g) == {"a": {}}

    def test_empty_document_reads_as_empty_graph(self, load):
        g = load(EMPTY_DOCUMENT)
        assert (g.node_count(), g.edge_count()) == (0, 0)
        assert g.to_json_str() == EMPTY_DOCUMENT

    def test_concept_without_neighbours_is_a_node(self, load):
        g = load('{"adj":{"a":{},"b":{"a":' + EDGE + "}}}")
        assert (g.node_count(), g.edge_count()) == (2, 1)
        assert adjacency(g)["a"] == {}
        assert g.get_graph_data() == {"a": {}, "b": {"a": 0.5}}

    def test_no_symmetry_or_range_is_enforced(self, load):
        edge = EDGE.replace('"weight":0.5', '"weight":-7').replace(
            '"latency_tier":1', '"latency_tier":200'
        )
        g = load('{"adj":{"a":{"b":' + edge + "}}}")
        assert (g.node_count(), g.edge_count()) == (1, 1)
        assert only_edge(g)["weight"] == -7.0
        assert only_edge(g)["latency_tier"] == 200

    def test_names_are_taken_as_written(self, load):
        names = ["", "A", "a", "a ", "é", "e\u0301", '\t\n"\\', "\u0001", "😀", "/"]
        document = json.dumps({"adj": {n: {m: json.loads(EDGE) for m in names} for n in names}})
        g = load(document)
        assert (g.node_count(), g.edge_count()) == (len(names), len(names) ** 2)
        assert sorted(adjacency(g)) == sorted(names)
        assert sorted(adjacency(g)["é"]) == sorted(names)

    def test_escaped_and_raw_names_are_the_same_name(self, load):
        g = load('{"adj":{"\\u00e9":{},"\\ud83d\\ude00":{"é":' + EDGE + "}}}")
        assert set(adjacency(g)) == {"é", "😀"}
        assert adjacency(g)["😀"]["é"]["weight"] == 0.5


class TestRepeatedNames:
    def test_last_concept_wins(self, load):
        g = load('{"adj":{"a":{"x":' + EDGE + '},"b":{},"a":{"y":' + EDGE + "}}}")
        assert adjacency(g) == {"a": {"y": only_edge(load(legacy(EDGE)))}, "b": {}}
        assert (g.node_count(), g.edge_count()) == (2, 1)

    def test_last_neighbour_wins(self, load):
        later = EDGE.replace('"weight":0.5', '"weight":0.25')
        g = load('{"adj":{"a":{"b":' + EDGE + ',"c":' + EDGE + ',"b":' + later + "}}}")
        assert adjacency(g)["a"]["b"]["weight"] == 0.25
        assert g.edge_count() == 2

    def test_last_member_wins(self, load):
        g = load(legacy('{"weight":0.1,' + REQUIRED + ',"salience":null,"salience":0.75}'))
        assert only_edge(g)["weight"] == 0.5
        assert only_edge(g)["salience"] == 0.75

    @pytest.mark.parametrize(
        "document",
        [
            legacy('{"weight":"x",' + REQUIRED + "}"),  # faulty, then replaced
            '{"adj":{"a":5,"a":{"b":' + EDGE + "}}}",
            '{"adj":{"a":{"b":null,"b":' + EDGE + "}}}",
        ],
    )
    def test_a_replaced_fault_does_not_count(self, load, document):
        assert load(document).edge_count() == 1

    def test_a_later_fault_replaces_a_good_value(self, refused):
        assert refused(legacy("{" + REQUIRED + ',"weight":"x"}')) == (
            'Failed to parse legacy graph: invalid type: string "x", expected f32'
        )


class TestEdgeObject:
    def test_defaults_of_absent_members(self, load):
        assert only_edge(load(legacy(EDGE))) == BASE_EDGE_FIELDS

    def test_every_member_read(self, load):
        fields = {
            "created_at": 2**64 - 1,
            "decay_resistance": 2.5,
            "is_landmark": True,
            "last_strengthened": 123456789012,
            "latency_tier": 255,
            "project_id": "Global",
            "retrieval_count": 2**32 - 1,
            "salience": 0.25,
            "useful_count": 3,
            "weight": 0.75,
        }
        shuffled = dict(sorted(fields.items(), key=lambda item: item[0][::-1]))
        shuffled["unknown"] = {"nested": [1, 2, {"x": None}]}
        assert only_edge(load(legacy(json.dumps(shuffled)))) == fields

    @pytest.mark.parametrize(
        ("missing", "first_reported"),
        [
            (["weight"], "weight"),
            (
                ["weight", "latency_tier", "decay_resistance", "project_id", "last_strengthened"],
                "weight",
            ),
            (["project_id", "latency_tier"], "latency_tier"),
            (["last_strengthened", "decay_resistance"], "decay_resistance"),
            (["last_strengthened", "project_id"], "project_id"),
            (["last_strengthened"], "last_strengthened"),
        ],
    )
    def test_first_missing_member_in_declaration_order(self, refused, missing, first_reported):
        fields = {k: v for k, v in json.loads(EDGE).items() if k not in missing}
        assert refused(versioned(json.dumps(fields))) == (
            f"Failed to parse graph: missing field `{first_reported}`"
        )

    def test_faulty_value_reported_before_a_missing_member(self, refused):
        assert refused(legacy('{"useful_count":-1}')) == (
            "Failed to parse legacy graph: invalid value: integer `-1`, expected u32"
        )

    def test_first_faulty_member_by_name(self, refused):
        # Written weight first, but created_at sorts first.
        edge = '{"weight":"w","created_at":1.5,' + REQUIRED[len('"weight":0.5,') :] + "}"
        assert refused(legacy(edge)) == (
            "Failed to parse legacy graph: invalid type: floating point `1.5`, expected u64"
        )

    def test_first_faulty_entry_by_name(self, refused):
        def bad(value):
            return '{"weight":' + value + REQUIRED[len('"weight":0.5') :] + "}"

        document = (
            '{"adj":{"b":{"a":'
            + bad('"from b"')
            + '},"a":{"z":'
            + bad('"a to z"')
            + ',"y":'
            + bad('"a to y"')
            + ',"ab":'
            + bad('"a to ab"')
            + "}}}"
        )
        assert refused(document) == (
            'Failed to parse legacy graph: invalid type: string "a to ab", expected f32'
        )

    def test_faulty_concept_named_first_by_byte_order(self, refused):
        # "B" < "a" < "é" as bytes.
        document = '{"adj":{"é":null,"a":[],"B":5}}'
        assert (
            refused(document)
            == "Failed to parse legacy graph: invalid type: integer `5`, expected a map"
        )


class TestPositionalEdges:
    def test_five_values_take_defaults(self, load):
        assert only_edge(load(legacy('[0.5,0,1.0,"p",10]'))) == {
            "created_at": 0,
            "decay_resistance": 1.0,
            "is_landmark": False,
            "last_strengthened": 10,
            "latency_tier": 0,
            "project_id": "p",
            "retrieval_count": 0,
            "salience": 0.5,
            "useful_count": 0,
            "weight": 0.5,
        }

    def test_ten_values(self, load):
        g = load(legacy('[0.25,3,2.0,"q",11,12,true,0.75,13,14]'))
        assert only_edge(g) == {
            "created_at": 12,
            "decay_resistance": 2.0,
            "is_landmark": True,
            "last_strengthened": 11,
            "latency_tier": 3,
            "project_id": "q",
            "retrieval_count": 13,
            "salience": 0.75,
            "useful_count": 14,
            "weight": 0.25,
        }

    def test_object_and_positional_edges_mix(self, load):
        g = load('{"adj":{"a":{"b":[0.5,0,1.0,"p",10,5],"c":' + EDGE + "}}}")
        assert adjacency(g)["a"]["b"]["created_at"] == 5
        assert g.edge_count() == 2

    @pytest.mark.parametrize(
        ("edge", "message"),
        [
            ("[]", "invalid length 0, expected struct MemoryEdge with 10 elements"),
            ('[0.5,0,1.0,"p"]', "invalid length 4, expected struct MemoryEdge with 10 elements"),
            (
                '[0.5,0,1.0,"p",1,2,true,0.5,1,1,"x"]',
                "invalid length 11, expected fewer elements in array",
            ),
            # Values are read before the length is judged.
            ('[0.5,"0"]', 'invalid type: string "0", expected u8'),
            ('[0.5,0,1.0,"p",1,2,true,0.5,1,-1,5]', "invalid value: integer `-1`, expected u32"),
            ('[0.5,0,1.0,"p",1,2,1,0.5]', "invalid type: integer `1`, expected a boolean"),
            ("[0.5,0,1.0,{},1]", "invalid type: map, expected a string"),
        ],
    )
    def test_refused(self, refused, edge, message):
        assert refused(legacy(edge)) == "Failed to parse legacy graph: " + message


class TestFieldValues:
    @pytest.mark.parametrize(
        ("text", "expected"),
        [
            ("1", 1.0),
            ("-3", -3.0),
            ("0.1", f32(0.1)),
            ("1e39", math.inf),
            ("-1e39", -math.inf),
            ("1e-50", 0.0),
            ("-0.0", -0.0),
            ("3.4028235677973366e38", math.inf),  # just past halfway to the next power
            ("3.4028235e38", f32(3.4028235e38)),
            ("16777217", 16777216.0),  # ties to even
            ("16777219", 16777220.0),
            ("18446744073709551615", 18446744073709551616.0),
            ("9223372036854775807", 9223372036854775808.0),
            ("-9223372036854775808", -9223372036854775808.0),
            ("1e-45", f32(1e-45)),  # a subnormal float
        ],
    )
    def test_float_fields_take_any_number(self, load, text, expected):
        edge = (
            "{" + REQUIRED.replace('"weight":0.5', '"weight":' + text) + ',"salience":' + text + "}"
        )
        fields = json.loads(load(legacy(edge)).to_json_str())
        [row] = fields["graph"]["adj"].values()
        [values] = row.values()
        for name in ("weight", "salience"):
            got = values[name]
            if math.isinf(expected):
                assert got == math.copysign(1e39, expected)  # how an infinity is written
            else:
                assert got == expected and math.copysign(1, got) == math.copysign(1, expected)

    @pytest.mark.parametrize(
        ("member", "value", "message"),
        [
            ("weight", '"0.5"', 'invalid type: string "0.5", expected f32'),
            ("weight", "true", "invalid type: boolean `true`, expected f32"),
            ("weight", "[0.5]", "invalid type: sequence, expected f32"),
            ("decay_resistance", "{}", "invalid type: map, expected f32"),
            ("latency_tier", "256", "invalid value: integer `256`, expected u8"),
            ("latency_tier", "-1", "invalid value: integer `-1`, expected u8"),
            ("latency_tier", "1.0", "invalid type: floating point `1.0`, expected u8"),
            (
                "latency_tier",
                "18446744073709551615",
                "invalid value: integer `18446744073709551615`, expected u8",
            ),
            ("retrieval_count", "4294967296", "invalid value: integer `4294967296`, expected u32"),
            (
                "useful_count",
                "-9223372036854775808",
                "invalid value: integer `-9223372036854775808`, expected u32",
            ),
            ("last_strengthened", "5.0", "invalid type: floating point `5.0`, expected u64"),
            ("created_at", "1e3", "invalid type: floating point `1000.0`, expected u64"),
            (
                "created_at",
                "1700000000.5",
                "invalid type: floating point `1700000000.5`, expected u64",
            ),
            ("created_at", "1.7e9", "invalid type: floating point `1700000000.0`, expected u64"),
            (
                "created_at",
                "18446744073709551616",
                "invalid type: floating point `1.8446744073709552e+19`, expected u64",
            ),
            ("created_at", "-1", "invalid value: integer `-1`, expected u64"),
            ("created_at", "1e-7", "invalid type: floating point `1e-7`, expected u64"),
            ("project_id", "1", "invalid type: integer `1`, expected a string"),
            ("project_id", "null", "invalid type: null, expected a string"),
            ("is_landmark", "1", "invalid type: integer `1`, expected a boolean"),
            ("is_landmark", '"true"', 'invalid type: string "true", expected a boolean'),
            ("is_landmark", "null", "invalid type: null, expected a boolean"),
        ],
    )
    def test_refused_values(self, refused, member, value, message):
        edge = "{" + REQUIRED + ',"' + member + '":' + value + "}"
        assert refused(versioned(edge)) == "Failed to parse graph: " + message

    @pytest.mark.parametrize(
        ("member", "value"),
        [
            ("latency_tier", 255),
            ("latency_tier", 0),
            ("retrieval_count", 4294967295),
            ("useful_count", 4294967295),
            ("last_strengthened", 18446744073709551615),
            ("created_at", 9223372036854775808),
            ("is_landmark", False),
            ("project_id", ""),
        ],
    )
    def test_accepted_bounds(self, load, member, value):
        edge = json.loads(EDGE) | {member: value}
        assert only_edge(load(legacy(json.dumps(edge))))[member] == value

    @pytest.mark.parametrize(
        ("value", "shown"),
        [
            ('"tab\\there"', '"tab\\there"'),
            ('"q\\"b\\\\"', '"q\\"b\\\\"'),
            ('"\\u001b\\u0000\\u007f"', '"\\u{1b}\\0\\u{7f}"'),
            ('"é😀"', '"é😀"'),
            ("-0.0", None),
            ("123456789.125", None),
            ("1e300", None),
        ],
    )
    def test_found_values_are_named(self, refused, value, shown):
        message = refused(legacy("{" + REQUIRED + ',"is_landmark":' + value + "}"))
        if shown is None:
            number = float(value)
            assert message.startswith(
                "Failed to parse legacy graph: invalid type: floating point `"
            )
            printed = message.split("`")[1]
            assert float(printed) == number and printed.startswith("-") == value.startswith("-")
        else:
            assert message == (
                f"Failed to parse legacy graph: invalid type: string {shown}, expected a boolean"
            )


class TestNumbersAreExact:
    """Every number is read from its own text: a float field holds the float
    nearest to the double nearest to the decimal text."""

    @staticmethod
    def random_doubles(rng, count):
        values = []
        for _ in range(count):
            kind = rng.random()
            if kind < 0.4:
                values.append(rng.random())
            elif kind < 0.7:
                values.append(rng.uniform(-1e6, 1e6))
            else:
                bits = rng.getrandbits(64)
                value = struct.unpack("<d", struct.pack("<Q", bits))[0]
                if math.isfinite(value):
                    values.append(value)
        return values

    @staticmethod
    def texts(value, rng):
        """Several spellings of (about) one value: shortest, 17 and 25 digits, e-notation."""
        return [repr(value), f"{value:.17g}", f"{value:.25e}", f"{value:.9E}", f"{value:.3g}"]

    def test_random_weights(self, load):
        rng = random.Random(20240601)
        texts = [t for v in self.random_doubles(rng, 600) for t in self.texts(v, rng)]
        # A spelling rounded past the largest double is refused as out of range.
        texts = [t for t in texts if math.isfinite(float(t))]
        edges = {f"n{i}": json.loads(EDGE) for i in range(len(texts))}
        document = json.dumps({"adj": {"a": edges}})
        # Splice each number's own text in place of its weight.
        parts = document.split('"weight": 0.5')
        assert len(parts) == len(texts) + 1
        spliced = parts[0] + "".join(
            f'"weight": {t}' + p for t, p in zip(texts, parts[1:], strict=True)
        )
        row = adjacency(load(spliced))["a"]
        with numpy.errstate(over="ignore"):
            for i, text in enumerate(texts):
                expected = numpy.float32(float(text))
                got = row[f"n{i}"]["weight"]
                if numpy.isinf(expected):
                    assert got == math.copysign(1e39, expected), text
                else:
                    assert numpy.float32(got) == expected and got == float(expected), text
                    assert math.copysign(1, got) == math.copysign(1, float(expected)), text

    def test_halfway_cases_round_from_the_double(self, load):
        # Decimal texts just beside a point halfway between two floats: the
        # double is the nearest to the text, then the float nearest to that.
        rng = random.Random(7)
        texts = []
        for _ in range(300):
            low = numpy.float32(rng.uniform(0.001, 1000))
            high = numpy.nextafter(low, numpy.float32(numpy.inf))
            middle = (float(low) + float(high)) / 2  # exact in a double
            for nudge in (-1, 0, 1):
                texts.append(
                    repr(float(numpy.nextafter(middle, math.inf * nudge)) if nudge else middle)
                )
        edges = ",".join(f'"n{i}":[{t},0,1,"p",0]' for i, t in enumerate(texts))
        row = adjacency(load('{"adj":{"a":{' + edges + "}}}"))["a"]
        for i, text in enumerate(texts):
            assert row[f"n{i}"]["weight"] == float(numpy.float32(float(text))), text

    def test_large_integers_round_directly_to_float(self, load):
        rng = random.Random(11)
        numbers = [rng.getrandbits(64) for _ in range(300)] + [2**63 + 2**39, 2**64 - 1, 2**24 + 1]
        numbers += [-rng.getrandbits(63) for _ in range(100)]
        edges = ",".join(f'"n{i}":[{n},0,1,"p",0]' for i, n in enumerate(numbers))
        row = adjacency(load('{"adj":{"a":{' + edges + "}}}"))["a"]
        for i, n in enumerate(numbers):
            assert row[f"n{i}"]["weight"] == nearest_f32_of_int(n), n


def nearest_f32_of_int(n: int) -> float:
    """The float nearest to integer n (ties to even), by exact integer arithmetic."""
    guess = numpy.float32(float(n))
    candidates = [
        guess,
        numpy.nextafter(guess, numpy.float32(-numpy.inf)),
        numpy.nextafter(guess, numpy.float32(numpy.inf)),
    ]

    def key(c):
        distance = abs(int(c) - n)
        odd = int(numpy.float32(c).view(numpy.uint32)) & 1
        return distance, odd

    return float(min(candidates, key=key))


class TestStreamingAndTreeAgree:
    """The common documents are read in one streaming pass; a repeated
    top-level member sends the same content through the tree reader."""

    @staticmethod
    def random_document(rng):
        projects = ["p", "Global", "q\t", "é"]
        adj = {}
        for c in range(rng.randrange(1, 30)):
            row = {}
            for _ in range(rng.randrange(0, 25)):
                fields = [
                    rng.choice([rng.random(), rng.randrange(-5, 5), rng.uniform(-1e40, 1e40)]),
                    rng.randrange(256),
                    rng.random() * 3,
                    rng.choice(projects),
                    rng.getrandbits(64),
                    rng.getrandbits(64),
                    rng.random() < 0.5,
                    rng.random(),
                    rng.getrandbits(32),
                    rng.getrandbits(32),
                ]
                names = [
                    "weight",
                    "latency_tier",
                    "decay_resistance",
                    "project_id",
                    "last_strengthened",
                    "created_at",
                    "is_landmark",
                    "salience",
                    "retrieval_count",
                    "useful_count",
                ]
                keep = rng.randrange(5, 11)
                if rng.random() < 0.3:
                    row[f"n{rng.randrange(40)}"] = fields[:keep]
                else:
                    edge = dict(zip(names[:keep], fields[:keep], strict=True))
                    items = list(edge.items())
                    rng.shuffle(items)
                    row[f"n{rng.randrange(40)}"] = dict(items + [("extra", [1, {"x": None}])])
            adj[f"c{c}"] = row
        return adj

    def test_large_neighbour_objects(self, load):
        # Hundreds of neighbours per concept, some with escaped names, and a
        # neighbour repeated far from its first occurrence.
        edge = json.loads(EDGE)
        names = [f"n{i}" for i in range(300)] + ["tab\t", "é", "😀", 'q"']
        row = ",".join(
            json.dumps(name) + ":" + json.dumps(edge | {"created_at": i})
            for i, name in enumerate(names)
        )
        plain = '{"adj":{"a":{' + row + '},"b":{' + row + "}}}"
        g = load(plain)
        assert (g.node_count(), g.edge_count()) == (2, 2 * len(names))
        assert load('{"adj":{"a":{}},"adj":' + plain[7:]).to_json_str() == g.to_json_str()
        assert adjacency(g)["b"]["😀"]["created_at"] == len(names) - 2

        repeated = '{"adj":{"a":{' + row + ',"n5":' + json.dumps(edge | {"created_at": 999}) + "}}}"
        g = load(repeated)
        assert g.edge_count() == len(names)
        assert adjacency(g)["a"]["n5"]["created_at"] == 999

    def test_same_graph_either_way(self, load):
        rng = random.Random(5)
        for _ in range(40):
            adj = self.random_document(rng)
            envelope = json.dumps({"graph": {"adj": adj}, "version": 2})
            forced = '{"graph":null,' + envelope[1:]  # a repeated name: last-wins
            legacy_text = json.dumps({"adj": adj})
            texts = {load(t).to_json_str() for t in (envelope, forced, legacy_text)}
            assert len(texts) == 1
            counts = (len(adj), sum(len(row) for row in adj.values()))
            g = load(envelope)
            assert (g.node_count(), g.edge_count()) == counts


class TestStaticMethod:
    def test_called_on_an_instance_leaves_it_alone(self, tmp_path, populated):
        path = tmp_path / "g.json"
        path.write_text('{"adj":{"x":{}}}')
        before = populated.to_json_str()
        loaded = populated.load_from_json(str(path))
        assert loaded is not populated
        assert populated.to_json_str() == before
        assert adjacency(loaded) == {"x": {}}

    def test_path_by_keyword(self, tmp_path):
        path = tmp_path / "g.json"
        path.write_text(EMPTY_DOCUMENT)
        assert LeanMemoryGraph.load_from_json(path=str(path)).node_count() == 0

    @pytest.mark.parametrize(
        ("args", "kwargs", "message"),
        [
            (
                (),
                {},
                "LeanMemoryGraph.load_from_json() missing 1 required positional argument: 'path'",
            ),
            (
                ("a", "b"),
                {},
                "LeanMemoryGraph.load_from_json() takes 1 positional arguments but 2 were given",
            ),
            (
                (),
                {"file": "a"},
                "LeanMemoryGraph.load_from_json() got an unexpected keyword argument 'file'",
            ),
            ((b"a",), {}, "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        ],
    )
    def test_argument_errors(self, args, kwargs, message):
        with pytest.raises(TypeError) as excinfo:
            LeanMemoryGraph.load_from_json(*args, **kwargs)
        assert excinfo.value.args == (message,)
