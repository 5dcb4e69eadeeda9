"""Draws one project's memory as a picture.

Each cluster that `detect_clusters` finds gets a colour, each association is
drawn as wide as it is strong, and the hub of each cluster (its
`cluster_label`) is named. Concepts in no cluster are small and grey.

    python examples/visualize.py memory.png --document saved.json --project backend
    python examples/visualize.py memory.png --generated 300 --seed 7
    python examples/visualize.py memory.png --typical-day

It needs networkx and matplotlib (`pip install networkx matplotlib`).
"""

from __future__ import annotations

import argparse
import contextlib
import io
import math
import os
import random
import sys
import tempfile
from collections.abc import Sequence

import matplotlib

matplotlib.use("Agg")  # files only: no window, no display needed

import cortexa  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import networkx as nx  # noqa: E402

GENERATED_PROJECT = "research"
DAY_PROJECT = "backend"
SMALL_GRAPH = 40  # concepts up to which every concept is named

# Syllables for concept names that read like words.
ONSETS = ["b", "c", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z", "st", "tr"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ea", "io"]
CODAS = ["", "", "n", "r", "s", "l", "x", "nd"]


def word(rng: random.Random) -> str:
    return "".join(
        rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS)
        for _ in range(rng.choice([2, 2, 3]))
    )


