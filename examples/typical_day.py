"""A day in the life of an agent's associative memory.

Run it with `make demo`. Each step prints what it did to the graph.
"""

import json

import cortexa


def show(step: str, graph: cortexa.LeanMemoryGraph) -> None:
    print(f"{step}\n    -> {graph.node_count()} concepts, {graph.edge_count()} directed edges")


def main() -> None:
    graph = cortexa.LeanMemoryGraph()
    show("Morning: a new, empty memory", graph)

    # The agent reads about a project and records what goes together. Times
    # are the caller's own clock (here: seconds since the day began).
    graph.add_association("python", "asyncio", "backend", 0.4, current_time=1_000)
    graph.add_association("asyncio", "event loop", "backend", 0.5, current_time=1_200, salience=0.8)
    graph.add_association("deploy", "friday", "Global", 0.3, current_time=1_500, is_landmark=True)
    show("Recorded three associations (each stored in both directions)", graph)

    # Meeting the same pair again strengthens it instead of duplicating it.
    graph.add_association("python", "asyncio", "backend", 0.4, current_time=4_000)
    weights = graph.get_graph_data()
    print(
        "Seen 'python' and 'asyncio' together again\n"
        f"    -> weight python->asyncio is now {weights['python']['asyncio']:.3f}"
    )

    # A one-way link: the agent noticed "event loop" implies "callbacks",
    # not the other way round.
    graph._upsert_edge("event loop", "callbacks", "backend", 0.5, 2_000, 0.5, False)
    show("Recorded one direction only: 'event loop' -> 'callbacks'", graph)

    # Evening: the whole memory as its document, ready to be kept.
    document = json.loads(graph.to_json_str())
    edge = document["graph"]["adj"]["deploy"]["friday"]
    print(
        "Evening: the memory as a document\n"
        f"    -> version {document['version']}, {len(document['graph']['adj'])} concepts; "
        f"'deploy'->'friday' is a landmark: {edge['is_landmark']}"
    )


if __name__ == "__main__":
    main()
