"""Peak memory of load_from_json and save_to_json, and how long other threads wait.

Each operation runs in a child process whose memory the parent samples from
/proc every millisecond: anonymous memory (the heap: the store, any copy of
the text) apart from mapped file pages (the page cache that a mapping of the
file shows). The baselines, measured in the same run, are the document's size
and the memory that the loaded store itself keeps:

- a load that copied the file would peak at about store + document in
  anonymous memory; a load from a mapping peaks at about the store;
- a save that keeps its text in memory grows by about the document; one that
  writes while it prints, by about its 1 MiB piece.

A thread in the child counts while the operation runs; "other threads" is
the share of a free-running count it reached, 0 % when the operation held
the interpreter lock throughout.

    python bench/file_memory.py [--entries N ...] [--dir PATH]
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

import cortexa

CHILD = r"""
import sys, threading, time
from cortexa import LeanMemoryGraph
operation, document, target = sys.argv[1:4]
graph = LeanMemoryGraph.load_from_json(document) if operation == "save" else None
count, stop = [0], threading.Event()
def counter():
    while not stop.is_set():
        count[0] += 1
thread = threading.Thread(target=counter)
thread.start()
time.sleep(0.2)
free = count[0]; time.sleep(0.2); free = (count[0] - free) / 0.2
print("ready", flush=True)
sys.stdin.readline()
start = time.perf_counter(); before = count[0]
if operation == "save":
    graph.save_to_json(target)
else:
    graph = LeanMemoryGraph.load_from_json(document)
seconds = time.perf_counter() - start
counted = count[0] - before
stop.set(); thread.join()
print(seconds, counted / (free * seconds) if seconds > 0 else 0.0, flush=True)
sys.stdin.readline()
"""


def memory(pid: int) -> tuple[int, int]:
    """Anonymous and file-backed resident bytes of process pid."""
    anon = file = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                anon = int(line.split()[1]) << 10
            elif line.startswith("RssFile:"):
                file = int(line.split()[1]) << 10
    return anon, file


def measure(operation: str, document: str, target: str) -> dict:
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, operation, document, target],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )
    assert child.stdout.readline() == "ready\n"
    anon0, file0 = memory(child.pid)
    peak_anon, peak_file = anon0, file0
    child.stdin.write("go\n")
    child.stdin.flush()
    os.set_blocking(child.stdout.fileno(), False)
    result = ""
    while not result.endswith("\n"):
        anon, file = memory(child.pid)
        peak_anon, peak_file = max(peak_anon, anon), max(peak_file, file)
        result += child.stdout.readline() or ""
        time.sleep(0.001)
    anon_after, _ = memory(child.pid)
    child.stdin.write("end\n")
    child.stdin.flush()
    child.wait()
    seconds, share = (float(x) for x in result.split())
    return {
        "seconds": seconds,
        "other threads": share,
        "peak anon": peak_anon - anon0,
        "kept anon": anon_after - anon0,
        "peak file": peak_file - file0,
    }


def build(entries: int, seed: int) -> cortexa.LeanMemoryGraph:
    rng = random.Random(seed)
    concepts = max(entries // 16, 1)
    names = [f"concept-{i}-{'x' * rng.randrange(12)}" for i in range(concepts)]
    projects = ["alpha", "beta", "gamma", "Global"]
    graph = cortexa.LeanMemoryGraph()
    add = graph.add_association
    for _ in range(entries // 2):
        add(
            names[rng.randrange(concepts)],
            names[rng.randrange(concepts)],
            rng.choice(projects),
            rng.random(),
            rng.randrange(1 << 40),
            rng.random(),
            rng.random() < 0.05,
        )
    return graph


def mib(n: float) -> str:
    return f"{n / (1 << 20):8.1f}"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, nargs="+", default=[200_000, 600_000])
    parser.add_argument("--dir", default=None, help="where the documents go (default: a temp dir)")
    args = parser.parse_args()
    print(f"cortexa: {cortexa.__file__}")
    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        print(
            f"{'entries':>9} {'document':>8} {'operation':>9} {'seconds':>8} {'others':>6}"
            f" {'peak anon':>9} {'kept anon':>9} {'peak file':>9}  peak anon - kept"
        )
        for entries in args.entries:
            document = os.path.join(directory, f"g{entries}.json")
            graph = build(entries, 1)
            graph.save_to_json(document)
            del graph
            size = os.path.getsize(document)
            for operation in ("load", "save"):
                m = measure(operation, document, os.path.join(directory, "saved.json"))
                extra = m["peak anon"] - m["kept anon"]
                print(
                    f"{entries:>9} {mib(size)} {operation:>9} {m['seconds']:8.3f}"
                    f" {m['other threads']:6.0%} {mib(m['peak anon'])} {mib(m['kept anon'])}"
                    f" {mib(m['peak file'])}  {mib(extra)} = {extra / size:4.2f} x document"
                )


if __name__ == "__main__":
    main()
