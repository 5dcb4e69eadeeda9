"""The scale record: a graph of up to a hundred million entries, loaded, used,
saved, with the peak memory of its load and the disk's own speed beside the
save. Writes the "Scale" section of bench/RESULTS.md (`make bench-scale`;
not part of CI: at 100 M entries it needs about 6 GiB of memory, about 50 GB
of disk for the document and its saved copy, and several minutes).

For each size a document is generated straight to a file
(harness/scale_document.py, faster than building the graph through Python
calls), then a fresh interpreter loads it and times, on the loaded graph:
one pass of decay, spreading activation from a few concepts, cluster
detection over the whole graph, a save to a file beside the document, and a
save to /dev/null (the printer alone: nothing reaches a disk). After it, `dd`
writes as many bytes with fsync into the same directory: the disk's speed.
Times of file work are wall times (a save waits for the disk by design);
the others are processor times of the child.

Peak memory is the child's VmHWM (its peak resident set; unlike ru_maxrss it
does not keep the peak of the process that started the child), taken before
and after the load; the graph is the anonymous memory that the load left
resident.

    python bench/scale.py [--sizes 1m,10m,100m] [--data /work/scale-data] [--out FILE]
    python bench/scale.py --child DOCUMENT   (one fresh interpreter; prints JSON)
"""

import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import report, scale_document  # noqa: E402
from harness.generate import entries_arg  # noqa: E402

GiB = 1 << 30


def status(field: str) -> int:
    with open("/proc/self/status") as lines:
        line = next(line for line in lines if line.startswith(field + ":"))
    return int(line.split()[1]) * 1024


