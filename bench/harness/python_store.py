"""The baselines: the same memory kept in plain Python, written as a user would.

A dict of dicts, {concept: {neighbour: {field: value}}}, is exactly what
json.loads gives for the graph document, so one structure serves the upsert,
the walk, the cluster search and the document baselines.
"""

from collections import deque

import networkx

from harness.generate import PROJECTS, Graph

FIELDS = (
    "weight",
    "latency_tier",
    "decay_resistance",
    "project_id",
    "last_strengthened",
    "created_at",
    "is_landmark",
    "salience",
    "retrieval_count",
    "useful_count",
)


def dict_of_dicts(graph: Graph) -> dict:
    """Both directions of every association, with their own field dicts."""
    names = graph.names
    shared = (
        [names[i] for i in graph.a.tolist()],
        [names[i] for i in graph.b.tolist()],
        [PROJECTS[i] for i in graph.project.tolist()],
        graph.weight.tolist(),
        graph.salience.tolist(),
        graph.resistance.tolist(),
        graph.created_at.tolist(),
        graph.landmark.tolist(),
    )
    adj: dict = {}
    for direction in (0, 1):
        own = (
            graph.tier[direction].tolist(),
            graph.last_strengthened[direction].tolist(),
            graph.retrieval_count[direction].tolist(),
            graph.useful_count[direction].tolist(),
        )
        for a, b, project, weight, salience, resistance, created, landmark, *rest in zip(
            *shared, *own, strict=True
        ):
            tier, last, retrieved, useful = rest
            if direction:
                a, b = b, a
            adj.setdefault(a, {})[b] = {
                "weight": weight,
                "latency_tier": tier,
                "decay_resistance": resistance,
                "project_id": project,
                "last_strengthened": last,
                "created_at": created,
                "is_landmark": landmark,
                "salience": salience,
                "retrieval_count": retrieved,
                "useful_count": useful,
            }
    return adj


def document(adj: dict) -> dict:
    return {"graph": {"adj": adj}, "version": 2}


def upsert(adj, x, y, project, weight, now, salience, landmark):
    row = adj.setdefault(x, {})
    edge = row.get(y)
    if edge is None:
        edge = row[y] = {
            "weight": weight,
            "latency_tier": 0,
            "decay_resistance": 1.0,
            "project_id": project,
            "last_strengthened": 0,
            "created_at": now,
            "is_landmark": landmark,
            "salience": salience,
            "retrieval_count": 0,
            "useful_count": 0,
        }
    edge["weight"] = min(edge["weight"] + 0.2, 1.0)
    edge["decay_resistance"] = min(edge["decay_resistance"] + 0.1, 3.0)
    if salience > edge["salience"]:
        edge["salience"] = salience
    if landmark:
        edge["is_landmark"] = True


def add_association(adj, a, b, project, weight, now=0, salience=0.5, landmark=False):
    upsert(adj, a, b, project, weight, now, salience, landmark)
    upsert(adj, b, a, project, weight, now, salience, landmark)


def spread_activation(adj, starting, project, now):
    """Breadth-first spreading with the same thresholds, rescue and updates."""
    activation, visited, queue = {}, set(), deque()
    for name in starting:
        queue.append((name, 1.0))
        visited.add(name)
        activation[name] = 1.0
    promotions, strengthenings = [], []
    while queue:
        node, energy = queue.popleft()
        neighbours = adj.get(node)
        if neighbours is None:
            continue
        for neighbour, edge in neighbours.items():
            if edge["project_id"] != project and edge["project_id"] != "Global":
                continue
            hop = edge["weight"] * energy * edge["salience"]
            if hop >= 0.1:
                strengthenings.append(edge)
            if neighbour in visited:
                continue
            if hop < 0.1 and edge["latency_tier"] >= 8:
                if hop >= 0.05:
                    promotions.append(edge)
                    visited.add(neighbour)
                    queue.append((neighbour, 1.0))
            elif hop >= 0.1:
                visited.add(neighbour)
                activation[neighbour] = hop
                queue.append((neighbour, hop))
    for edge in promotions:
        edge["latency_tier"] = 0
        edge["decay_resistance"] = min(edge["decay_resistance"] * 1.5, 5.0)
        edge["weight"] = 1.0
    for edge in strengthenings:
        if (now - edge["last_strengthened"]) % 2**64 >= 3601:
            edge["weight"] = min(edge["weight"] + 0.15, 1.0)
            edge["decay_resistance"] = min(edge["decay_resistance"] + 0.5, 5.0)
            edge["last_strengthened"] = now
    return activation


def networkx_clusters(adj, project, min_weight):
    """Connected components of the project's strong edges, the graph built first."""
    graph = networkx.Graph()
    for a, neighbours in adj.items():
        for b, edge in neighbours.items():
            if (edge["project_id"] == project or edge["project_id"] == "Global") and edge[
                "weight"
            ] >= min_weight:
                graph.add_edge(a, b)
    return [list(c) for c in networkx.connected_components(graph) if len(c) >= 2]