def generated_memory(concepts: int, seed: int) -> cortexa.LeanMemoryGraph:
    """A memory of `concepts` concepts in topics, built by the public API alone.

    Two weeks of an agent's reading: concepts of one topic meet often (its
    central ideas most), topics touch now and then, two landmarks are shared
    through "Global", feedback on the day's answers strengthens what helped,
    and every night's decay lets the rest fade. The same seed gives the same
    memory.
    """
    rng = random.Random(seed)
    names: set[str] = set()
    while len(names) < concepts:
        names.add(word(rng))
    ordered = sorted(names)
    rng.shuffle(ordered)
    topic_count = max(2, concepts // 30)
    topics = [ordered[i::topic_count] for i in range(topic_count)]

    graph = cortexa.LeanMemoryGraph()
    for _ in range(2):
        a, b = rng.sample(ordered, 2)
        graph.add_association(a, b, "Global", 0.1, 0, 0.8, is_landmark=True)
    time = 0
    for _day in range(14):
        for topic in topics:
            central = topic[: max(2, len(topic) // 6)]
            for _ in range(len(topic)):
                time += 60
                a = rng.choice(central) if rng.random() < 0.7 else rng.choice(topic)
                b = rng.choice(topic)
                if a != b:
                    weight, salience = rng.uniform(0.05, 0.3), rng.uniform(0.4, 1.0)
                    graph.add_association(a, b, GENERATED_PROJECT, weight, time, salience)
        for _ in range(concepts // 30):  # passing links between topics
            a, b = rng.sample(ordered, 2)
            graph.add_association(a, b, GENERATED_PROJECT, 0.05, time, 0.3)
        for topic in topics:  # the day's answers used some of what was recalled
            central = topic[: max(2, len(topic) // 6)]
            for _ in range(len(topic) // 2):
                a, b = rng.choice(central), rng.choice(topic)
                graph.record_feedback(a, b, rng.random() < 0.8, time)
        time += 86_400
        graph.decay_and_prune(0.06)
    return graph


def typical_day_memory() -> cortexa.LeanMemoryGraph:
    """The graph that examples/typical_day.py ends its day with."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import typical_day

    with (
        tempfile.TemporaryDirectory(prefix="cortexa-visualize-") as folder,
        contextlib.redirect_stdout(io.StringIO()),  # the day narrates every step
    ):
        return typical_day.day(os.path.join(folder, "memory.json"))


Colour = tuple[float, float, float, float]
Link = tuple[str, str, float]  # two concepts and the association's weight

NO_CLUSTER: Colour = (0.75, 0.75, 0.75, 1.0)
WEAK_LINK: Colour = (0.78, 0.78, 0.78, 1.0)
ACROSS_CLUSTERS: Colour = (0.44, 0.44, 0.44, 1.0)


def project_graph(memory: cortexa.LeanMemoryGraph, project: str) -> nx.Graph[str]:
    """The project's associations as an undirected networkx graph; an
    association's weight is the stronger of its two directions."""
    drawn: nx.Graph[str] = nx.Graph()
    # Sorted, so that the picture does not depend on the graph's own order.
    for concept, neighbours in sorted(memory.get_graph_data_for_project(project).items()):
        drawn.add_node(concept)
        for neighbour, weight in sorted(neighbours.items()):
            if concept == neighbour:
                continue
            if drawn.has_edge(concept, neighbour):
                weight = max(weight, drawn.edges[concept, neighbour]["weight"])
            if weight > 0.0:  # faded to nothing: forgotten, only not yet pruned
                drawn.add_edge(concept, neighbour, weight=weight)
    return drawn


def induced(drawn: nx.Graph[str], names: list[str]) -> nx.Graph[str]:
    """The part of `drawn` among `names`, its nodes in the order given (a
    networkx subgraph view would follow the order of a set, which changes
    from run to run, and the layout with it)."""
    members = set(names)
    part: nx.Graph[str] = nx.Graph()
    part.add_nodes_from(names)
    for name in names:
        for neighbour, data in drawn[name].items():
            if neighbour in members:
                part.add_edge(name, neighbour, weight=data["weight"])
    return part


def cluster_layout(
    drawn: nx.Graph[str], clusters: list[list[str]], seed: int
) -> dict[str, tuple[float, float]]:
    """Positions: each cluster laid out on its own, in a cell of a grid (the
    largest first), so that clusters never overlap; a concept in no cluster
    sits on a ring around the cluster it is most tied to, or in the margin."""
    rng = random.Random(seed)
    columns = max(1, math.ceil(math.sqrt(len(clusters) + 1)))
    cell = 2.6 * math.sqrt(max((len(c) for c in clusters), default=1))
    layout: dict[str, tuple[float, float]] = {}
    centres: list[tuple[float, float]] = []
    radii: list[float] = []
    for i, cluster in enumerate(clusters):
        centre = ((i % columns) * cell, -(i // columns) * cell)
        radius = math.sqrt(len(cluster))
        inner = nx.spring_layout(induced(drawn, cluster), weight="weight", seed=seed)
        for name, (x, y) in inner.items():
            layout[name] = (centre[0] + radius * x, centre[1] + radius * y)
        centres.append(centre)
        radii.append(radius)
    cluster_of = {name: i for i, cluster in enumerate(clusters) for name in cluster}
    loose: list[str] = []
    for name in sorted(n for n in drawn.nodes if n not in cluster_of):
        ties = [(a["weight"], cluster_of[m]) for m, a in drawn[name].items() if m in cluster_of]
        if not ties:
            loose.append(name)
            continue
        target = max(ties, key=lambda tie: tie[0])[1]
        angle = rng.uniform(0.0, 2.0 * math.pi)
        distance = radii[target] * rng.uniform(1.15, 1.35)
        cx, cy = centres[target]
        layout[name] = (cx + distance * math.cos(angle), cy + distance * math.sin(angle))
    if loose:  # tied to no cluster: together in the next free cell
        i = len(clusters)
        centre = ((i % columns) * cell, -(i // columns) * cell)
        radius = min(cell / 2.6, math.sqrt(len(loose)))
        inner = nx.spring_layout(induced(drawn, loose), weight="weight", seed=seed)
        for name, (x, y) in inner.items():
            layout[name] = (centre[0] + radius * x, centre[1] + radius * y)
    return layout


def split_links(
    drawn: nx.Graph[str], cluster_of: dict[str, int], min_weight: float
) -> tuple[list[Link], list[Link], list[Link]]:
    """The weak links, the strong ones within a cluster, and the strong ones
    across two clusters. Those exist: clusters follow each direction's own
    weight, while the picture shows the stronger direction."""
    weak: list[Link] = []
    within: list[Link] = []
    between: list[Link] = []
    for a, b, data in drawn.edges(data=True):
        weight = float(data["weight"])
        if weight < min_weight:
            weak.append((a, b, weight))
        elif a in cluster_of and cluster_of.get(b) == cluster_of[a]:
            within.append((a, b, weight))
        else:
            between.append((a, b, weight))
    return weak, within, between


def draw(
    memory: cortexa.LeanMemoryGraph, project: str, min_weight: float, output: str, seed: int
) -> None:
    drawn = project_graph(memory, project)
    if drawn.number_of_nodes() == 0:
        raise SystemExit(f"project {project!r} has no associations to draw")
    found = [sorted(cluster) for cluster in memory.detect_clusters(project, min_weight)]
    clusters = sorted(found, key=lambda cluster: (-len(cluster), cluster))
    cluster_of = {name: i for i, cluster in enumerate(clusters) for name in cluster}

    layout = cluster_layout(drawn, clusters, seed)

    # Strong, distinct colours; grey is kept for concepts in no cluster.
    palette = [plt.get_cmap("tab10")(i) for i in range(10) if i != 7]
    palette += [plt.get_cmap("Dark2")(i) for i in range(7)]

    def colour_of(name: str) -> Colour:
        return palette[cluster_of[name] % len(palette)] if name in cluster_of else NO_CLUSTER

    degree = {name: float(d) for name, d in drawn.degree(weight="weight")}
    heaviest = max(degree.values()) or 1.0
    scale = 3.0 if drawn.number_of_nodes() <= SMALL_GRAPH else 1.0
    sizes = [
        scale * ((30 + 250 * degree[name] / heaviest) if name in cluster_of else 12)
        for name in drawn.nodes
    ]

    figure, axes = plt.subplots(figsize=(12, 9), dpi=110)
    weak, within, between = split_links(drawn, cluster_of, min_weight)

    def draw_links(links: list[Link], colours: list[Colour], alpha: float) -> None:
        nx.draw_networkx_edges(
            drawn,
            layout,
            edgelist=[(a, b) for a, b, _ in links],
            width=[0.4 + 3.5 * w if w >= min_weight else 0.4 for _, _, w in links],
            edge_color=colours,
            alpha=alpha,
            ax=axes,
        )

    draw_links(weak, [WEAK_LINK] * len(weak), 0.6)
    draw_links(between, [ACROSS_CLUSTERS] * len(between), 0.6)
    draw_links(within, [colour_of(a) for a, _, _ in within], 0.75)
    nx.draw_networkx_nodes(
        drawn,
        layout,
        node_color=[colour_of(name) for name in drawn.nodes],
        node_size=sizes,
        linewidths=0.5,
        edgecolors="white",
        ax=axes,
    )

    hubs = [memory.cluster_label(cluster) for cluster in clusters]
    box = {"boxstyle": "round,pad=0.2", "facecolor": "white", "edgecolor": "none", "alpha": 0.8}
    # Names sit just above their concepts, so as not to hide them.
    height = max(y for _, y in layout.values()) - min(y for _, y in layout.values())
    lift = 0.035 * (height or 1.0)
    label_at = {name: (x, y + lift) for name, (x, y) in layout.items()}
    if drawn.number_of_nodes() <= SMALL_GRAPH:  # room to name every concept
        others = {name: name for name in drawn.nodes if name not in hubs}
        nx.draw_networkx_labels(drawn, label_at, labels=others, font_size=9, bbox=box, ax=axes)
    nx.draw_networkx_labels(
        drawn,
        label_at,
        labels={hub: hub for hub in hubs},
        font_size=10,
        font_weight="bold",
        bbox=box,
        ax=axes,
    )

    axes.set_title(
        f"Project {project!r}: {drawn.number_of_nodes()} concepts, "
        f"{drawn.number_of_edges()} associations, "
        f"{len(clusters)} cluster{'' if len(clusters) == 1 else 's'} "
        f"at weight \u2265 {min_weight:g}\n"
        "colour: cluster (grey: in none) \u00b7 line width: weight \u00b7 "
        "dark grey: a strong link across clusters \u00b7 bold: each cluster's hub",
        fontsize=11,
    )
    axes.set_axis_off()
    figure.tight_layout()
    figure.savefig(output)
    plt.close(figure)


def main(argv: Sequence[str] | None = None) -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="PNG file to write")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--document", metavar="PATH", help="a document saved by save_to_json")
    source.add_argument(
        "--generated", metavar="N", type=int, help="a generated memory of N concepts"
    )
    source.add_argument(
        "--typical-day", action="store_true", help="the memory of examples/typical_day.py"
    )
    parser.add_argument(
        "--project",
        help=f"project to draw (default: {GENERATED_PROJECT!r} for --generated, "
        f"{DAY_PROJECT!r} otherwise)",
    )
    parser.add_argument(
        "--min-weight",
        type=float,
        help="weight from which an association joins a cluster (default 0.3 for "
        "--typical-day, 0.5 otherwise)",
    )
    parser.add_argument("--seed", type=int, default=7, help="seed of the memory and the layout")
    args = parser.parse_args(argv)

    if args.document is not None:
        memory = cortexa.LeanMemoryGraph.load_from_json(args.document)
    elif args.generated is not None:
        memory = generated_memory(args.generated, args.seed)
    else:
        memory = typical_day_memory()
    default_project = GENERATED_PROJECT if args.generated is not None else DAY_PROJECT
    project = args.project if args.project is not None else default_project
    min_weight = args.min_weight
    if min_weight is None:
        min_weight = 0.3 if args.typical_day else 0.5
    draw(memory, project, min_weight, args.output, args.seed)
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
