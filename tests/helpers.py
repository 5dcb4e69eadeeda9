"""Helpers shared by the cortexa tests: exact 32-bit values and document readers.

Every field of a directed entry is read back through the graph document,
which prints 32-bit floats with the shortest digits of their exact 64-bit
widening, so `json.loads` yields Python floats that compare exactly with the
widened 32-bit values computed by `f32` below. The document prints an
infinity as 1e+39 and NaN as null; `edges` reads them back as the infinity
and as None.
"""

import json

import numpy
from cortexa import LeanMemoryGraph

# Python float values of the 32-bit floats that the upsert arithmetic produces.
W07 = 0.699999988079071  # 0.5 + 0.2
W09 = 0.8999999761581421  # 0.7 + 0.2
R11 = 1.100000023841858  # 1.0 + 0.1
R12 = 1.2000000476837158  # 1.1 + 0.1

EMPTY_DOCUMENT = '{"graph":{"adj":{}},"version":2}'


# The parameters of the two upsert methods, in signature order.
ADD_PARAMS = [
    "concept_a",
    "concept_b",
    "project_id",
    "initial_weight",
    "current_time",
    "salience",
    "is_landmark",
]
UPSERT_PARAMS = ["a", "b", "pid", "weight", "current_time", "salience", "is_landmark"]


class Floaty:
    """Converts to float only through __float__."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Names:
    """A sequence of names whose iteration first runs `during` (if given)."""

    def __init__(self, names, during=None):
        self.names, self.during = names, during

    def __len__(self):
        return len(self.names)

    def __getitem__(self, i):
        return self.names[i]

    def __iter__(self):
        if self.during is not None:
            self.during()
        return iter(self.names)


def f32(x: float) -> float:
    """The 32-bit float nearest to x (IEEE rounding, infinities beyond the range), widened."""
    with numpy.errstate(over="ignore"):
        return float(numpy.float32(x))


def f32_add(x: float, y: float) -> float:
    """The 32-bit sum of two 32-bit values, widened."""
    with numpy.errstate(over="ignore", invalid="ignore"):
        return float(numpy.float32(x) + numpy.float32(y))


def edges(g: LeanMemoryGraph) -> dict:
    """The adjacency of the graph document: concept -> neighbour -> edge fields,
    every float narrowed to 32 bits as the reader does (1e+39 is an infinity)."""
    document = json.loads(g.to_json_str(), parse_float=lambda text: f32(float(text)))
    return document["graph"]["adj"]


def edge(g: LeanMemoryGraph, a: str, b: str) -> dict:
    """The fields of the directed entry a->b, read from the graph document."""
    return edges(g)[a][b]


def snapshot(g: LeanMemoryGraph) -> tuple:
    """Everything observable about a graph's content, for before/after comparisons."""
    return g.node_count(), g.edge_count(), g.to_json_str(), g.get_graph_data()


def new_edge_fields(
    *,
    weight: float,
    project_id: str = "p",
    created_at: int = 0,
    salience: float = 0.5,
    is_landmark: bool = False,
    decay_resistance: float = R11,
) -> dict:
    """The document fields of an entry after its first upsert."""
    return {
        "created_at": created_at,
        "decay_resistance": decay_resistance,
        "is_landmark": is_landmark,
        "last_strengthened": 0,
        "latency_tier": 0,
        "project_id": project_id,
        "retrieval_count": 0,
        "salience": salience,
        "useful_count": 0,
        "weight": weight,
    }


# What the edge with only its required members (weight 0.5, tier 1,
# resistance 1.5, project "p", strengthened at 7) reads as, defaults included.
BASE_EDGE_FIELDS = {
    "created_at": 0,
    "decay_resistance": 1.5,
    "is_landmark": False,
    "last_strengthened": 7,
    "latency_tier": 1,
    "project_id": "p",
    "retrieval_count": 0,
    "salience": 0.5,
    "useful_count": 0,
    "weight": 0.5,
}


def inode_mark(inode: int) -> str:
    """The twelve hex digits that name a save's temporary file of this inode."""
    mask = (1 << 64) - 1
    x = inode ^ 0x9E3779B97F4A7C15
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & mask
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & mask
    x ^= x >> 31
    return "".join("0123456789abcdef"[(x >> (4 * i)) & 0xF] for i in range(12))


def left_by_a_dead_save(directory, target_name: str = "g.json", content: str = "half") -> str:
    """Makes a file exactly as a save that died leaves it, named by its own
    inode, beside `target_name`; returns its name."""
    provisional = directory / "provisional"
    provisional.write_text(content)
    name = f".{target_name}.{inode_mark(provisional.stat().st_ino)}.tmp"
    provisional.rename(directory / name)
    return name


# Every member of an entry in the writer's order, as raw JSON text: the
# entry that documents assembled by hand start from.
ENTRY_MEMBERS = {
    "created_at": "5",
    "decay_resistance": "1.5",
    "is_landmark": "false",
    "last_strengthened": "7",
    "latency_tier": "1",
    "project_id": '"p"',
    "retrieval_count": "2",
    "salience": "0.25",
    "useful_count": "3",
    "weight": "0.5",
}


def entry_text(**members: str) -> str:
    """An entry's text in the writer's member order; values are raw JSON text."""
    fields = {**ENTRY_MEMBERS, **members}
    return "{" + ",".join(f'"{name}":{text}' for name, text in fields.items()) + "}"


def one_entry_document(entry: str) -> str:
    """A document in the writer's layout holding a -> b alone."""
    return '{"graph":{"adj":{"a":{"b":' + entry + '}}},"version":2}'


def for_streaming_reader(written: str) -> str:
    """The same document with one space the writer never prints, which only
    the general readers take, the streaming one first."""
    head, marker, tail = written.rpartition('},"version":')
    assert marker
    return head + '}, "version":' + tail


def for_tree_reader(written: str) -> str:
    """The same document with a member repeated, which only the tree reader,
    holding the whole object, takes."""
    assert written.startswith("{")
    return '{"graph":null,' + written[1:]


# Each reader, and what it is given for a document in the writer's layout.
READERS = {
    "canonical": lambda written: written,
    "streaming": for_streaming_reader,
    "tree": for_tree_reader,
}


def load_text(tmp_path, text: str) -> LeanMemoryGraph:
    """The graph a file holding `text` loads as (UTF-8, lone bytes given as
    surrogate escapes)."""
    path = tmp_path / "graph.json"
    path.write_bytes(text.encode("utf-8", "surrogateescape"))
    return LeanMemoryGraph.load_from_json(str(path))
