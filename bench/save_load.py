"""Throughput of save_to_json, to_json_str and load_from_json.

Builds a graph of a few million directed edges with varied fields, then times
each operation on it. The baselines, measured in the same run on the same
document, are the standard library's json module: json.dumps for
to_json_str; json.dumps, then writing and syncing the file, for save_to_json
(which syncs its file before renaming it into place); reading the file and
json.loads for load_from_json. MB/s counts the document's bytes; the figure to
quote is the ratio, as the absolute rates drift with the machine's load.

A load tries three readers in turn. The writer's own text goes to the
canonical reader; the streaming reader is timed on the same document with one
space the writer never prints, and the tree reader (for repeated names and for
wording faults) on the same document with one repeated member in front, which
sends it there. Each reader's peak memory is measured in a fresh process, as
the growth of its peak resident size during the load.

    python bench/save_load.py [--concepts N] [--degree D] [--rounds R] [--dir PATH]
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

import cortexa


def build(concepts: int, degree: int, seed: int) -> cortexa.LeanMemoryGraph:
    rng = random.Random(seed)
    names = [f"concept-{i}" for i in range(concepts)]
    projects = [f"project-{i}" for i in range(8)] + ["Global"]
    graph = cortexa.LeanMemoryGraph()
    add = graph.add_association
    for _ in range(concepts * degree // 2):
        a, b = rng.randrange(concepts), rng.randrange(concepts)
        add(
            names[a],
            names[b],
            rng.choice(projects),
            rng.random(),
            rng.randrange(1 << 40),
            rng.random(),
            rng.random() < 0.05,
        )
    return graph


def best_time(action, rounds: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def write_synced(path: str, text: str) -> None:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())


def read_text(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


# VmHWM, not ru_maxrss: a child's ru_maxrss starts at its parent's peak.
PEAK_OF_A_LOAD = """
import sys, cortexa

def peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

before = peak_kib()
graph = cortexa.LeanMemoryGraph.load_from_json(sys.argv[1])
print(peak_kib() - before)
"""


def peak_megabytes_of_load(path: str) -> float:
    """How far a fresh process's peak resident size grows while loading `path`."""
    out = subprocess.run(
        [sys.executable, "-c", PEAK_OF_A_LOAD, path], check=True, capture_output=True, text=True
    )
    return int(out.stdout) * 1024 / 1e6


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--concepts", type=int, default=250_000)
    parser.add_argument("--degree", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None, help="directory for the files (default: a temp dir)")
    args = parser.parse_args()

    graph = build(args.concepts, args.degree, seed=1)
    text = graph.to_json_str()
    megabytes = len(text.encode()) / 1e6
    document = json.loads(text)
    print(
        f"{graph.node_count()} concepts, {graph.edge_count()} directed edges, "
        f"document {megabytes:.0f} MB"
    )

    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        ours = os.path.join(directory, "graph.json")
        theirs = os.path.join(directory, "baseline.json")
        forced_streaming = os.path.join(directory, "streaming.json")
        forced_tree = os.path.join(directory, "tree.json")
        graph.save_to_json(ours)
        write_synced(theirs, text)
        # One space the writer never prints: not the canonical layout.
        head, _, tail = text.rpartition('},"version":')
        write_synced(forced_streaming, head + '}, "version":' + tail)
        # A repeated member: last-wins needs the whole object, so the tree.
        write_synced(forced_tree, '{"graph":null,' + text[1:])

        # One baseline for both loads, so that their ratios compare directly.
        json_load = best_time(lambda: json.loads(read_text(theirs)), args.rounds)
        rows = [
            (
                "to_json_str",
                best_time(graph.to_json_str, args.rounds),
                "json.dumps",
                best_time(lambda: json.dumps(document, separators=(",", ":")), args.rounds),
            ),
            (
                "save_to_json",
                best_time(lambda: graph.save_to_json(ours), args.rounds),
                "json.dumps + write + fsync",
                best_time(
                    lambda: write_synced(theirs, json.dumps(document, separators=(",", ":"))),
                    args.rounds,
                ),
            ),
            (
                "load_from_json",
                best_time(lambda: cortexa.LeanMemoryGraph.load_from_json(ours), args.rounds),
                "read + json.loads",
                json_load,
            ),
            (
                "load (streaming)",
                best_time(
                    lambda: cortexa.LeanMemoryGraph.load_from_json(forced_streaming), args.rounds
                ),
                "read + json.loads",
                json_load,
            ),
            (
                "load (tree)",
                best_time(lambda: cortexa.LeanMemoryGraph.load_from_json(forced_tree), args.rounds),
                "read + json.loads",
                json_load,
            ),
        ]
        peaks = [
            ("canonical", peak_megabytes_of_load(ours)),
            ("streaming", peak_megabytes_of_load(forced_streaming)),
            ("tree", peak_megabytes_of_load(forced_tree)),
        ]
    for name, seconds, baseline, baseline_seconds in rows:
        ratio = baseline_seconds / seconds
        print(
            f"{name:>15}: {megabytes / seconds:7.0f} MB/s "
            f"({ratio:5.1f}x {baseline}: {megabytes / baseline_seconds:.0f} MB/s)"
        )
    for name, peak in peaks:
        ratio = peak / megabytes
        print(f"peak memory of a {name} load: {peak:5.0f} MB ({ratio:.1f}x the document)")


if __name__ == "__main__":
    main()
