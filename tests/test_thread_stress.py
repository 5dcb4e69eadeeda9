"""Eight threads of mixed calls, on one graph and on a graph each, for a
bounded time: no call fails, nothing crashes, and the graph saved at the end
loads back as it was.

Without an interpreter lock (a free-threaded interpreter) the calls really
run at the same moment; with one, the lock switches between them often.
CORTEXA_STRESS_SECONDS sets the time (default 1); the counts are printed
(pytest -s shows them).
"""

import os
import sys
import threading
import time
from fractions import Fraction

import pytest
from cortexa import LeanMemoryGraph

from helpers import Names

THREADS = 8
SECONDS = float(os.environ.get("CORTEXA_STRESS_SECONDS", "1"))


def mixed_calls(g: LeanMemoryGraph, path: str, me: int, n: int) -> int:
    """One round of calls of every kind; returns how many it made."""
    a, b, c = f"t{me}c{n % 23}", f"t{(me + 1) % THREADS}c{n % 17}", f"shared{n % 11}"
    g.add_association(a, b, "p", 0.4, n)
    g.add_association(c, a, "q" if n % 3 else "p", Fraction(1, 3), n, 0.25, n % 5 == 0)
    g._upsert_edge(b, c, "p", 0.2, n, 0.75, False)
    g.strengthen_edge(a, b, n)
    g.record_feedback(a, b, n % 2 == 0, n)
    g.promote_and_strengthen(c, a)
    g.spread_activation(Names([a, c]), "p", n)
    g.get_concepts_for_insight([a], "p")
    g.detect_clusters("p", 0.1)
    g.cluster_label([a, b])
    g.get_cluster_density([a, b, c], "p")
    g.get_graph_data_for_project("q")
    g.node_count()
    g.edge_count()
    calls = 14
    if n % 4 == 0:
        g.decay_and_prune(0.01)
        g.get_graph_data()
        calls += 2
    if n % 8 == 0:
        g.to_json_str()
        g.save_to_json(path)
        loaded = LeanMemoryGraph.load_from_json(path)
        loaded.node_count()
        calls += 4
    return calls


def consistent(g: LeanMemoryGraph) -> None:
    data = g.get_graph_data()
    assert g.edge_count() == sum(len(targets) for targets in data.values())
    assert g.node_count() == len(data)


@pytest.mark.parametrize("sharing", ["one graph", "a graph each"])
def test_eight_threads_of_mixed_calls(tmp_path, sharing):
    if sharing == "one graph":
        shared = LeanMemoryGraph()
        graphs = [shared] * THREADS
        paths = [str(tmp_path / "shared.json")] * THREADS
    else:
        graphs = [LeanMemoryGraph() for _ in range(THREADS)]
        paths = [str(tmp_path / f"own{i}.json") for i in range(THREADS)]
    stop = threading.Event()
    start = threading.Barrier(THREADS + 1)
    calls = [0] * THREADS
    errors = []

    def run(me: int) -> None:
        start.wait()
        n = 0
        try:
            while not stop.is_set():
                calls[me] += mixed_calls(graphs[me], paths[me], me, n)
                n += 1
        except BaseException as exc:
            errors.append((me, exc))
            stop.set()

    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
        for t in threads:
            t.start()
        start.wait()
        time.sleep(SECONDS)
        stop.set()
        for t in threads:
            t.join(60)
        assert not any(t.is_alive() for t in threads)
    finally:
        sys.setswitchinterval(previous)
    print(f"\n{sharing}: calls per thread {calls}, errors {len(errors)}")
    assert errors == []
    assert all(n > 0 for n in calls)
    ends = 1 if sharing == "one graph" else THREADS
    for g, path in zip(graphs[:ends], paths[:ends], strict=True):
        consistent(g)
        g.save_to_json(path)
        loaded = LeanMemoryGraph.load_from_json(path)
        assert loaded.to_json_str() == g.to_json_str()
        assert (loaded.node_count(), loaded.edge_count()) == (g.node_count(), g.edge_count())
