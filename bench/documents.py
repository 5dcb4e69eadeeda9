"""Speed and peak memory of to_json_str, save_to_json and load_from_json.

Generates a dict of dicts with the content of a graph (word-like names of
varied length, some not ASCII; power-law degrees; varied fields), writes it
with orjson (sorted keys give exactly cortexa's document, which is checked)
and loads it into cortexa. Then, on that one document and in the same run:

- speed, best of several rounds: cortexa against orjson.dumps with sorted
  keys (for writing) and orjson.loads (for reading) on the same data, and
  the floors that bound ours: bytes.decode of the text (every str that
  to_json_str returns must be built that way through the limited API) and
  writing the bytes to a file;
- peak memory: each operation once in a fresh process, as the growth of the
  process's peak resident set (reset just before) over its resident set at
  that moment. A load maps its file, so its peak counts the file's pages
  (page cache, given back when the load ends) beside the heap.

MB/s counts the document's bytes; quote the ratios, as the absolute rates
drift with the machine's load.

    python bench/documents.py [--concepts N] [--degree D] [--rounds R] [--dir PATH]
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

import cortexa
import numpy
import orjson

SYLLABLES = "ka to ri mem or al gra ph sto re con cept ne ur la te ncy x qu an tum".split()
SYLLABLES += ["é", "ü", "ß", "日", "本", "ø"]
PROJECTS = ["alpha", "beta-project", "gamma research", "Global"]


def word(rng: random.Random) -> str:
    text = "".join(rng.choice(SYLLABLES) for _ in range(rng.choice([1, 2, 2, 3, 3, 4, 5, 6, 9])))
    if rng.random() < 0.15:
        text += " " + "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))
    return text


def f32(values):
    return [float(v) for v in numpy.asarray(values, dtype=numpy.float32)]


def generate(concepts: int, degree: int, seed: int) -> dict:
    """A dict of dicts holding what a graph's document holds."""
    rng = random.Random(seed)
    names = list(dict.fromkeys(word(rng) + str(i % 1000) for i in range(concepts)))
    count = len(names)
    adj = {}
    for name in names:
        # Power-law degrees, about `degree` entries per concept on average.
        size = min(count, int(degree * 0.6 * rng.paretovariate(2.5)))
        neighbours = rng.sample(names, size)
        weights = f32([rng.random() for _ in neighbours])
        saliences = f32([rng.choice([0.5, rng.random()]) for _ in neighbours])
        resistances = f32([1.0 + 0.1 * rng.randrange(6) for _ in neighbours])
        adj[name] = {
            other: {
                "created_at": rng.randrange(1 << 41),
                "decay_resistance": resistances[i],
                "is_landmark": rng.random() < 0.01,
                "last_strengthened": rng.randrange(1 << 41),
                "latency_tier": rng.choice([0, 0, 0, 1, 2, 10]),
                "project_id": rng.choice(PROJECTS),
                "retrieval_count": rng.choice([0, 0, 1, rng.randrange(1000)]),
                "salience": saliences[i],
                "useful_count": rng.choice([0, 0, rng.randrange(100)]),
                "weight": weights[i],
            }
            for i, other in enumerate(neighbours)
        }
    return {"graph": {"adj": adj}, "version": 2}


