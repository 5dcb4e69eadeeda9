"""Document operations measured in a fresh process each: how far memory grows.

A fresh process per measure, so that memory an earlier operation freed
cannot hide part of the next one's.

- `peak_growth`: the growth of the peak resident set (reset just before)
  and of the resident set after, over the resident set before, for one
  operation: cortexa's to_json_str, save_to_json, load_from_json (of any
  file, so of any reader's layout) or orjson's dumps and loads.
- `file_memory`: a load or a save sampled every millisecond from /proc:
  anonymous memory (the heap: the store, any copy of the text) apart from
  mapped file pages (the page cache a mapping shows), and how far a thread
  of the same process got meanwhile, as a share of its free-running count
  (0 % when the operation held the interpreter lock throughout).
"""

import os
import subprocess
import sys
import time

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

PEAK_OPERATIONS = ("to_json_str", "save_to_json", "load_from_json", "orjson.dumps", "orjson.loads")


def peak_growth(what: str, path: str, out: str) -> tuple[int, int]:
    """Bytes: (peak growth, growth kept after) of operation `what` on document
    `path`; a save writes `out`."""
    result = subprocess.run(
        [sys.executable, "-c", PEAK_CHILD, what, path, out],
        check=True,
        capture_output=True,
        text=True,
    )
    peak, kept = result.stdout.split()
    return int(peak), int(kept)


FILE_CHILD = r"""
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


def resident(pid: int) -> tuple[int, int]:
    """Anonymous and file-backed resident bytes of process pid."""
    anon = file = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                anon = int(line.split()[1]) << 10
            elif line.startswith("RssFile:"):
                file = int(line.split()[1]) << 10
    return anon, file


def file_memory(operation: str, document: str, target: str) -> dict:
    """A "load" of `document` or a "save" (of it, loaded) to `target`."""
    child = subprocess.Popen(
        [sys.executable, "-c", FILE_CHILD, operation, document, target],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )
    assert child.stdout.readline() == "ready\n"
    anon0, file0 = resident(child.pid)
    peak_anon, peak_file = anon0, file0
    child.stdin.write("go\n")
    child.stdin.flush()
    os.set_blocking(child.stdout.fileno(), False)
    result = ""
    while not result.endswith("\n"):
        anon, file = resident(child.pid)
        peak_anon, peak_file = max(peak_anon, anon), max(peak_file, file)
        result += child.stdout.readline() or ""
        time.sleep(0.001)
    anon_after, _ = resident(child.pid)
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
