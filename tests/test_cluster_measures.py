"""cluster_label and get_cluster_density: two measures of a list of names."""

import math

import numpy
import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from graph_builders import associate, directed_entries, entry, graph_of, load_edited, upsert_weight
from helpers import Names, edges, f32, snapshot

F = numpy.float32


class TestClusterLabel:
    @pytest.mark.parametrize(
        ("cluster", "label"),
        [
            ([], ""),
            ((), ""),
            (["x", "y"], "x"),  # nothing in the store: every total is 0
            (["", "x"], ""),
            (["zz", "a"], "a"),
            (["a", "b"], "a"),  # equal totals: the earlier one
            (["b", "a"], "b"),
            (["b", "a", "hub"], "hub"),
            (["hub", "a", "hub"], "hub"),
        ],
    )
    def test_table(self, graph, cluster, label):
        associate(graph, "a", "b", 0.5)
        for leaf in "wxyz":
            entry(graph, "hub", leaf, 0.25)  # 1.0 in all, from small weights
        assert graph.cluster_label(cluster) == label

    def test_every_entry_counts(self, graph):
        # The members' links to each other are weaker than d's one link to a
        # concept outside the list, in another project.
        associate(graph, "a", "b", 0.25)
        associate(graph, "b", "c", 0.25)
        entry(graph, "d", "outside", 0.75, project="q")
        assert graph.cluster_label(["a", "b", "c", "d"]) == "d"
        assert graph.cluster_label(["a", "b", "c"]) == "b"

    def test_totals_are_32_bit_sums(self, graph):
        # a's two weights sum, in 32 bits, to exactly b's one weight; summed
        # in 64 bits they would fall short of it and b would win.
        graph.add_association("a", "x", "p", -0.1)  # weight 0.1
        graph.add_association("a", "y", "p", 0.0)  # weight 0.2
        graph.add_association("b", "z", "p", 0.1)  # weight 0.3
        data = graph.get_graph_data()
        a_weights, b_weight = [data["a"]["x"], data["a"]["y"]], data["b"]["z"]
        assert F(a_weights[0]) + F(a_weights[1]) == F(b_weight)
        assert math.fsum(a_weights) < b_weight
        assert graph.cluster_label(["a", "b"]) == "a"

    @pytest.mark.parametrize(
        ("weight", "cluster", "label"),
        [
            (-2.0, ["neg"], ""),
            (-1.0, ["neg"], ""),  # a total must exceed -1
            (-0.75, ["neg"], "neg"),
            (-2.0, ["neg", "zz"], "zz"),
            (-math.inf, ["neg", "zz"], "zz"),
            (-0.75, ["zz", "neg"], "zz"),
        ],
    )
    def test_negative_totals(self, graph, weight, cluster, label):
        entry(graph, "neg", "x", weight)
        assert graph.cluster_label(cluster) == label

    def test_nan_total_never_wins(self, graph, tmp_path):
        entry(graph, "nan", "x", 1.0)
        entry(graph, "nan", "y", -math.inf)
        # Beyond the 32-bit range a document's numbers load as infinities.
        changes = {("nan", "x"): {"weight": 1e39}, ("nan", "y"): {"weight": -1e39}}
        g = load_edited(graph, tmp_path, changes)
        assert g.cluster_label(["nan"]) == ""
        assert g.cluster_label(["nan", "zz"]) == "zz"

    def test_result_is_a_new_str(self, graph):
        associate(graph, "a", "b", 0.5)

        class Name(str):
            pass

        label = graph.cluster_label([Name("a")])
        assert type(label) is str
        assert label == "a"