def best_time(action, rounds: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def cpu_time(action) -> float:
    """The process's processor time (user and system) for one run: on a
    machine shared by many busy processes it drifts less than the wall time."""
    start = time.process_time()
    action()
    return time.process_time() - start


def write_synced(path: str, data: bytes) -> None:
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def read_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


# Run in a fresh process: prepares, resets the peak resident set, runs one
# operation and prints the growth in bytes of the peak and of what the
# process still holds (the result) over the resident set before.
PEAK_CHILD = r"""
import sys, cortexa, orjson
def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
what, path, out = sys.argv[1:4]
writes = what in ("to_json_str", "save_to_json")
graph = cortexa.LeanMemoryGraph.load_from_json(path) if writes else None
data = open(path, "rb").read() if what.startswith("orjson") else None
document = orjson.loads(data) if what == "orjson.dumps" else None
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
if what == "to_json_str": result = graph.to_json_str()
elif what == "save_to_json": graph.save_to_json(out)
elif what == "load_from_json": result = cortexa.LeanMemoryGraph.load_from_json(path)
elif what == "orjson.loads": result = orjson.loads(data)
elif what == "orjson.dumps": result = orjson.dumps(document, option=orjson.OPT_SORT_KEYS)
print(status("VmHWM") - before, status("VmRSS") - before)
"""


def peak_growth(what: str, path: str, out: str) -> tuple[int, int]:
    result = subprocess.run(
        [sys.executable, "-c", PEAK_CHILD, what, path, out],
        check=True,
        capture_output=True,
        text=True,
    )
    peak, kept = result.stdout.split()
    return int(peak), int(kept)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--concepts", type=int, default=100_000)
    parser.add_argument("--degree", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dir", default=None, help="directory for the files (default: a temp dir)")
    args = parser.parse_args()

    document = generate(args.concepts, args.degree, seed=1)
    text = orjson.dumps(document, option=orjson.OPT_SORT_KEYS)
    megabytes = len(text) / 1e6

    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        ours = os.path.join(directory, "graph.json")
        theirs = os.path.join(directory, "baseline.json")
        write_synced(ours, text)
        graph = cortexa.LeanMemoryGraph.load_from_json(ours)
        if graph.to_json_str().encode() != text:
            raise SystemExit("cortexa's document differs from orjson's text of the same data")
        print(
            f"{graph.node_count()} concepts, {graph.edge_count()} directed entries, "
            f"document {megabytes:.0f} MB ({'not ' if text.isascii() else ''}with non-ASCII)"
        )

        def dumps():
            return orjson.dumps(document, option=orjson.OPT_SORT_KEYS)

        rows = [
            ("to_json_str", graph.to_json_str, "orjson.dumps, sorted keys", dumps),
            (
                "save_to_json",
                lambda: graph.save_to_json(ours),
                "orjson.dumps, sorted keys + write + fsync",
                lambda: write_synced(theirs, dumps()),
            ),
            (
                "load_from_json",
                lambda: cortexa.LeanMemoryGraph.load_from_json(ours),
                "read + orjson.loads",
                lambda: orjson.loads(read_bytes(ours)),
            ),
        ]
        print(
            f"\nMB/s of wall time, then of processor time; ratio: the baseline's time over ours\n"
            f"{'operation':>15}  {'wall':>5} {'cpu':>5}  {'ratio':>11}  baseline (wall, cpu)"
        )
        for name, action, baseline, baseline_action in rows:
            # Turns, so that a change in the machine's load hits both sides.
            wall, cpu, baseline_wall, baseline_cpu = (float("inf"),) * 4
            for _ in range(args.rounds):
                wall = min(wall, best_time(action, 1))
                cpu = min(cpu, cpu_time(action))
                baseline_wall = min(baseline_wall, best_time(baseline_action, 1))
                baseline_cpu = min(baseline_cpu, cpu_time(baseline_action))
            print(
                f"{name:>15}  {megabytes / wall:5.0f} {megabytes / cpu:5.0f}  "
                f"{baseline_wall / wall:4.1f}x {baseline_cpu / cpu:4.1f}x  "
                f"{baseline}: {megabytes / baseline_wall:.0f}, {megabytes / baseline_cpu:.0f}"
            )

        floors = [
            ("bytes.decode of the text (builds the str)", lambda: text.decode()),
            ("write + fsync of the text", lambda: write_synced(theirs, text)),
            ("reading the file", lambda: read_bytes(ours)),
        ]
        print("\nfloors, MB/s (wall, cpu):")
        for name, action in floors:
            wall = best_time(action, args.rounds)
            cpu = min(cpu_time(action) for _ in range(args.rounds))
            print(f"  {name}: {megabytes / wall:.0f}, {megabytes / cpu:.0f}")

        print(
            "\nmemory beyond what the process held before, each in a fresh process"
            " (peak; held after, i.e. the result):"
        )
        for what in [
            "to_json_str",
            "save_to_json",
            "load_from_json",
            "orjson.dumps",
            "orjson.loads",
        ]:
            peak, kept = peak_growth(what, ours, theirs)
            print(
                f"  {what:>15}: peak {peak / 1e6:6.0f} MB = {peak / len(text):4.2f}x the document;"
                f" held after {kept / 1e6:6.0f} MB"
            )


if __name__ == "__main__":
    main()
