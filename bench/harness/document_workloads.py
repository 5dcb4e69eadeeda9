"""to_json_str, save_to_json and load_from_json against orjson on the same data.

orjson with sorted keys prints the dict of dicts byte for byte as cortexa
prints its document (the generated floats are 32-bit values, printed the same
way by both), which the harness checks, so both sides do the same work.
"""

import os

import cortexa
import orjson

from harness.measure import Measure, best_of_each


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
        return orjson.dumps(document, option=orjson.OPT_SORT_KEYS)

    # workload: (cortexa's action, {baseline: action})
    workloads = {
        # Any str of the document costs at least the interpreter's decode of
        # its UTF-8 text: the floor of to_json_str.
        "to_json_str": (
            graph.to_json_str,
            {"orjson.dumps, sorted keys": dumps, "bytes.decode of its text (floor)": text.decode},
        ),
        "save_to_json": (
            lambda: graph.save_to_json(path),
            {"orjson.dumps, sorted keys + write + fsync": lambda: write_synced(theirs, dumps())},
        ),
        "load_from_json": (
            lambda: cortexa.LeanMemoryGraph.load_from_json(path),
            {"read + orjson.loads": lambda: orjson.loads(read_bytes(theirs))},
        ),
    }
    write_synced(theirs, text)
    timed = {}
    for name, (ours, baselines) in workloads.items():
        best = best_of_each({"cortexa": ours, **baselines}, repeat)
        timed[name] = (best.pop("cortexa"), best)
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
