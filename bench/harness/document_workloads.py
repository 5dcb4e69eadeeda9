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


def for_streaming_reader(text: bytes) -> bytes:
    """The same document with one space the writer never prints: the
    canonical reader refuses it, the streaming reader takes it."""
    head, marker, tail = text.rpartition(b'},"version":')
    assert marker
    return head + b'}, "version":' + tail


def for_tree_reader(text: bytes) -> bytes:
    """The same document with a member repeated in front: keeping the last
    needs the whole object, so only the tree reader takes it."""
    return b'{"graph":null,' + text[1:]


# Each reader, and the layout of a writer's document that sends a load to it.
READER_LAYOUTS = {
    "canonical": lambda text: text,
    "streaming": for_streaming_reader,
    "tree": for_tree_reader,
}


def reader_files(text: bytes, directory: str) -> dict[str, str]:
    """A file per reader holding the document in the layout that reader takes."""
    paths = {}
    for reader, layout in READER_LAYOUTS.items():
        paths[reader] = os.path.join(directory, f"{reader}.json")
        write_synced(paths[reader], layout(text))
    return paths


def measure_readers(text: bytes, entries: int, directory: str, repeat: int) -> list[Measure]:
    """load_from_json through each reader against reading the file and
    orjson.loads of it (one baseline for all, so their ratios compare)."""
    paths = reader_files(text, directory)
    actions = {
        reader: (lambda path=path: cortexa.LeanMemoryGraph.load_from_json(path))
        for reader, path in paths.items()
    }
    baseline = "read + orjson.loads"
    actions[baseline] = lambda: orjson.loads(read_bytes(paths["canonical"]))
    best = best_of_each(actions, repeat)
    for path in paths.values():
        os.remove(path)
    megabytes = len(text) / 1e6
    return [
        Measure(
            workload=f"load_from_json, {reader} reader",
            entries=entries,
            unit="entry",
            cortexa=best[reader] * 1e9 / entries,
            baselines={baseline: best[baseline] * 1e9 / entries},
            note=f"{megabytes / best[reader]:.0f} MB/s of a {megabytes:.1f} MB document",
        )
        for reader in READER_LAYOUTS
    ]


def measure_floors(text: bytes, directory: str, repeat: int) -> dict[str, float]:
    """Seconds of what bounds the document operations from below: building
    the str of the text, writing and syncing it, reading the file."""
    path = os.path.join(directory, "floor.json")
    write_synced(path, text)
    best = best_of_each(
        {
            "bytes.decode of the text (builds the str)": text.decode,
            "write + fsync of the text": lambda: write_synced(path, text),
            "reading the file": lambda: read_bytes(path),
        },
        repeat,
    )
    os.remove(path)
    return best