def child(path: str) -> dict:
    """Everything measured on one loaded graph, in this fresh interpreter."""
    import cortexa

    figures = {"peak_before": status("VmHWM"), "anonymous_before": status("RssAnon")}
    wall, cpu = time.perf_counter(), time.process_time()
    graph = cortexa.LeanMemoryGraph.load_from_json(path)
    figures["load_wall"] = time.perf_counter() - wall
    figures["load_cpu"] = time.process_time() - cpu
    figures["peak_after_load"] = status("VmHWM")
    figures["graph"] = status("RssAnon") - figures["anonymous_before"]
    figures["entries"] = graph.edge_count()
    figures["concepts"] = graph.node_count()

    cpu = time.process_time()
    figures["pruned"] = graph.decay_and_prune(0.01)
    figures["decay_cpu"] = time.process_time() - cpu

    concepts = figures["concepts"]
    seeds = [scale_document.concept_name(i * concepts // 10) for i in range(10)]
    cpu = time.process_time()
    reached = sum(len(graph.spread_activation([seed], "atlas", 1_800_000_000)) for seed in seeds)
    figures["spread_cpu_per_call"] = (time.process_time() - cpu) / len(seeds)
    figures["spread_reached_per_call"] = reached / len(seeds)

    cpu = time.process_time()
    figures["clusters"] = len(graph.detect_clusters("atlas", 0.5))
    figures["clusters_cpu"] = time.process_time() - cpu

    saved = path + ".saved"
    wall = time.perf_counter()
    graph.save_to_json(saved)
    figures["save_wall"] = time.perf_counter() - wall
    figures["saved_bytes"] = os.path.getsize(saved)
    os.unlink(saved)

    wall = time.perf_counter()
    graph.save_to_json("/dev/null")
    figures["print_wall"] = time.perf_counter() - wall
    figures["peak_end"] = status("VmHWM")
    return figures


def dd_seconds(directory: str, size: int) -> float:
    """Wall time of dd writing `size` bytes with fsync into `directory`."""
    target = os.path.join(directory, "dd.bin")
    block = 1 << 20
    wall = time.perf_counter()
    subprocess.run(
        [
            "dd",
            "if=/dev/zero",
            f"of={target}",
            f"bs={block}",
            f"count={-(-size // block)}",
            "conv=fsync",
            "status=none",
        ],
        check=True,
    )
    seconds = time.perf_counter() - wall
    os.unlink(target)
    return seconds


def label(entries: int) -> str:
    return f"{entries // 1_000_000} M" if entries >= 1_000_000 else f"{entries // 1000} K"


def run_size(entries: int, directory: str) -> dict:
    path = os.path.join(directory, f"scale-{entries}.json")
    wall = time.perf_counter()
    written = scale_document.write(path, entries)
    size = os.path.getsize(path)
    say(f"{label(entries)}: wrote {size / 1e9:.2f} GB in {time.perf_counter() - wall:.0f} s")
    free = shutil.disk_usage(directory).free
    if free < 1.1 * size:
        os.unlink(path)
        raise SystemExit(
            f"bench-scale: {free / 1e9:.0f} GB free, a copy of the document needs more"
        )
    try:
        done = subprocess.run(
            [sys.executable, os.path.abspath(__file__), "--child", path],
            capture_output=True,
            text=True,
            check=False,
        )
        if done.returncode != 0:
            raise SystemExit(f"bench-scale: the child failed:\n{done.stderr}")
        figures = json.loads(done.stdout)
    finally:
        os.unlink(path)
    assert figures["entries"] == written
    figures["document"] = size
    # Decay changed weights, so the saved text differs a little in length.
    figures["dd_wall"] = dd_seconds(directory, figures["saved_bytes"])
    say(f"{label(entries)}: {json.dumps(figures)}")
    return figures


def say(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


def section(results: dict, context: list[str]) -> list[str]:
    def mbps(figures, seconds, key="document"):
        return f"{figures[key] / seconds / 1e6:.0f}"

    lines = [
        *context,
        "",
        "| entries | document | load, wall (MB/s) | load, processor | peak beyond the start"
        " | the graph | peak − graph | ≤ graph + 1 GiB |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for entries, f in results.items():
        peak = f["peak_after_load"] - f["peak_before"]
        lines.append(
            f"| {label(entries)} | {f['document'] / 1e9:.2f} GB | {f['load_wall']:.1f} s"
            f" ({mbps(f, f['load_wall'])}) | {f['load_cpu']:.1f} s | {peak / GiB:.2f} GiB"
            f" | {f['graph'] / GiB:.2f} GiB | {(peak - f['graph']) / GiB:.3f} GiB"
            f" | {'yes' if peak <= f['graph'] + GiB else 'no'} |"
        )
    lines += [
        "",
        "| entries | save, wall (MB/s) | printing alone: save to /dev/null (MB/s)"
        " | dd with fsync, same bytes (MB/s) | save ÷ slower of the two | ≤ 1.25 |",
        "|---|---|---|---|---|---|",
    ]
    saved = "saved_bytes"
    for entries, f in results.items():
        ratio = f["save_wall"] / max(f["print_wall"], f["dd_wall"])
        lines.append(
            f"| {label(entries)} | {f['save_wall']:.1f} s ({mbps(f, f['save_wall'], saved)})"
            f" | {f['print_wall']:.1f} s ({mbps(f, f['print_wall'], saved)})"
            f" | {f['dd_wall']:.1f} s ({mbps(f, f['dd_wall'], saved)}) | {ratio:.2f}"
            f" | {'yes' if ratio <= 1.25 else 'no'} |"
        )
    lines += [
        "",
        "| entries | decay, one pass (ns an entry) | clusters of a project (ns an entry)"
        " | spreading, one call (ms; concepts reached) |",
        "|---|---|---|---|",
    ]
    for entries, f in results.items():
        lines.append(
            f"| {label(entries)} | {f['decay_cpu'] / f['entries'] * 1e9:.2f}"
            f" | {f['clusters_cpu'] / f['entries'] * 1e9:.1f}"
            f" | {f['spread_cpu_per_call'] * 1e3:.2f}; {f['spread_reached_per_call']:.0f} |"
        )
    return lines


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="1m,10m,100m")
    parser.add_argument("--data", default="/work/scale-data")
    parser.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"))
    parser.add_argument("--command", default="python bench/scale.py " + " ".join(sys.argv[1:]))
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(child(args.child)))
        return

    os.makedirs(args.data, exist_ok=True)
    started = datetime.datetime.now(datetime.UTC)
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    results = {}
    for entries in sorted(entries_arg(s) for s in args.sizes.split(",")):
        results[entries] = run_size(entries, args.data)
    context = [
        f"Command: `{args.command.strip()}`; run {started:%Y-%m-%d %H:%M} UTC, commit"
        f" {report.commit()}; load average {load} at the start, the machine shared. Documents"
        f" in {args.data} ({shutil.disk_usage(args.data).total / 1e9:.0f} GB file system),"
        " generated straight to the file (bench/harness/scale_document.py): 16 entries a"
        " concept, four projects, varied fields, about 247 bytes an entry. Each size in a"
        " fresh interpreter; peaks are VmHWM, beyond what the interpreter held before the load.",
    ]
    report.replace_section(args.out, "Scale", section(results, context))
    say(f"wrote the Scale section of {args.out}")


if __name__ == "__main__":
    main()
