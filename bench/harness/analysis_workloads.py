"""detect_clusters against networkx; spread_activation against a Python walk."""

import array

import cortexa
import numpy
import orjson

from harness import python_store
from harness.measure import Measure, best_of_each

CLUSTER_PROJECT = "atlas"
# The 32-bit value, so that the dict's float comparison agrees with cortexa's.
CLUSTER_MIN_WEIGHT = float(numpy.float32(0.3))

SPREAD_PROJECT = "atlas"
SPREAD_WEIGHT = float(numpy.float32(0.98))
SPREAD_SALIENCE = float(numpy.float32(0.98))
WINDOW = 3601


def cluster_shape(clusters) -> list[int]:
    return sorted(len(c) for c in clusters)


def measure_clusters(cortexa_graph, adj, repeat: int, python_repeat: int) -> Measure:
    entries = cortexa_graph.edge_count()
    ours = cortexa_graph.detect_clusters(CLUSTER_PROJECT, CLUSTER_MIN_WEIGHT)
    theirs = python_store.networkx_clusters(adj, CLUSTER_PROJECT, CLUSTER_MIN_WEIGHT)
    if cluster_shape(ours) != cluster_shape(theirs):
        raise AssertionError("detect_clusters and networkx found different clusters")
    best = best_of_each(
        {
            "cortexa": lambda: cortexa_graph.detect_clusters(CLUSTER_PROJECT, CLUSTER_MIN_WEIGHT),
            "networkx": lambda: python_store.networkx_clusters(
                adj, CLUSTER_PROJECT, CLUSTER_MIN_WEIGHT
            ),
        },
        {"cortexa": repeat, "networkx": python_repeat},
    )
    seconds, baseline = best["cortexa"], best["networkx"]
    return Measure(
        "detect_clusters",
        entries,
        "entry",
        seconds * 1e9 / entries,
        {"networkx: build the filtered graph + connected_components": baseline * 1e9 / entries},
        note=f"{len(ours)} clusters, the largest of {max(cluster_shape(ours), default=0)} concepts",
    )


def make_reachable(adj: dict) -> None:
    """Turns the dict into one project of strong entries, so that a walk from
    any concept reaches its whole component and touches every entry of it."""
    for neighbours in adj.values():
        for edge in neighbours.values():
            edge["weight"] = SPREAD_WEIGHT
            edge["salience"] = SPREAD_SALIENCE
            edge["project_id"] = SPREAD_PROJECT
            edge["latency_tier"] = 0


def measure_spread(adj: dict, path: str, repeat: int, python_repeat: int, rng) -> list[Measure]:
    """Changes `adj` (see make_reachable) and writes its document to `path`."""
    make_reachable(adj)
    with open(path, "wb") as f:
        f.write(orjson.dumps(python_store.document(adj)))
    graph = cortexa.LeanMemoryGraph.load_from_json(path)
    entries = graph.edge_count()
    names = list(adj)
    starting = [names[i] for i in rng.choice(len(names), 3, replace=False).tolist()]

    # The first call strengthens every entry it crosses; calls within the
    # window after it change nothing, calls a window apart strengthen again.
    reached = graph.spread_activation(starting, SPREAD_PROJECT, WINDOW)
    walked = python_store.spread_activation(adj, starting, SPREAD_PROJECT, WINDOW)
    if set(reached) != set(walked):
        raise AssertionError("spread_activation and the Python walk reached different concepts")
    # No entry can be rescued here, so the walk expands exactly the concepts
    # it activates and crosses each of their entries once.
    traversed = sum(len(adj[name]) for name in reached if name in adj)
    later = iter(range(2 * WINDOW, 10**9, WINDOW))

    def native(now):
        graph.spread_activation(starting, SPREAD_PROJECT, now)

    def python(now):
        python_store.spread_activation(adj, starting, SPREAD_PROJECT, now)

    # What any call must do at least, walk aside: build its result, a new
    # str and a new float per concept reached in a new dict, and free it.
    name_bytes = [name.encode() for name in reached]
    energies = array.array("d", reached.values())

    def result_dict_alone(now):
        dict(zip(map(bytes.decode, name_bytes), energies, strict=True))

    def per_entry(seconds):
        return seconds * 1e9 / traversed

    kinds = {
        "spread_activation, repeated calls": lambda call: lambda: call(WINDOW),
        "spread_activation, strengthening calls": lambda call: lambda: call(next(later)),
    }
    rows = []
    for workload, timed_call in kinds.items():
        best = best_of_each(
            {
                "cortexa": timed_call(native),
                "python": timed_call(python),
                "result": timed_call(result_dict_alone),
            },
            {"cortexa": repeat, "python": python_repeat, "result": repeat},
        )
        seconds = best["cortexa"]
        rows.append(
            Measure(
                workload,
                entries,
                "entry",
                per_entry(seconds),
                {
                    "Python BFS over the dict of dicts": per_entry(best["python"]),
                    "the result dict alone (str, float, insert, free)": per_entry(best["result"]),
                },
                note=f"{traversed / seconds / 1e6:.0f} M entries/s; "
                f"{traversed} entries of {len(reached)} concepts crossed",
            )
        )
    return rows
