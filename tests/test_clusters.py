"""detect_clusters and get_cluster_for_node: breadth-first components over
the entries of a project that reach a weight threshold."""

import math

import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from graph_builders import associate, entry
from helpers import edges, f32, snapshot


def qualifying(g, project, min_weight):
    """concept -> neighbours whose entry qualifies, from the document."""
    threshold = f32(min_weight)
    return {
        a: {b for b, fields in row.items() if passes(fields, project, threshold)}
        for a, row in edges(g).items()
    }


def passes(fields, project, threshold):
    return fields["project_id"] in (project, "Global") and fields["weight"] >= threshold


def assert_breadth_first(cluster, adjacency):
    """The cluster lists each name once, starts at a concept with a qualifying
    entry of its own, and lists the others in an order that a breadth-first
    walk from its first name produces."""
    assert len(cluster) == len(set(cluster)) >= 2
    assert adjacency.get(cluster[0])
    queued = [cluster[0]]
    for expanded in cluster:
        # Each expanded name's new neighbours come next, in some order.
        new = [b for b in adjacency.get(expanded, ()) if b not in queued]
        assert set(cluster[len(queued) : len(queued) + len(new)]) == set(new)
        queued += cluster[len(queued) : len(queued) + len(new)]
    assert queued == cluster


def as_sets(clusters):
    return sorted(sorted(cluster) for cluster in clusters)


