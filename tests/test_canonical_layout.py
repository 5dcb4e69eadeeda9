"""Documents in the writer's own layout, which a reader without a tokenizer
takes, against the same documents in a layout that only the general readers
take (one space after the adjacency): every outcome must be the same, the
graph read (in its own order) or the exact error.

The texts are assembled here byte by byte, so that names, values and the
layout around them can be anything, malformed included.
"""

import struct

import pytest
from cortexa import LeanMemoryGraph

from helpers import entry_text, for_streaming_reader, load_text


def document(adjacency: list, version: str = "2") -> str:
    """adjacency: (raw key text, [(raw neighbour text, entry text)]) in order."""
    maps = (
        key + ":{" + ",".join(name + ":" + text for name, text in row) + "}"
        for key, row in adjacency
    )
    return '{"graph":{"adj":{' + ",".join(maps) + '}},"version":' + version + "}"


@pytest.fixture
def outcome(tmp_path):
    """What loading a text gives: the graph's document and data in its
    order, or the error's type and words. Texts are UTF-8, with lone bytes
    given as surrogate escapes."""

    def outcome(text: str):
        try:
            g = load_text(tmp_path, text)
        except Exception as error:  # noqa: BLE001 - the error itself is compared
            return type(error), error.args
        # Weights by their bits: NaN equals itself, and the sign of a zero counts.
        data = [
            (key, [(name, struct.pack("<d", weight).hex()) for name, weight in row.items()])
            for key, row in g.get_graph_data().items()
        ]
        return g.to_json_str(), data

    return outcome


def one_edge(key='"a"', neighbour='"b"', **values: str) -> str:
    return document([(key, [(neighbour, entry_text(**values))]), ('"c"', [])])


NAMES = [
    '"plain"',
    '"é"',
    '"東京"',
    '"𝄞 clef"',
    '"a\\"b\\\\c"',
    '"\\b\\f\\n\\r\\t\\/"',
    '"\\u00e9"',
    '"\\u00E9x"',
    '"\\u0000"',
    '"\\ud834\\udd1e"',
    '"\\ud834"',
    '"\\udd1e"',
    '"\\ud834\\u0041"',
    '"\\ud834x"',
    '"\\x"',
    '"\\u12"',
    '"\\u12g4"',
    '"tab\tinside"',
    '"\x01"',
    '"\udcc3"',
    '"\udcc0\udcaf"',
    '"\udced\udca0\udc80"',
    '"\udcf4\udc90\udc80\udc80"',
    '"\udcf0\udc8f\udcbf\udcbf"',
    '"\udce0\udc9f\udcbf"',
    '"\udcff"',
    '"ab\udcc3"',
    '"a long name that spans several words of eight bytes, é at the end é"',
    '""',
]


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("place", ["key", "neighbour", "project"])
def test_names_read_as_the_general_readers_read_them(outcome, name, place):
    if place == "key":
        text = one_edge(key=name)
    elif place == "neighbour":
        text = one_edge(neighbour=name)
    else:
        text = one_edge(project_id=name)
    assert outcome(text) == outcome(for_streaming_reader(text))


VALUES = [
    ("latency_tier", ["0", "255", "256", "07", "-1", "1.0", "1e2", "null", '"1"']),
    ("retrieval_count", ["4294967295", "4294967296"]),
    ("useful_count", ["0", "4294967296", "true"]),
    ("created_at", ["9999999999999999999", "18446744073709551615", "18446744073709551616"]),
    ("last_strengthened", ["-0", "0.0", "1E3"]),
    ("is_landmark", ["true", "null", "1", "False"]),
    (
        "weight",
        ["1", "-0.0", "-0", "null", "1e+39", "-1e+39", "1e-400", "1e400", "0.1e1", "1E5", "01.5"],
    ),
    ("salience", ["1.", ".5", "2.5e-5", "2.5e-50", "123456789012345678901234567890.5", "-"]),
    (
        "decay_resistance",
        ["0.30000000000000004", "3.4028235677973366e+38", "3.4028235677973367e+38", "1e-46"],
    ),
    ("project_id", ["5", "null", '"Global"']),
]


@pytest.mark.parametrize(
    ("field", "value"), [(field, value) for field, values in VALUES for value in values]
)
def test_values_read_as_the_general_readers_read_them(outcome, field, value):
    text = one_edge(**{field: value})
    assert outcome(text) == outcome(for_streaming_reader(text))


