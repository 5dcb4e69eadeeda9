"""Bytes of process memory per directed entry, beyond the bytes of the names.

Each store is built in a fresh process, and its cost read from the growth
of the resident set: memory freed by an earlier store would otherwise hide
part of the next one's. Four ways to get the same memory are compared:
cortexa through add_association (an incremental build) and through
load_from_json, and the dict of dicts through the user's upsert and through
orjson.loads of the same document.

    python -m harness.memory INPUTS MODE   (the child; prints the bytes)
"""

import gc
import json
import os
import pickle
import subprocess
import sys

from harness import python_store
from harness.generate import PROJECTS, Graph

MODES = {
    "cortexa, add_association": "cortexa-add",
    "cortexa, load_from_json": "cortexa-load",
    "dict of dicts, upsert": "python-add",
    "dict of dicts, orjson.loads": "python-load",
}


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def write_inputs(graph: Graph, adj: dict, directory: str, tag: str) -> str:
    """The calls of an incremental build and the document, for the children."""
    import orjson

    names = graph.names
    calls = [
        (names[a], names[b], PROJECTS[p], w, t, s, bool(m))
        for a, b, p, w, t, s, m in zip(
            graph.a.tolist(),
            graph.b.tolist(),
            graph.project.tolist(),
            graph.weight.tolist(),
            graph.created_at.tolist(),
            graph.salience.tolist(),
            graph.landmark.tolist(),
            strict=True,
        )
    ]
    used = {n for a, b, *_ in calls for n in (a, b)} | set(PROJECTS)
    inputs = os.path.join(directory, f"{tag}.pickle")
    document = os.path.join(directory, f"{tag}.json")
    with open(document, "wb") as f:
        f.write(orjson.dumps(python_store.document(adj), option=orjson.OPT_SORT_KEYS))
    with open(inputs, "wb") as f:
        pickle.dump(
            {
                "calls": calls,
                "document": document,
                "entries": graph.entries,
                "name_bytes": sum(len(n.encode()) for n in used),
            },
            f,
        )
    return inputs


def build(mode: str, inputs: dict):
    calls = inputs["calls"]
    if mode == "cortexa-add":
        import cortexa

        graph = cortexa.LeanMemoryGraph()
        add = graph.add_association
        for call in calls:
            add(*call)
        return graph, graph.edge_count()
    if mode == "cortexa-load":
        import cortexa

        graph = cortexa.LeanMemoryGraph.load_from_json(inputs["document"])
        return graph, graph.edge_count()
    if mode == "python-add":
        adj: dict = {}
        upsert = python_store.add_association
        for call in calls:
            upsert(adj, *call)
        return adj, sum(len(row) for row in adj.values())
    if mode == "python-load":
        import orjson

        with open(inputs["document"], "rb") as f:
            adj = orjson.loads(f.read())["graph"]["adj"]
        return adj, sum(len(row) for row in adj.values())
    raise ValueError(mode)


def child(inputs_path: str, mode: str) -> None:
    with open(inputs_path, "rb") as f:
        inputs = pickle.load(f)
    # Import what the build needs before the first reading.
    import cortexa  # noqa: F401
    import orjson  # noqa: F401

    gc.collect()
    before = resident_bytes()
    kept, entries = build(mode, inputs)
    gc.collect()
    after = resident_bytes()
    if entries != inputs["entries"]:
        sys.exit(f"{mode} built {entries} entries, expected {inputs['entries']}")
    print(json.dumps((after - before - inputs["name_bytes"]) / entries))
    del kept


def measure(inputs_path: str) -> dict[str, float]:
    """Bytes per directed entry beyond the name bytes, per way of building."""
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env = dict(os.environ, PYTHONPATH=here + os.pathsep + os.environ.get("PYTHONPATH", ""))
    figures = {}
    for label, mode in MODES.items():
        output = subprocess.run(
            [sys.executable, "-m", "harness.memory", inputs_path, mode],
            check=True,
            capture_output=True,
            text=True,
            env=env,
        )
        figures[label] = float(output.stdout)
    return figures


if __name__ == "__main__":
    child(*sys.argv[1:])
