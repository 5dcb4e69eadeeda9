"""The document text against a plain reference printer written here in Python.

The reference prints a graph's content the slow and obvious way: members
sorted by their UTF-8 bytes, the few escapes, and every float from Python's
shortest repr of its exact 64-bit value. Random graphs built by loading,
by the upsert methods and after pruning (so that freed name slots are reused)
must come out byte for byte as the reference prints them.
"""

import decimal
import json
import math
import random
import struct

import pytest
from cortexa import LeanMemoryGraph

from graph_builders import load_document
from helpers import f32

SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n"}
SHORT_ESCAPES |= {"\f": "\\f", "\r": "\\r"}


def ref_string(text: str) -> str:
    out = []
    for char in text:
        if char in SHORT_ESCAPES:
            out.append(SHORT_ESCAPES[char])
        elif ord(char) < 0x20:
            out.append(f"\\u{ord(char):04x}")
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def ref_float(value: float) -> str:
    """A widened 32-bit float: shortest 64-bit digits, plain for moderate exponents."""
    if value == 0:
        return "-0.0" if math.copysign(1, value) < 0 else "0.0"
    sign = "-" if value < 0 else ""
    digits_tuple, exponent = decimal.Decimal(repr(abs(value))).as_tuple()[1:]
    digits = "".join(map(str, digits_tuple)).rstrip("0")
    trailing = len(digits_tuple) - len(digits)
    digits = digits.lstrip("0")
    # value = 0.digits * 10**point
    point = exponent + trailing + len(digits)
    if 0 < point <= 16:
        if len(digits) <= point:
            return sign + digits + "0" * (point - len(digits)) + ".0"
        return sign + digits[:point] + "." + digits[point:]
    if -5 < point <= 0:
        return sign + "0." + "0" * -point + digits
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    scientific = point - 1
    return f"{sign}{mantissa}e{'+' if scientific >= 0 else '-'}{abs(scientific)}"


def ref_edge(edge: dict) -> str:
    return (
        f'{{"created_at":{edge["created_at"]},'
        f'"decay_resistance":{ref_float(edge["decay_resistance"])},'
        f'"is_landmark":{"true" if edge["is_landmark"] else "false"},'
        f'"last_strengthened":{edge["last_strengthened"]},'
        f'"latency_tier":{edge["latency_tier"]},'
        f'"project_id":{ref_string(edge["project_id"])},'
        f'"retrieval_count":{edge["retrieval_count"]},'
        f'"salience":{ref_float(edge["salience"])},'
        f'"useful_count":{edge["useful_count"]},'
        f'"weight":{ref_float(edge["weight"])}}}'
    )


def by_bytes(mapping: dict) -> list:
    return sorted(mapping.items(), key=lambda item: item[0].encode("utf-8"))


def ref_document(adj: dict) -> str:
    concepts = []
    for name, neighbours in by_bytes(adj):
        entries = ",".join(ref_string(n) + ":" + ref_edge(e) for n, e in by_bytes(neighbours))
        concepts.append(ref_string(name) + ":{" + entries + "}")
    return '{"graph":{"adj":{' + ",".join(concepts) + '}},"version":2}'


def reprinted(text: str) -> str:
    """The reference printing of what a document text holds."""
    return ref_document(json.loads(text)["graph"]["adj"])


# Names that stress the order and the escapes: shared prefixes longer than
# eight and sixteen bytes, names that differ only after them or only by a
# trailing NUL, lengths around the word size, quotes, control characters,
# non-ASCII in two, three and four bytes.
PIECES = ["a", "B", "é", "日本", "😀", '"', "\\", "/", "\x00", "\x1f", "\t", "\x7f", "z" * 7]
PREFIXES = ["", "", "", "shared-prefix-", "shared-prefix-of-many-names-", "12345678", "é" * 8]


def random_name(rng: random.Random) -> str:
    body = "".join(rng.choice(PIECES) for _ in range(rng.choice([0, 1, 1, 2, 3, 5, 9])))
    return rng.choice(PREFIXES) + body


def random_f32(rng: random.Random) -> float:
    while True:
        value = struct.unpack("<f", struct.pack("<I", rng.getrandbits(32)))[0]
        if math.isfinite(value):
            return value


def random_number(rng: random.Random) -> float:
    kind = rng.random()
    if kind < 0.4:
        return random_f32(rng)
    if kind < 0.8:  # moderate values, around the layouts' borders
        return f32(rng.uniform(-2, 2) * 10 ** rng.randint(-6, 17))
    return f32(rng.choice([0.0, -0.0, 1.0, 0.5, 1.1, 1e16, 1e-5, 2.0**-149, 3.4e38]))


def random_edge(rng: random.Random, projects: list) -> dict:
    widths = {"created_at": 64, "last_strengthened": 64, "latency_tier": 8}
    widths |= {"retrieval_count": 32, "useful_count": 32}
    edge = {name: rng.getrandbits(rng.randint(0, bits)) for name, bits in widths.items()}
    edge |= {name: random_number(rng) for name in ("weight", "salience", "decay_resistance")}
    edge["is_landmark"] = rng.random() < 0.3
    edge["project_id"] = rng.choice(projects)
    return edge


def random_adjacency(rng: random.Random, concepts: int) -> dict:
    names = list({random_name(rng) for _ in range(concepts * 2)})
    projects = [rng.choice(names) for _ in range(3)] + ["Global"]
    adj = {}
    for name in rng.sample(names, min(concepts, len(names))):
        degree = rng.choice([0, 1, 2, 5, 16, 17, 40])
        neighbours = rng.sample(names, min(degree, len(names)))
        adj[name] = {n: random_edge(rng, projects) for n in neighbours}
    return adj


@pytest.mark.parametrize("seed", range(12))
def test_loaded_graphs_print_as_the_reference(tmp_path, seed):
    rng = random.Random(seed)
    adj = random_adjacency(rng, rng.choice([1, 5, 30, 120]))
    # Members given in a shuffled order: the text must not depend on it.
    shuffled = {name: dict(rng.sample(list(n.items()), len(n))) for name, n in adj.items()}
    shuffled = dict(rng.sample(list(shuffled.items()), len(shuffled)))
    graph = load_document({"graph": {"adj": shuffled}, "version": 2}, tmp_path)
    assert graph.to_json_str() == ref_document(adj)


@pytest.mark.parametrize("seed", range(4))
def test_built_and_pruned_graphs_print_as_the_reference(seed):
    rng = random.Random(seed)
    names = list({random_name(rng) for _ in range(300)})
    graph = LeanMemoryGraph()
    for _round in range(3):
        for _ in range(400):
            a, b, project = rng.choice(names), rng.choice(names), rng.choice(names)
            graph.add_association(a, b, project, rng.random(), rng.getrandbits(40), rng.random())
        text = graph.to_json_str()
        assert text == reprinted(text)
        # Pruning frees names; the next round reuses their slots for others.
        for _ in range(12):
            graph.decay_and_prune(0.3)
        rng.shuffle(names)
    assert graph.to_json_str() == reprinted(graph.to_json_str())


def test_save_writes_the_same_text_in_pieces(tmp_path):
    rng = random.Random(99)
    adj = random_adjacency(rng, 3000)
    graph = load_document({"adj": adj}, tmp_path)
    path = tmp_path / "saved.json"
    graph.save_to_json(str(path))
    assert len(path.read_bytes()) > 4 << 20  # several pieces
    assert path.read_bytes().decode("utf-8") == ref_document(adj)
