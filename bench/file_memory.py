"""Memory of load_from_json and save_to_json, and how long other threads wait.

Each operation runs in a child process that bench/harness samples every
millisecond (harness/process_workloads.py): anonymous memory apart from
mapped file pages, and how far a thread of the child got meanwhile. The
baselines are the document's size and the memory the loaded store keeps:

- a load that copied the file would peak at about store + document in
  anonymous memory; a load from a mapping peaks at about the store;
- a save that keeps its text in memory grows by about the document; one that
  writes while it prints, by about its piece.

    python bench/file_memory.py [--entries 200k 600k] [--dir PATH]
"""

import argparse
import os
import tempfile

import cortexa
import orjson
from harness import python_store
from harness.document_workloads import write_synced
from harness.generate import entries_arg, generate
from harness.process_workloads import file_memory


def mib(n: float) -> str:
    return f"{n / (1 << 20):8.1f}"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=entries_arg, nargs="+", default=["200k", "600k"])
    parser.add_argument("--seed", type=int, default=1)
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
            adj = python_store.dict_of_dicts(generate(entries, args.seed))
            write_synced(
                document, orjson.dumps(python_store.document(adj), option=orjson.OPT_SORT_KEYS)
            )
            del adj
            size = os.path.getsize(document)
            for operation in ("load", "save"):
                m = file_memory(operation, document, os.path.join(directory, "saved.json"))
                extra = m["peak anon"] - m["kept anon"]
                print(
                    f"{entries:>9} {mib(size)} {operation:>9} {m['seconds']:8.3f}"
                    f" {m['other threads']:6.0%} {mib(m['peak anon'])} {mib(m['kept anon'])}"
                    f" {mib(m['peak file'])}  {mib(extra)} = {extra / size:4.2f} x document"
                )


if __name__ == "__main__":
    main()