class TestClusterDensity:
    @pytest.mark.parametrize("nodes", [[], ["a"], ["self"], ("a",)])
    def test_fewer_than_two_names(self, graph, nodes):
        associate(graph, "a", "b", 0.5)
        entry(graph, "self", "self", 0.5)
        assert graph.get_cluster_density(nodes, "p") == 0.0

    @pytest.mark.parametrize(
        ("project", "requested", "density"),
        [
            ("p", "p", 0.75),
            ("p", "q", 0.0),
            ("Global", "q", 0.75),
            ("Global", "", 0.75),
            ("Global", "Global", 0.75),
            ("global", "Global", 0.0),
            ("", "", 0.75),
        ],
    )
    def test_one_association(self, graph, project, requested, density):
        associate(graph, "a", "b", 0.75, project=project)
        assert graph.get_cluster_density(["a", "b"], requested) == density

    def test_mean_over_linked_pairs_only(self, graph):
        associate(graph, "x", "y", 0.4)
        associate(graph, "y", "z", 0.8)
        density = graph.get_cluster_density(["x", "y", "z"], "p")
        assert density == float((F(0.4) + F(0.8)) / F(2))
        assert graph.get_cluster_density(["x", "y", "z", "unknown"], "p") == density

    def test_result_is_the_32_bit_quotient(self, graph):
        associate(graph, "a", "b", 0.1)
        graph.add_association("b", "c", "p", 0.0)  # weight: the 32-bit 0.2
        data = graph.get_graph_data()
        sum32 = F(data["a"]["b"]) + F(data["b"]["c"])
        density = graph.get_cluster_density(["a", "b", "c"], "p")
        assert density == float(sum32 / F(2))
        assert density == f32(density)
        assert density != (data["a"]["b"] + data["b"]["c"]) / 2

    @pytest.mark.parametrize(
        ("nodes", "requested", "density"),
        [
            (["x", "y"], "p", 0.25),  # forward in q: the reverse, in p, counts
            (["x", "y"], "q", 0.75),  # forward qualifies: it is the link
            (["y", "x"], "q", 0.75),
            (["y", "x"], "p", 0.25),
            (["x", "y"], "r", 0.0),
        ],
    )
    def test_forward_entry_first_then_reverse(self, graph, nodes, requested, density):
        entry(graph, "x", "y", 0.75, project="q")
        entry(graph, "y", "x", 0.25, project="p")
        assert graph.get_cluster_density(nodes, requested) == density

    def test_forward_entry_wins_when_both_qualify(self, graph):
        entry(graph, "x", "y", 0.75)
        entry(graph, "y", "x", 0.25)
        assert graph.get_cluster_density(["x", "y"], "p") == 0.75
        assert graph.get_cluster_density(["y", "x"], "p") == 0.25

    @pytest.mark.parametrize(
        ("nodes", "density"),
        [
            (["a", "a"], 0.0),  # a pair of a name with itself needs an entry to itself
            (["s", "s"], 0.5),
            (["a", "b", "a"], 0.5),  # (a, b): 0.25 and (b, a): 0.75; (a, a) unlinked
            (["a", "b", "b"], 0.25),
        ],
    )
    def test_repeated_names(self, graph, nodes, density):
        entry(graph, "a", "b", 0.25)
        entry(graph, "b", "a", 0.75)
        entry(graph, "s", "s", 0.5)
        assert graph.get_cluster_density(nodes, "p") == density

    def test_read_only(self, populated):
        before = snapshot(populated)
        populated.get_cluster_density(["a", "b", "c", "d"], "p")
        populated.cluster_label(["a", "b", "c", "d"])
        assert snapshot(populated) == before


