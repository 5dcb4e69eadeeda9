"""A day in the life of an agent's associative memory.

Run it with `make demo`. Each step prints what it did to the graph. Times are
the caller's own clock (here: seconds since the day began); cortexa never
reads a clock itself.
"""

import json
import os
import tempfile

import cortexa


def show(step: str, graph: cortexa.LeanMemoryGraph) -> None:
    print(f"{step}\n    -> {graph.node_count()} concepts, {graph.edge_count()} directed edges")


def yesterday(path: str) -> None:
    """Leaves yesterday's memory at `path`, as the agent would have saved it."""
    graph = cortexa.LeanMemoryGraph()
    graph.add_association("python", "typing", "backend", 0.5, current_time=0)
    graph.save_to_json(path)


def main() -> None:
    # The day's file lives in a folder that is removed at the end, so the
    # demo leaves nothing behind.
    with tempfile.TemporaryDirectory(prefix="cortexa-day-") as folder:
        day(os.path.join(folder, "memory.json"))


def day(path: str) -> cortexa.LeanMemoryGraph:
    """Lives one day with the memory kept at `path` and returns it as saved."""
    yesterday(path)
    graph = cortexa.LeanMemoryGraph.load_from_json(path)
    show("Morning: yesterday's memory loaded", graph)

    # The agent reads about a project and records what goes together.
    graph.add_association("python", "asyncio", "backend", 0.4, current_time=1_000)
    graph.add_association("asyncio", "event loop", "backend", 0.5, current_time=1_200, salience=0.9)
    graph.add_association("event loop", "callbacks", "backend", 0.6, current_time=1_300)
    graph.add_association("deploy", "friday", "Global", 0.3, current_time=1_500, is_landmark=True)
    graph.add_association("coffee", "standup", "office", 0.1, current_time=1_600, salience=0.2)
    show("Recorded five associations (each stored in both directions)", graph)

    # Meeting the same pair again strengthens it instead of duplicating it.
    graph.add_association("python", "asyncio", "backend", 0.4, current_time=4_000)
    weight = graph.get_graph_data()["python"]["asyncio"]
    print(f"Seen 'python' and 'asyncio' together again\n    -> weight now {weight:.3f}")

    # Retrieval: what does "python" bring to mind in the backend project?
    recalled = graph.spread_activation(["python"], "backend", 5_000)
    ranked = ", ".join(f"{name} {energy:.2f}" for name, energy in sorted(recalled.items()))
    print(f"Spreading activation from 'python' in 'backend'\n    -> {ranked}")

    # The agent used "asyncio" in its answer and it helped.
    graph.record_feedback("python", "asyncio", True, 9_000)
    edge = json.loads(graph.to_json_str())["graph"]["adj"]["python"]["asyncio"]
    print(
        "Feedback: 'asyncio' was useful\n"
        f"    -> retrieval_count {edge['retrieval_count']}, useful_count {edge['useful_count']}, "
        f"weight {edge['weight']:.3f}"
    )

    # Clusters of the backend project, and their hubs and density.
    for cluster in graph.detect_clusters("backend", 0.5):
        print(
            f"Cluster {sorted(cluster)}\n    -> hub '{graph.cluster_label(cluster)}', "
            f"density {graph.get_cluster_density(cluster, 'backend'):.3f}"
        )
    around = graph.get_concepts_for_insight(["asyncio"], "backend")
    print(f"Around the insight ['asyncio']\n    -> {sorted(around)}")

    # Night: forgetting. Weak, unimportant links fade; landmarks never do.
    pruned = 0
    for _ in range(12):
        pruned += graph.decay_and_prune(0.05)
    show(f"Twelve decay passes removed {pruned} directed edges", graph)
    print(f"    -> 'coffee' still known: {'coffee' in graph.get_graph_data()}")

    # Evening: keep the day. The new document goes to a file beside the old
    # one and is renamed over it, so a crash mid-save leaves yesterday's
    # memory intact. Only where renaming would change what the file is (it
    # has other hard links, an owner the process cannot give a new file, or
    # sits in a folder where no file can be created) is it overwritten in
    # place: a full disk then still fails with the old text whole, but a
    # crash in the middle can leave the file cut.
    graph.save_to_json(path)
    document = json.loads(graph.to_json_str())
    again = cortexa.LeanMemoryGraph.load_from_json(path)
    print(
        f"Saved to {path}\n"
        f"    -> version {document['version']}, {os.path.getsize(path)} bytes; "
        f"reloaded: {again.node_count()} concepts, {again.edge_count()} directed edges"
    )
    return graph


if __name__ == "__main__":
    main()
