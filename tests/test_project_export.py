"""get_graph_data_for_project: the weights that one project sees."""

import json

import pytest
from cortexa import LeanMemoryGraph
from hypothesis import given, settings
from hypothesis import strategies as st

from graph_builders import associate, directed_entries, entry, graph_of, load_document
from helpers import W07, edges, f32, snapshot


@pytest.fixture
def projects():
    g = LeanMemoryGraph()
    associate(g, "a", "b", 0.5, project="p")
    associate(g, "a", "c", 0.25, project="q")
    associate(g, "a", "g", 0.75, project="Global")
    associate(g, "d", "e", 0.625, project="")
    associate(g, "x", "y", 0.375, project="global")
    return g


class TestProjectExport:
    @pytest.mark.parametrize("project", ["p", "", "Global"])
    def test_empty_store(self, graph, project):
        assert graph.get_graph_data_for_project(project) == {}

    def test_one_association(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        data = graph.get_graph_data_for_project("p")
        assert data == {"a": {"b": W07}, "b": {"a": W07}}
        assert data == graph.get_graph_data()
        assert type(data) is dict and type(data["a"]) is dict
        assert all(type(k) is str for k in data) and type(data["a"]["b"]) is float
        assert graph.get_graph_data_for_project("q") == {}

    @pytest.mark.parametrize(
        ("project", "expected"),
        [
            ("p", {"a": {"b": 0.5, "g": 0.75}, "b": {"a": 0.5}, "g": {"a": 0.75}}),
            ("q", {"a": {"c": 0.25, "g": 0.75}, "c": {"a": 0.25}, "g": {"a": 0.75}}),
            ("Global", {"a": {"g": 0.75}, "g": {"a": 0.75}}),
            ("r", {"a": {"g": 0.75}, "g": {"a": 0.75}}),
            (
                "",
                {"a": {"g": 0.75}, "g": {"a": 0.75}, "d": {"e": 0.625}, "e": {"d": 0.625}},
            ),
            (
                "global",
                {"a": {"g": 0.75}, "g": {"a": 0.75}, "x": {"y": 0.375}, "y": {"x": 0.375}},
            ),
            ("P", {"a": {"g": 0.75}, "g": {"a": 0.75}}),
        ],
    )
    def test_project_filter(self, projects, project, expected):
        assert projects.get_graph_data_for_project(project) == expected

    def test_directions_are_separate_records(self, graph):
        entry(graph, "a", "b", 0.5)
        entry(graph, "b", "a", 0.75)
        entry(graph, "a", "c", 0.5)
        entry(graph, "c", "a", 0.5, project="q")
        assert graph.get_graph_data_for_project("p") == {
            "a": {"b": 0.5, "c": 0.5},
            "b": {"a": 0.75},
        }
        assert graph.get_graph_data_for_project("q") == {"c": {"a": 0.5}}

    def test_weights_are_widened_exactly(self, graph):
        graph.add_association("a", "b", "p", 0.1)
        assert graph.get_graph_data_for_project("p")["a"]["b"] == f32(0.3)
        assert graph.get_graph_data_for_project("p")["a"]["b"] == 0.30000001192092896

    def test_concept_without_entries_is_left_out(self, tmp_path):
        document = json.loads(LeanMemoryGraph().to_json_str())
        document["graph"]["adj"] = {"lonely": {}}
        g = load_document(document, tmp_path)
        assert g.get_graph_data() == {"lonely": {}}
        assert g.get_graph_data_for_project("p") == {}

    def test_result_is_independent_of_the_graph(self, projects):
        before = snapshot(projects)
        first = projects.get_graph_data_for_project("p")
        first["a"]["b"] = 9.0
        first["new"] = {}
        assert projects.get_graph_data_for_project("p")["a"]["b"] == 0.5
        assert "new" not in projects.get_graph_data_for_project("p")
        assert snapshot(projects) == before

    @pytest.mark.parametrize(
        ("args", "kwargs", "message"),
        [
            (
                (None,),
                {},
                "argument 'project_id': 'NoneType' object cannot be converted to 'PyString'",
            ),
            (
                (),
                {},
                "LeanMemoryGraph.get_graph_data_for_project() missing 1 required positional "
                "argument: 'project_id'",
            ),
            (
                ("p", "q"),
                {},
                "LeanMemoryGraph.get_graph_data_for_project() takes 1 positional arguments but "
                "2 were given",
            ),
            (
                ("p",),
                {"project_id": "p"},
                "LeanMemoryGraph.get_graph_data_for_project() got multiple values for argument "
                "'project_id'",
            ),
        ],
    )
    def test_refused(self, projects, args, kwargs, message):
        with pytest.raises(TypeError) as excinfo:
            projects.get_graph_data_for_project(*args, **kwargs)
        assert excinfo.value.args == (message,)

    def test_keyword(self, projects):
        assert projects.get_graph_data_for_project(
            project_id="q"
        ) == projects.get_graph_data_for_project("q")


NAMES = ["a", "b", "c", "d"]


@settings(max_examples=200, deadline=None)
@given(
    entries=directed_entries(NAMES, ["p", "q", "Global", ""], -1.0, 1.0, 15),
    project=st.sampled_from(["p", "q", "Global", "", "r"]),
)
def test_export_is_the_filtered_weights(entries, project):
    g = graph_of(entries)
    expected = {}
    for concept, row in edges(g).items():
        seen = {
            neighbour: g.get_graph_data()[concept][neighbour]
            for neighbour, fields in row.items()
            if fields["project_id"] in (project, "Global")
        }
        if seen:
            expected[concept] = seen
    assert g.get_graph_data_for_project(project) == expected
