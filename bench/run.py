"""Every workload of cortexa against its baselines, at several graph sizes.

For each size a realistic graph is generated (fixed seed) and each workload
is timed on cortexa and on its baselines in this same process; memory is
measured in child processes. Writes a Markdown report and a log-log plot of
time per entry against graph size.

    python bench/run.py [--sizes 10k,100k,1m] [--decay-sizes 10m] [--memory-entries 500k]
                        [--out FILE] [--json FILE]
    python bench/run.py --smoke      # smallest size only, report in a temp dir
    python bench/run.py --only decay,spread_activation --sizes 1m   # some workloads

With --only (any of the names in WORKLOADS) or --smoke, the report goes to a
temp dir unless --out names a file: bench/RESULTS.md holds whole runs only.
"""

import argparse
import datetime
import os
import platform
import sys
import tempfile
import time

import cortexa
import networkx
import numpy
import orjson
from harness import memory, python_store, report
from harness.analysis_workloads import measure_clusters, measure_spread
from harness.bulk_workloads import measure_bulk
from harness.document_workloads import measure_documents
from harness.generate import entries_arg, generate
from harness.removal_workloads import measure_removals, measure_scan
from harness.store_workloads import measure_add_association, measure_decay

HERE = os.path.dirname(os.path.abspath(__file__))
MEMORY_DEGREES = (2, 8, 32)
WORKLOADS = (
    "documents",
    "detect_clusters",
    "decay_and_prune",
    "removals",
    "add_association",
    "add_associations",
    "spread_activation",
    "memory",
)


def say(*parts) -> None:
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


def run_size(entries: int, directory: str, seed: int, only: set[str]) -> list:
    large = entries >= 1_000_000
    repeat, python_repeat = (2, 1) if large else (3, 2)
    calls = 200_000 if entries >= 100_000 else 20_000
    rng = numpy.random.default_rng(seed + entries)

    graph = generate(entries, seed)
    adj = python_store.dict_of_dicts(graph)
    path = os.path.join(directory, "graph.json")
    with open(path, "wb") as f:
        f.write(orjson.dumps(python_store.document(adj), option=orjson.OPT_SORT_KEYS))
    ours = cortexa.LeanMemoryGraph.load_from_json(path)
    say(f"{ours.edge_count()} entries, {ours.node_count()} concepts")
    rows = []
    if "documents" in only:
        say("documents")
        rows += measure_documents(ours, python_store.document(adj), path, repeat)
    if "detect_clusters" in only:
        say("detect_clusters")
        rows.append(measure_clusters(ours, adj, repeat, python_repeat))
    if "decay_and_prune" in only:
        say("decay_and_prune")
        fresh = cortexa.LeanMemoryGraph.load_from_json(path)
        rows.append(measure_decay(fresh, repeat, rng))
        del fresh
    if "removals" in only:
        say("removals")
        fresh = cortexa.LeanMemoryGraph.load_from_json(path)
        rows += measure_removals(fresh, adj, graph, calls, rng)
        del fresh
    if "add_association" in only:
        say("add_association")
        rows += measure_add_association(ours, adj, graph, calls, repeat, rng)
    if "add_associations" in only:
        say("add_associations")
        rows += measure_bulk(
            ours, lambda: cortexa.LeanMemoryGraph.load_from_json(path), graph, calls, repeat, rng
        )
    del ours
    if "spread_activation" in only:
        say("spread_activation")
        rows += measure_spread(adj, path, repeat, python_repeat, rng)
    os.remove(path)
    # Rows are filed under the size asked for, though adding grew the graph.
    for row in rows:
        row.entries = entries
    return rows


def run_decay_only(entries: int, directory: str, seed: int) -> list:
    """Decay alone at a size too large for the other workloads' baselines (a
    dict of dicts, networkx, a Python walk) to run in reasonable time: its
    floors are numpy passes over arrays, which scale."""
    graph = generate(entries, seed)
    adj = python_store.dict_of_dicts(graph)
    del graph
    path = os.path.join(directory, "graph.json")
    with open(path, "wb") as f:
        f.write(orjson.dumps(python_store.document(adj), option=orjson.OPT_SORT_KEYS))
    del adj
    ours = cortexa.LeanMemoryGraph.load_from_json(path)
    os.remove(path)
    say(f"{ours.edge_count()} entries, {ours.node_count()} concepts: decay_and_prune only")
    rows = [measure_decay(ours, 2, numpy.random.default_rng(seed + entries))]
    say("remove_concept, one-way entries")
    rows.append(measure_scan(ours, [f"concept {i}" for i in range(1000)]))
    for row in rows:
        row.entries = entries
    return rows