class TestDetectClusters:
    @pytest.mark.parametrize("project", ["p", "", "Global"])
    def test_empty_store(self, graph, project):
        assert graph.detect_clusters(project, 0.0) == []
        assert graph.get_cluster_for_node("a", project) == ["a"]

    def test_pair_at_the_threshold(self, graph):
        associate(graph, "a", "b", 0.5)
        result = graph.detect_clusters("p", 0.5)
        assert result in (
            [["a", "b"]],
            [["b", "a"]],
        )
        assert type(result) is list and type(result[0]) is list
        assert all(type(name) is str for name in result[0])
        assert graph.detect_clusters("p", 0.50001) == []
        assert graph.detect_clusters("q", 0.0) == []

    @pytest.mark.parametrize("weight", [0.7, 0.3, 0.45, 0.8765432])
    def test_threshold_is_compared_in_32_bits(self, graph, weight):
        # The 32-bit weight may lie below the 64-bit threshold given; both
        # are compared as 32-bit floats.
        associate(graph, "a", "b", weight)
        assert as_sets(graph.detect_clusters("p", weight)) == [["a", "b"]]
        assert graph.detect_clusters("p", float(f32(weight)) * (1 + 2**-20)) == []

    @pytest.mark.parametrize(
        ("min_weight", "clusters"),
        [
            (math.nan, []),
            (math.inf, []),
            (-math.inf, [["a", "b"], ["c", "d"], ["x", "y"]]),
            (0.0, [["a", "b"], ["c", "d"]]),
            (0.5, [["a", "b"]]),
            (1.5, []),
        ],
    )
    def test_thresholds(self, graph, min_weight, clusters):
        associate(graph, "a", "b", 0.75)
        associate(graph, "c", "d", 0.25)
        associate(graph, "x", "y", -math.inf)
        assert as_sets(graph.detect_clusters("p", min_weight)) == clusters

    @pytest.mark.parametrize(
        ("entry_project", "requested", "found"),
        [
            ("p", "p", True),
            ("p", "q", False),
            ("Global", "p", True),
            ("Global", "", True),
            ("Global", "Global", True),
            ("global", "global", True),
            ("global", "Global", False),
            ("global", "p", False),
            ("", "", True),
            ("", "p", False),
        ],
    )
    def test_project_filter(self, graph, entry_project, requested, found):
        associate(graph, "a", "b", 0.5, project=entry_project)
        expected = [["a", "b"]] if found else []
        assert as_sets(graph.detect_clusters(requested, 0.1)) == expected

    def test_chain_is_one_cluster_in_breadth_first_order(self, graph):
        associate(graph, "a", "b", 0.5)
        associate(graph, "b", "c", 0.5)
        (cluster,) = graph.detect_clusters("p", 0.5)
        assert cluster in (["a", "b", "c"], ["c", "b", "a"], ["b", "a", "c"], ["b", "c", "a"])

    def test_star_lists_the_hub_neighbours_before_their_own(self, graph):
        for leaf in "wxyz":
            associate(graph, "hub", leaf, 0.5)
            associate(graph, leaf, leaf * 2, 0.5)
        (cluster,) = graph.detect_clusters("p", 0.5)
        assert_breadth_first(cluster, qualifying(graph, "p", 0.5))
        assert len(cluster) == 9

    def test_weak_and_isolated_concepts_are_in_no_cluster(self, graph):
        associate(graph, "a", "b", 0.5)
        associate(graph, "b", "weak", 0.25)
        entry(graph, "alone", "alone", 0.5)  # an entry to itself: one name
        associate(graph, "other", "project", 0.5, project="q")
        assert as_sets(graph.detect_clusters("p", 0.5)) == [["a", "b"]]

    def test_separate_components(self, graph):
        for a, b in [("a", "b"), ("b", "c"), ("x", "y"), ("m", "n"), ("n", "m2")]:
            associate(graph, a, b, 0.5)
        clusters = graph.detect_clusters("p", 0.3)
        assert as_sets(clusters) == [["a", "b", "c"], ["m", "m2", "n"], ["x", "y"]]
        adjacency = qualifying(graph, "p", 0.3)
        for cluster in clusters:
            assert_breadth_first(cluster, adjacency)

    def test_one_way_entry_joins_its_target(self, graph):
        # b's own entry is in another project: b seeds nothing, but a's entry
        # takes it in.
        entry(graph, "a", "b", 0.5)
        entry(graph, "b", "a", 0.5, project="q")
        assert graph.detect_clusters("p", 0.5) == [["a", "b"]]
        assert graph.get_cluster_for_node("b", "p") == ["a", "b"]

    def test_concept_reached_only_against_the_direction_may_be_left_alone(self, graph):
        # a -> b and c -> b qualify; b -> a and b -> c do not. Whichever of a
        # and c grows first takes b; the other is then alone and dropped.
        for seed in "ac":
            entry(graph, seed, "b", 0.5)
            entry(graph, "b", seed, 0.5, project="q")
        assert graph.detect_clusters("p", 0.5) in ([["a", "b"]], [["c", "b"]])
        assert graph.get_cluster_for_node("b", "p") in (["a", "b"], ["c", "b"])
        for seed in "ac":
            assert graph.get_cluster_for_node(seed, "p") in ([seed, "b"], [seed])

    def test_names_occur_once(self, graph):
        names = [f"n{i}" for i in range(30)]
        for i, a in enumerate(names):
            for b in names[i + 1 :: 3]:
                associate(graph, a, b, 0.5)
        clusters = graph.detect_clusters("p", 0.5)
        flat = [name for cluster in clusters for name in cluster]
        assert len(flat) == len(set(flat))
        assert set(flat) == set(names)

    def test_unusual_names(self, graph):
        names = ["", " ", "é", "e\u0301", "\x00", "\U0001f642"]
        for a, b in zip(names, names[1:], strict=False):
            associate(graph, a, b, 0.5)
        assert as_sets(graph.detect_clusters("p", 0.5)) == [sorted(names)]

    def test_read_only(self, populated):
        before = snapshot(populated)
        populated.detect_clusters("p", 0.0)
        populated.get_cluster_for_node("a", "p")
        assert snapshot(populated) == before


class TestClusterForNode:
    @pytest.mark.parametrize(
        ("given", "together"), [(0.0, True), (-1e-7, False), (-0.01, False), (1e-7, True)]
    )
    def test_threshold_is_the_32_bit_0_2(self, graph, given, together):
        graph.add_association("a", "b", "p", given)  # weight: given + 0.2
        assert (edges(graph)["a"]["b"]["weight"] >= f32(0.2)) is together
        expected = (["a", "b"], ["b", "a"]) if together else (["a"],)
        assert graph.get_cluster_for_node("a", "p") in expected

    @pytest.mark.parametrize("node", ["zz", "", "é", "p", "Global"])
    def test_node_in_no_cluster_comes_back_alone(self, graph, node):
        associate(graph, "a", "b", 0.5)
        result = graph.get_cluster_for_node(node, "p")
        assert result == [node]
        assert type(result[0]) is str

    def test_node_anywhere_in_its_cluster(self, graph):
        associate(graph, "a", "b", 0.5)
        associate(graph, "b", "c", 0.5)
        associate(graph, "x", "y", 0.5)
        adjacency = qualifying(graph, "p", 0.2)
        for node in "abc":
            cluster = graph.get_cluster_for_node(node, "p")
            assert sorted(cluster) == ["a", "b", "c"]
            assert_breadth_first(cluster, adjacency)
        assert sorted(graph.get_cluster_for_node("y", "p")) == ["x", "y"]

    def test_project_filter(self, graph):
        associate(graph, "a", "b", 0.5, project="q")
        associate(graph, "b", "c", 0.5, project="Global")
        assert sorted(graph.get_cluster_for_node("a", "q")) == ["a", "b", "c"]
        assert sorted(graph.get_cluster_for_node("a", "p")) == ["a"]
        assert sorted(graph.get_cluster_for_node("b", "p")) == ["b", "c"]


