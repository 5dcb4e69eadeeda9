"""to_json_str, save_to_json and load_from_json on one generated graph: speed
against orjson, each reader's speed, the floors below them, and how far each
operation makes memory grow, measured in a fresh process.

The workloads, baselines and children are those of bench/harness; this entry
runs them on one larger document, with the memory measures that `make bench`
leaves out. A load maps its file, so its peak counts the file's pages (page
cache, given back when the load ends) beside the heap. Quote the ratios: the
absolute rates drift with the machine's load.

    python bench/documents.py [--entries 1.6m] [--rounds 5] [--dir PATH]
"""

import argparse
import os
import tempfile

import cortexa
import orjson
from harness import python_store
from harness.document_workloads import (
    measure_documents,
    measure_floors,
    measure_readers,
    reader_files,
    write_synced,
)
from harness.generate import entries_arg, generate
from harness.process_workloads import PEAK_OPERATIONS, peak_growth


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=entries_arg, default="1.6m")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dir", default=None, help="directory for the files (default: a temp dir)")
    args = parser.parse_args()

    document = python_store.document(python_store.dict_of_dicts(generate(args.entries, args.seed)))
    text = orjson.dumps(document, option=orjson.OPT_SORT_KEYS)
    megabytes = len(text) / 1e6
    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        path = os.path.join(directory, "graph.json")
        write_synced(path, text)
        graph = cortexa.LeanMemoryGraph.load_from_json(path)
        entries = graph.edge_count()
        print(
            f"{graph.node_count()} concepts, {entries} directed entries, "
            f"document {megabytes:.0f} MB ({'not ' if text.isascii() else ''}with non-ASCII)"
        )
        print("\nns per entry; ratio: the baseline's time over ours (processor time)")
        measures = measure_documents(graph, document, path, args.rounds)
        measures += measure_readers(text, entries, directory, args.rounds)
        for m in measures:
            baselines = ", ".join(
                f"{name} {ns:,.1f} ({ns / m.cortexa:.2f}x)" for name, ns in m.baselines.items()
            )
            print(f"  {m.workload}: {m.cortexa:,.1f} | {baselines} | {m.note}")

        print("\nfloors, MB/s of processor time:")
        for name, seconds in measure_floors(text, directory, args.rounds).items():
            print(f"  {name}: {megabytes / seconds:.0f}")

        print(
            "\nmemory beyond what the process held before, each in a fresh process"
            " (peak; held after, i.e. the result):"
        )
        out = os.path.join(directory, "saved.json")
        peaks = [(what, path) for what in PEAK_OPERATIONS]
        peaks += [
            (f"load_from_json, {reader} reader", file)
            for reader, file in reader_files(text, directory).items()
            if reader != "canonical"
        ]
        for what, file in peaks:
            peak, kept = peak_growth(what.split(",")[0], file, out)
            print(
                f"  {what:>32}: peak {peak / 1e6:6.0f} MB = {peak / len(text):4.2f}x the document;"
                f" held after {kept / 1e6:6.0f} MB"
            )


if __name__ == "__main__":
    main()