def run_memory(entries: int, directory: str, seed: int) -> dict[str, dict[str, float]]:
    graphs = {f"uniform, {d} entries per concept": d for d in MEMORY_DEGREES}
    graphs["power law (the generated graph)"] = None
    figures = {}
    for label, degree in graphs.items():
        say(f"memory: {label}")
        graph = generate(entries, seed, degree=degree)
        inputs = memory.write_inputs(graph, python_store.dict_of_dicts(graph), directory, "memory")
        del graph
        figures[label] = memory.measure(inputs)
    return figures


def machine() -> str:
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            model = next(
                line.split(":", 1)[1].strip() for line in f if line.startswith("model name")
            )
    except (OSError, StopIteration):
        pass
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    return f"{model}, {os.cpu_count()} logical CPUs, load average {load} at the start"


def load_at_end() -> str:
    return "Load average at the end: " + ", ".join(f"{x:.1f}" for x in os.getloadavg()) + "."


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="10k,100k,1m", help="directed entries, e.g. 10k,1m,10m")
    parser.add_argument(
        "--memory-entries", default="500k", help="entries per memory graph; 0: skip"
    )
    parser.add_argument(
        "--decay-sizes", default="", help="larger sizes at which only decay_and_prune runs"
    )
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", help="report file (default bench/RESULTS.md)")
    parser.add_argument("--json", help="also write the figures to this file, unrounded")
    parser.add_argument("--smoke", action="store_true", help="smallest size, report in a temp dir")
    parser.add_argument(
        "--only", help="comma-separated workloads to run (default: all): " + ", ".join(WORKLOADS)
    )
    parser.add_argument("--command", default="python bench/run.py " + " ".join(sys.argv[1:]))
    args = parser.parse_args()
    only = set(WORKLOADS) if not args.only else {w.strip() for w in args.only.split(",")}
    if only - set(WORKLOADS):
        parser.error(f"unknown workloads: {', '.join(sorted(only - set(WORKLOADS)))}")
    sizes = sorted(entries_arg(s) for s in args.sizes.split(","))
    decay_sizes = sorted(entries_arg(s) for s in args.decay_sizes.split(",") if s.strip())
    memory_entries = entries_arg(args.memory_entries)
    if args.smoke:
        sizes, memory_entries = sizes[:1], min(memory_entries, sizes[0])
        decay_sizes = []

    started = datetime.datetime.now(datetime.UTC)
    context = [
        f"Command: `{args.command.strip()}`",
        "",
        f"Run: {started:%Y-%m-%d %H:%M} UTC, commit {report.commit()}; {machine()}.",
        f"Python {platform.python_version()}, numpy {numpy.__version__}, orjson "
        f"{orjson.__version__}, networkx {networkx.__version__}.",
        "",
        f"Graphs: generated with seed {args.seed}; word-like names of 2 to ~30 bytes, some not"
        " ASCII; power-law degrees (about 16 entries per concept on average, hubs with"
        " thousands); three projects and Global; varied weights, saliences, resistances,"
        " tiers, times and counters; 1 % landmarks. The spreading workload turns the same"
        " graph into one project of strong entries, so that a walk crosses its whole component.",
    ]
    with tempfile.TemporaryDirectory(prefix="cortexa-bench-") as directory:
        measures = []
        for entries in sizes:
            say(f"=== graph of {entries} directed entries")
            measures += run_size(entries, directory, args.seed, only)
        if "decay_and_prune" not in only:
            decay_sizes = []
        if "memory" not in only:
            memory_entries = 0
        for entries in decay_sizes:
            say(f"=== graph of {entries} directed entries, decay only")
            measures += run_decay_only(entries, directory, args.seed)
        figures = run_memory(memory_entries, directory, args.seed) if memory_entries else {}
        if (args.smoke or args.only) and not args.out:
            out = os.path.join(directory, "RESULTS.md")
        else:
            out = args.out or os.path.join(HERE, "RESULTS.md")
        plot_path = os.path.join(os.path.dirname(os.path.abspath(out)), "time_per_entry.png")
        context[2] += " " + load_at_end()
        report.write(out, plot_path, measures, figures, memory_entries, context)
        if args.json:
            report.write_json(args.json, measures, figures)
        with open(out, encoding="utf-8") as f:
            print(f.read())
    elapsed = datetime.datetime.now(datetime.UTC) - started
    say(f"wrote {out} in {elapsed.total_seconds():.0f} s")


if __name__ == "__main__":
    main()