class TestArguments:
    @pytest.mark.parametrize(
        ("call", "message"),
        [
            (
                lambda g: g.detect_clusters(None, 0.5),
                "argument 'project_id': 'NoneType' object cannot be converted to 'PyString'",
            ),
            (lambda g: g.detect_clusters("p", "0.5"), "argument 'min_weight': "),
            (lambda g: g.detect_clusters("p", None), "argument 'min_weight': "),
            (
                lambda g: g.detect_clusters("p"),
                "LeanMemoryGraph.detect_clusters() missing 1 required positional argument: "
                "'min_weight'",
            ),
            (
                lambda g: g.get_cluster_for_node(b"a", "p"),
                "argument 'node': 'bytes' object cannot be converted to 'PyString'",
            ),
            (
                lambda g: g.get_cluster_for_node("a", 1),
                "argument 'project_id': 'int' object cannot be converted to 'PyString'",
            ),
            (
                lambda g: g.get_cluster_for_node("a", "p", 0.2),
                "LeanMemoryGraph.get_cluster_for_node() takes 2 positional arguments but 3 were "
                "given",
            ),
        ],
    )
    def test_refused(self, populated, call, message):
        with pytest.raises(TypeError) as excinfo:
            call(populated)
        assert str(excinfo.value).startswith(message)

    def test_keywords_and_number_kinds(self, graph):
        associate(graph, "a", "b", 0.5)
        assert len(graph.detect_clusters(min_weight=True, project_id="p")) == 0
        assert len(graph.detect_clusters(min_weight=0, project_id="p")) == 1
        assert sorted(graph.get_cluster_for_node(project_id="p", node="b")) == ["a", "b"]


PAIRS = st.lists(
    st.tuples(
        st.integers(0, 9),
        st.integers(0, 9),
        st.sampled_from(["p", "q", "Global"]),
        st.sampled_from([0.0, 0.05, 0.1, 0.3, 0.6]),
    ),
    max_size=20,
)


@settings(max_examples=300, deadline=None)
@given(pairs=PAIRS, min_weight=st.sampled_from([0.2, 0.3, 0.5, 0.8]))
def test_clusters_are_the_components_when_directions_agree(pairs, min_weight):
    """With associations recorded in both directions alike, the clusters are
    the connected components of two names or more, each in breadth-first
    order from its first name."""
    g = LeanMemoryGraph()
    for a, b, project, weight in pairs:
        g.add_association(f"c{a}", f"c{b}", project, weight)
    adjacency = qualifying(g, "p", min_weight)

    component_of = {}
    for start in adjacency:
        if start in component_of or not adjacency[start]:
            continue
        component, todo = {start}, [start]
        while todo:
            for b in adjacency.get(todo.pop(), ()):
                if b not in component:
                    component.add(b)
                    todo.append(b)
        for name in component:
            component_of[name] = component
    components = {frozenset(c) for c in component_of.values() if len(c) >= 2}

    clusters = g.detect_clusters("p", min_weight)
    assert {frozenset(c) for c in clusters} == components
    assert len(clusters) == len(components)
    for cluster in clusters:
        assert_breadth_first(cluster, adjacency)
    if min_weight == 0.2:
        for name in {f"c{i}" for i in range(10)} | set(adjacency):
            cluster = g.get_cluster_for_node(name, "p")
            expected = component_of.get(name, {name})
            assert set(cluster) == (expected if len(expected) >= 2 else {name})
            if len(cluster) > 1:
                assert_breadth_first(cluster, adjacency)