def edges(count: int, *, repeat: tuple[int, int] | None = None) -> list:
    names = [f'"n{i:03}"' for i in range(count)]
    if repeat is not None:
        names[repeat[1]] = names[repeat[0]]
    return [(name, entry_text(weight=f"0.{i + 1}")) for i, name in enumerate(names)]


@pytest.mark.parametrize(
    "adjacency",
    [
        pytest.param([], id="no concepts"),
        pytest.param([('"a"', [])], id="an empty map"),
        pytest.param([('"a"', edges(64)), ('"b"', edges(65))], id="maps of one batch and more"),
        pytest.param([('"a"', edges(200)), ('"b"', edges(3))], id="a map of several batches"),
        pytest.param([('"a"', edges(3)), ('"a"', edges(2))], id="a repeated concept"),
        pytest.param([('"a"', edges(5, repeat=(1, 3)))], id="a repeated neighbour"),
        pytest.param(
            [('"a"', edges(70, repeat=(3, 66)))], id="a neighbour repeated in a later batch"
        ),
        pytest.param(
            [('"a"', edges(64, repeat=(0, 63)))], id="a neighbour repeated at a batch end"
        ),
        pytest.param(
            [('"é"', edges(2)), ('"\\u00e9"', edges(1))], id="a concept repeated through an escape"
        ),
        pytest.param([('"a"', [('"a"', entry_text())])], id="an edge to itself"),
    ],
)
def test_maps_read_as_the_general_readers_read_them(outcome, adjacency):
    text = document(adjacency)
    assert outcome(text) == outcome(for_streaming_reader(text))


@pytest.mark.parametrize(
    "change",
    [
        pytest.param(lambda t: t.replace('"weight":0.5}', '"weight":0.5,"extra":1}'), id="extra"),
        pytest.param(lambda t: t.replace('"created_at":5,', ""), id="a missing member"),
        pytest.param(
            lambda t: t.replace(
                '"created_at":5,"decay_resistance":1.5', '"decay_resistance":1.5,"created_at":5'
            ),
            id="members in another order",
        ),
        pytest.param(lambda t: t.replace('{"created_at"', '{ "created_at"'), id="a space"),
        pytest.param(lambda t: t.replace('"b":{', '"b":['), id="an edge as an array"),
        pytest.param(lambda t: t.replace("}", "]", 1), id="a wrong bracket"),
        pytest.param(lambda t: t.replace('"c":{}', '"c":{},'), id="a trailing comma"),
        pytest.param(lambda t: t.replace('"c":{}', '"c":[]'), id="a map as an array"),
        pytest.param(lambda t: t.replace('"c":{}', '"c":null'), id="a map as null"),
    ],
)
def test_other_layouts_read_as_the_general_readers_read_them(outcome, change):
    text = change(one_edge())
    assert outcome(text) == outcome(for_streaming_reader(text))


@pytest.mark.parametrize("version", ["0", "1", "2", "3", "4294967298", "02", "-1", "2.0", '"2"'])
@pytest.mark.parametrize("after", ["", "\n", " \t\r\n", "x", "{}", "\x00"])
def test_version_and_end(outcome, version, after):
    text = one_edge()
    spaced = for_streaming_reader(text)
    expected = outcome(spaced.replace('"version":2}', '"version":' + version + "}") + after)
    got = outcome(text.replace('"version":2}', '"version":' + version + "}") + after)
    if isinstance(expected[0], type) and "line" in str(expected[1]):
        # A syntax fault's column lies one byte further in the spaced text.
        assert got[0] is expected[0]
    else:
        assert got == expected


def test_no_prefix_is_taken_for_a_document(outcome):
    text = one_edge(neighbour='"é\\n"')
    assert not isinstance(outcome(text)[0], type)
    for end in range(1, len(text)):
        error, args = outcome(text[:end])
        assert error is OSError and "EOF while parsing" in args[0], text[:end]


def test_a_written_graph_reads_back_the_same(outcome, tmp_path):
    g = LeanMemoryGraph()
    for i in range(300):
        g._upsert_edge(
            f"k{i % 17}é", f'n"{i}\\', f"p{i % 5}", (i % 9) / 8, i, (i % 7) / 6, i % 11 == 0
        )
    text = g.to_json_str()
    assert outcome(text) == outcome(for_streaming_reader(text))
    assert outcome(text)[0] == text