class TestArguments:
    @pytest.mark.parametrize(
        ("call", "message"),
        [
            (lambda g: g.cluster_label("abc"), "argument 'cluster': Can't extract `str` to `Vec`"),
            (
                lambda g: g.cluster_label({"a", "b"}),
                "argument 'cluster': 'set' object cannot be converted to 'Sequence'",
            ),
            (
                lambda g: g.cluster_label(["a", 1]),
                "argument 'cluster': 'int' object cannot be converted to 'PyString'",
            ),
            (
                lambda g: g.cluster_label(None),
                "argument 'cluster': 'NoneType' object cannot be converted to 'Sequence'",
            ),
            (
                lambda g: g.get_cluster_density("ab", "p"),
                "argument 'nodes': Can't extract `str` to `Vec`",
            ),
            (
                lambda g: g.get_cluster_density({"a": 1}, "p"),
                "argument 'nodes': 'dict' object cannot be converted to 'Sequence'",
            ),
            (
                lambda g: g.get_cluster_density(["a", "b"], None),
                "argument 'project_id': 'NoneType' object cannot be converted to 'PyString'",
            ),
            (
                lambda g: g.get_cluster_density(["a", "b"]),
                "LeanMemoryGraph.get_cluster_density() missing 1 required positional argument: "
                "'project_id'",
            ),
            (
                lambda g: g.cluster_label(cluster=["a"], nodes=["a"]),
                "LeanMemoryGraph.cluster_label() got an unexpected keyword argument 'nodes'",
            ),
        ],
    )
    def test_refused(self, populated, call, message):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call(populated)
        assert excinfo.value.args == (message,)
        assert snapshot(populated) == before

    def test_any_sequence_and_keywords(self, graph):
        associate(graph, "a", "b", 0.5)
        assert graph.cluster_label(cluster=("b", "a")) == "b"
        assert graph.get_cluster_density(project_id="p", nodes=("a", "b")) == 0.5

    def test_other_queries_may_run_while_a_list_converts(self, graph):
        associate(graph, "a", "b", 0.5)
        seen = []
        nodes = Names(["a", "b"], lambda: seen.append(graph.detect_clusters("p", 0.0)))
        assert graph.get_cluster_density(nodes, "p") == 0.5
        assert graph.cluster_label(nodes) == "a"
        assert len(seen) == 2

    def test_changes_are_refused_while_a_list_converts(self, graph):
        associate(graph, "a", "b", 0.5)
        before = snapshot(graph)
        nodes = Names(["a", "b"], lambda: graph.add_association("a", "c", "p", 0.5))
        with pytest.raises(RuntimeError) as excinfo:
            graph.cluster_label(nodes)
        assert excinfo.value.args == ("Already borrowed",)
        assert snapshot(graph) == before


NAMES = ["a", "b", "c", "d"]


def reachable(weight):
    try:
        upsert_weight(weight)
    except ValueError:
        return False
    return True


# Sixteenths that a new entry can hold: any sum of a few of them is exact in
# 32 bits, whatever the order in which a neighbour map is summed.
SIXTEENTHS = [k / 16 for k in range(-16, 17) if reachable(k / 16)]


@settings(max_examples=300, deadline=None)
@given(
    entries=st.lists(
        st.tuples(
            st.sampled_from(NAMES),
            st.sampled_from(NAMES),
            st.sampled_from(["p", "q", "Global"]),
            st.sampled_from(SIXTEENTHS),
        ),
        max_size=12,
    ),
    cluster=st.lists(st.sampled_from([*NAMES, "zz"]), max_size=5),
)
def test_label_is_the_first_greatest_total(entries, cluster):
    g = LeanMemoryGraph()
    for a, b, project, weight in entries:
        if b not in edges(g).get(a, {}):
            entry(g, a, b, weight, project=project)
    data = g.get_graph_data()
    best, best_total = "", -1.0
    for name in cluster:
        total = sum(data.get(name, {}).values())
        if total > best_total:
            best, best_total = name, total
    assert g.cluster_label(cluster) == best


@settings(max_examples=300, deadline=None)
@given(
    entries=directed_entries(NAMES, ["p", "q", "Global"], -0.5, 0.75, 12),
    nodes=st.lists(st.sampled_from([*NAMES, "zz"]), max_size=6),
    project=st.sampled_from(["p", "q", "r"]),
)
def test_density_follows_its_pair_rule(entries, nodes, project):
    g = graph_of(entries)
    adjacency = edges(g)

    def link(x, y):
        fields = adjacency.get(x, {}).get(y)
        if fields is not None and fields["project_id"] in (project, "Global"):
            return fields["weight"]
        return None

    total, count = F(0.0), 0
    for i in range(len(nodes)):
        for j in range(i + 1, len(nodes)):
            weight = link(nodes[i], nodes[j])
            if weight is None:
                weight = link(nodes[j], nodes[i])
            if weight is not None:
                total += F(weight)
                count += 1
    expected = 0.0 if count == 0 else float(total / F(count))
    assert g.get_cluster_density(nodes, project) == expected
