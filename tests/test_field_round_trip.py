"""Every field of an entry, with every kind of value it can hold, written by
the writer and read back by each reader: the canonical reader (the writer's
own text), the streaming reader (the same text with one space the writer
never prints) and the tree reader (a repeated member, which needs the whole
object). Each must give back a graph whose document is the written one, byte
for byte, and the value itself must survive.
"""

import json
import math
import struct

import pytest

from helpers import READERS, entry_text, load_text, one_entry_document

FLOAT32_MAX = struct.unpack("<f", struct.pack("<I", 0x7F7FFFFF))[0]
FLOAT32_TINIEST = struct.unpack("<f", struct.pack("<I", 1))[0]

# Raw JSON text of each value, and what the written document holds for it
# once parsed: an infinity is written as 1e+39 or -1e+39, NaN as null.
FLOATS = [
    ("0.5", 0.5),
    ("0.0", 0.0),
    ("-0.0", -0.0),
    ("1e+39", 1e39),
    ("-1e+39", -1e39),
    ("3e+38", struct.unpack("<f", struct.pack("<f", 3e38))[0]),
    ("1e+300", 1e39),
    ("null", None),
    (repr(FLOAT32_MAX), FLOAT32_MAX),
    (repr(-FLOAT32_MAX), -FLOAT32_MAX),
    (repr(FLOAT32_TINIEST), FLOAT32_TINIEST),
    ("0.1", struct.unpack("<f", struct.pack("<f", 0.1))[0]),
]
UNSIGNED = {
    "latency_tier": 2**8 - 1,
    "retrieval_count": 2**32 - 1,
    "useful_count": 2**32 - 1,
    "last_strengthened": 2**64 - 1,
    "created_at": 2**64 - 1,
}
PROJECTS = ["", "p", "Global", "é東京", '"quoted" \\ back', "tab\tnew\nline\x01", "😀"]

CASES = (
    [
        (field, text, value)
        for field in ("weight", "decay_resistance", "salience")
        for text, value in FLOATS
    ]
    + [(field, str(n), n) for field, top in UNSIGNED.items() for n in (0, 1, top)]
    + [("project_id", json.dumps(p, ensure_ascii=False), p) for p in PROJECTS]
    + [("is_landmark", text, text == "true") for text in ("true", "false")]
)


def same_value(read, expected) -> bool:
    if expected is None:
        return read is None
    if isinstance(expected, float):
        return read == expected and math.copysign(1, read) == math.copysign(1, expected)
    return read == expected and type(read) is type(expected)


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize(("field", "text", "value"), CASES)
def test_every_field_and_value_round_trips(tmp_path, reader, field, text, value):
    written = load_text(tmp_path, one_entry_document(entry_text(**{field: text}))).to_json_str()
    graph = load_text(tmp_path, READERS[reader](written))
    assert graph.to_json_str() == written
    read = json.loads(written)["graph"]["adj"]["a"]["b"][field]
    assert same_value(read, value), (field, text, read)
