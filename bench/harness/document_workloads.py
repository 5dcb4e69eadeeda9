"""to_json_str, save_to_json and load_from_json against orjson on the same data.

orjson with sorted keys prints the dict of dicts byte for byte as cortexa
prints its document (the generated floats are 32-bit values, printed the same
way by both), which the harness checks, so both sides do the same work.
"""

import os

import cortexa
import orjson

from harness.measure import Measure, best_seconds


def write_synced(path: str, data: bytes) -> None:
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def read_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def measure_documents(graph, document: dict, path: str, repeat: int) -> list[Measure]:
    """`graph` holds what `document` holds; `path` is a file to write and read."""
    entries = graph.edge_count()
    text = orjson.dumps(document, option=orjson.OPT_SORT_KEYS)
    if graph.to_json_str().encode() != text:
        raise AssertionError("cortexa's document differs from orjson's text of the same graph")
    megabytes = len(text) / 1e6
    theirs = path + ".orjson"

    def dumps():
        orjson.dumps(document, option=orjson.OPT_SORT_KEYS)

    timed = {
        "to_json_str": (
            best_seconds(graph.to_json_str, repeat),
            {"orjson.dumps, sorted keys": best_seconds(dumps, repeat)},
        ),
        "save_to_json": (
            best_seconds(lambda: graph.save_to_json(path), repeat),
            {
                "orjson.dumps, sorted keys + write + fsync": best_seconds(
                    lambda: write_synced(theirs, orjson.dumps(document, option=orjson.OPT_SORT_KEYS)),
                    repeat,
                )
            },
        ),
        "load_from_json": (
            best_seconds(lambda: cortexa.LeanMemoryGraph.load_from_json(path), repeat),
            {"read + orjson.loads": best_seconds(lambda: orjson.loads(read_bytes(theirs)), repeat)},
        ),
    }
    os.remove(theirs)
    return [
        Measure(
            workload=name,
            entries=entries,
            unit="entry",
            cortexa=seconds * 1e9 / entries,
            baselines={k: v * 1e9 / entries for k, v in baselines.items()},
            note=f"{megabytes / seconds:.0f} MB/s of a {megabytes:.1f} MB document",
        )
        for name, (seconds, baselines) in timed.items()
    ]
