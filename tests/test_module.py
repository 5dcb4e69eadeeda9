"""The module object, the LeanMemoryGraph type and the texts of its methods."""

import ast
import ctypes
import gc
import importlib
import importlib.metadata
import inspect
import pickle
import subprocess
import sys
import sysconfig
import tomllib
import weakref
from pathlib import Path

import cortexa
import pytest
from cortexa import LeanMemoryGraph

D1 = "\n".join(
    [
        "Add a bidirectional association between two concepts.",
        "",
        "If the edge already exists, it is strengthened.",
        "`current_time` is used to set `created_at` on new edges.",
        "`salience` sets the importance (0.0\u20131.0, default 0.5).",
        "`is_landmark` makes the edge immune to decay.",
    ]
)

D2 = "\n".join(
    [
        "Decay all edge weights and prune dead edges.",
        "",
        "Landmark edges are immune to decay.",
        "Salience reduces effective decay rate.",
        "Returns the number of edges pruned.",
    ]
)
D9 = "\n".join(
    [
        "Record a retrieval feedback event on an edge.",
        "",
        "Increments `retrieval_count`. If `was_useful`, also increments",
        "`useful_count` and strengthens the edge. If not useful, applies",
        "a gentle weight penalty.",
    ]
)
D3 = "\n".join(
    [
        "Spread activation from starting nodes through the graph.",
        "",
        "Energy propagates along edges, weighted by edge weight AND salience.",
        "Returns a map of activated concepts \u2192 energy levels.",
    ]
)
D4 = "\n".join(
    [
        "Detect natural concept clusters using connected components.",
        "",
        "Only considers edges above `min_weight` for the given project.",
        "Returns a list of clusters, each a list of concept names.",
    ]
)
D5 = "Find all nodes in the same cluster as `node`."
D6 = 'Return the "hub" node of a cluster \u2014 highest total edge weight.'
D7 = "\n".join(
    [
        "Compute the average edge weight among all pairs in a node set.",
        "",
        "Used by SchemaDetector to assess cluster density / quality.",
    ]
)
D8 = "\n".join(
    [
        "Return all directly connected concepts and their max edge weights.",
        "",
        "Given the concepts belonging to an insight, returns all neighbours",
        "(excluding the input set) with the strongest link weight to each.",
    ]
)

# name -> (stored text signature without the name, docstring)
METHODS = {
    "node_count": ("($self)", None),
    "edge_count": ("($self)", None),
    "save_to_json": ("($self, path)", None),
    "to_json_str": ("($self)", None),
    "load_from_json": ("(path)", None),
    "get_graph_data": ("($self)", None),
    "get_graph_data_for_project": ("($self, project_id)", None),
    "add_association": (
        "($self, concept_a, concept_b, project_id, initial_weight, current_time=0,"
        " salience=0.5, is_landmark=False)",
        D1,
    ),
    "decay_and_prune": ("($self, decay_rate)", D2),
    "spread_activation": ("($self, starting_nodes, current_project, current_time)", D3),
    "detect_clusters": ("($self, project_id, min_weight)", D4),
    "get_cluster_for_node": ("($self, node, project_id)", D5),
    "cluster_label": ("($self, cluster)", D6),
    "get_cluster_density": ("($self, nodes, project_id)", D7),
    "get_concepts_for_insight": ("($self, insight_concepts, project_id)", D8),
    "record_feedback": ("($self, concept_a, concept_b, was_useful, current_time)", D9),
    "_upsert_edge": (
        "($self, a, b, pid, weight, current_time, salience, is_landmark)",
        None,
    ),
    "promote_and_strengthen": ("($self, from, to)", None),
    "strengthen_edge": ("($self, from, to, current_time)", None),
    "remove_association": (
        "($self, a, b)",
        "Remove the association between two concepts, in both directions.\n\n"
        "Concepts left without entries are removed, as decay does.\n"
        "Returns the number of directed entries removed (0 to 2).",
    ),
    "remove_concept": (
        "($self, name)",
        "Forget a concept: its own entries and every entry pointing to it.\n\n"
        "Concepts left without entries are removed, as decay does.\n"
        "Returns the number of directed entries removed.",
    ),
    "remove_project": (
        "($self, project_id)",
        "Remove every entry recorded in the project `project_id`.\n\n"
        "Concepts left without entries are removed, as decay does.\n"
        "Returns the number of directed entries removed.",
    ),
    "get_edge": (
        "($self, a, b)",
        "Return the fields of the directed entry a \u2192 b as a dict, or None.\n\n"
        "The keys and values are those of the entry in the graph document.",
    ),
    "neighbours": (
        "($self, name, project_id=None)",
        "Return the weight of each entry of a concept, by neighbour.\n\n"
        'With `project_id`, only entries of that project or "Global" count.',
    ),
    "from_json_str": (
        "(text)",
        "Read a graph document from a str or bytes into a new graph.\n\n"
        "It is read as load_from_json reads a file, with the same errors.",
    ),
    "__copy__": ("($self)", "Return an independent copy of the graph."),
    "__deepcopy__": (
        "($self, memo)",
        "Return an independent copy of the graph (it holds no Python objects).",
    ),
    "__reduce__": (
        "($self)",
        "Pickle the graph as its document, read back by from_json_str.",
    ),
    "add_associations": (
        "($self, rows, current_time=0, salience=0.5, is_landmark=False)",
        "Add many associations: add_association(*row) for each row, in order.\n\n"
        "Each row is a tuple or list of add_association's arguments, from\n"
        "(concept_a, concept_b, project_id, initial_weight) up to all seven;\n"
        "the arguments it leaves out are taken from this call's.\n"
        "All rows are converted first: a bad row changes nothing.",
    ),
}

# Methods that take no object: callable on the type and on an instance alike.
STATIC_METHODS = {"load_from_json", "from_json_str"}

NEW = "LeanMemoryGraph.__new__()"

NO_ARGUMENT_METHODS = ["node_count", "edge_count", "to_json_str", "get_graph_data"]


class TestModule:
    def test_all_lists_only_the_type(self):
        assert cortexa.__all__ == ["LeanMemoryGraph"]
        assert type(cortexa.__all__) is list

    def test_module_attributes(self):
        assert cortexa.__name__ == "cortexa"
        assert cortexa.__doc__ == ""
        assert cortexa.LeanMemoryGraph is LeanMemoryGraph
        public = [name for name in dir(cortexa) if not name.startswith("__")]
        assert public == ["LeanMemoryGraph"]

    def test_version_is_the_one_of_the_installed_distribution(self):
        # A wheel built from another checkout, or metadata left behind by an
        # older install, would show here.
        pyproject = tomllib.loads((Path(__file__).parents[1] / "pyproject.toml").read_text())
        assert type(cortexa.__version__) is str
        assert cortexa.__version__ == pyproject["project"]["version"]
        assert cortexa.__version__ == importlib.metadata.version("cortexa-memory")

    def test_reimport_returns_the_same_module(self):
        original = sys.modules["cortexa"]
        try:
            del sys.modules["cortexa"]
            again = importlib.import_module("cortexa")
            assert again is original
            assert again.LeanMemoryGraph is LeanMemoryGraph
            # The module body ran once: the type is listed once.
            assert again.__all__ == ["LeanMemoryGraph"]
        finally:
            sys.modules["cortexa"] = original

    def test_running_initialisation_again_returns_the_same_module(self):
        init = ctypes.PyDLL(cortexa.__file__).PyInit_cortexa
        init.restype = ctypes.py_object
        init.argtypes = []
        for _ in range(3):
            assert init() is cortexa
        assert cortexa.__all__ == ["LeanMemoryGraph"]
        assert cortexa.LeanMemoryGraph is LeanMemoryGraph

    def test_second_interpreter_is_refused(self):
        # A sub-interpreter sharing the process must not reach the type and
        # the instances that belong to the first one.
        testcapi = pytest.importorskip("_testcapi")
        code = (
            "import sys\n"
            "try:\n"
            "    import cortexa\n"
            "except ImportError as error:\n"
            "    sys.stdout.write('refused: ' + str(error))\n"
        )
        script = f"import _testcapi, cortexa\nassert _testcapi.run_in_subinterp({code!r}) == 0\n"
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        assert testcapi is not None and result.returncode == 0, result.stderr
        assert result.stdout.startswith("refused: ")
        if sysconfig.get_config_var("Py_GIL_DISABLED"):
            # The free-threaded interpreter refuses a module with one-phase
            # initialisation in a sub-interpreter before the module can.
            assert "does not support loading in subinterpreters" in result.stdout
        else:
            assert "sub-interpreters" in result.stdout


class TestType:
    def test_name_is_bare(self):
        assert LeanMemoryGraph.__name__ == "LeanMemoryGraph"
        assert LeanMemoryGraph.__qualname__ == "LeanMemoryGraph"
        # Interpreter messages print the type's own name: it carries no module prefix.
        with pytest.raises(TypeError, match=r"^cannot create weak reference to 'LeanMemoryGraph'"):
            weakref.ref(LeanMemoryGraph())

    def test_belongs_to_the_module_and_imports_without_warnings(self):
        # A type without __module__ breaks help() and makes the interpreter
        # warn on import, which `-W error` turns into a failed import.
        assert LeanMemoryGraph.__module__ == "cortexa"
        result = subprocess.run(
            [sys.executable, "-W", "error", "-c", "import cortexa"],
            capture_output=True,
            text=True,
        )
        assert result.returncode == 0, result.stderr

    def test_base_is_object(self):
        assert LeanMemoryGraph.__bases__ == (object,)
        assert LeanMemoryGraph.__mro__ == (LeanMemoryGraph, object)

    def test_cannot_be_subclassed(self):
        message = r"^type 'LeanMemoryGraph' is not an acceptable base type$"
        with pytest.raises(TypeError, match=message):
            type("Sub", (LeanMemoryGraph,), {})

    def test_instances_have_no_dict(self, graph):
        assert not hasattr(graph, "__dict__")
        with pytest.raises(AttributeError, match=r"^'LeanMemoryGraph' object has no attribute 'x'"):
            graph.x = 1
        with pytest.raises(AttributeError):
            graph.node_count = lambda: 5
        assert graph.node_count() == 0

    def test_no_weak_references(self, graph):
        message = r"^cannot create weak reference to 'LeanMemoryGraph' object$"
        with pytest.raises(TypeError, match=message):
            weakref.ref(graph)
        assert LeanMemoryGraph.__weakrefoffset__ == 0
        assert LeanMemoryGraph.__dictoffset__ == 0

    def test_not_tracked_by_the_cycle_collector(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        assert not gc.is_tracked(graph)
        assert not LeanMemoryGraph.__flags__ & (1 << 14)  # Py_TPFLAGS_HAVE_GC

    def test_class_text(self):
        get_slot = ctypes.pythonapi.PyType_GetSlot
        get_slot.argtypes = [ctypes.py_object, ctypes.c_int]
        get_slot.restype = ctypes.c_char_p
        py_tp_doc = 56
        assert get_slot(LeanMemoryGraph, py_tp_doc) == b"LeanMemoryGraph()\n--\n\n"
        assert LeanMemoryGraph.__text_signature__ == "()"
        # A type made from a type spec reports the text after the signature,
        # which is empty: there is no docstring.
        assert not LeanMemoryGraph.__doc__
        assert str(inspect.signature(LeanMemoryGraph)) == "()"

    def test_protocols_of_its_own(self, graph):
        # repr and `in` are its own; equality and hashing stay identity's, and
        # there is no length, so that an empty graph is still true.
        for name in ("__repr__", "__contains__"):
            assert getattr(LeanMemoryGraph, name) is not getattr(object, name, None), name
        for name in ("__str__", "__eq__", "__hash__", "__lt__"):
            assert getattr(LeanMemoryGraph, name) is getattr(object, name), name
        for name in ("__len__", "__iter__", "__getitem__", "__bool__"):
            assert not hasattr(LeanMemoryGraph, name), name
        other = LeanMemoryGraph()
        assert graph != other
        assert graph == graph
        assert hash(graph) != hash(other)

    def test_pickles_through_its_document(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        assert pickle.loads(pickle.dumps(graph)).to_json_str() == graph.to_json_str()

    def test_instances_are_independent(self):
        g1, g2 = LeanMemoryGraph(), LeanMemoryGraph()
        g1.add_association("a", "b", "p", 0.5)
        assert (g1.node_count(), g2.node_count()) == (2, 0)
        assert g2.to_json_str() == '{"graph":{"adj":{}},"version":2}'


class TestConstruction:
    def test_new_graph_is_empty(self):
        g = LeanMemoryGraph()
        assert type(g) is LeanMemoryGraph
        assert (g.node_count(), g.edge_count()) == (0, 0)

    def test_empty_argument_containers_accepted(self):
        assert LeanMemoryGraph(*(), **{}).node_count() == 0

    def test_new_through_dunder_new(self):
        g = LeanMemoryGraph.__new__(LeanMemoryGraph)
        assert type(g) is LeanMemoryGraph
        assert g.node_count() == 0

    @pytest.mark.parametrize(
        ("args", "kwargs", "message"),
        [
            ((1,), {}, f"{NEW} takes 0 positional arguments but 1 was given"),
            ((1, 2), {}, f"{NEW} takes 0 positional arguments but 2 were given"),
            ((1,), {"x": 1}, f"{NEW} takes 0 positional arguments but 1 was given"),
            ((), {"x": 1}, f"{NEW} got an unexpected keyword argument 'x'"),
            ((), {"y": 1, "x": 2}, f"{NEW} got an unexpected keyword argument 'y'"),
        ],
    )
    def test_arguments_refused(self, args, kwargs, message):
        with pytest.raises(TypeError) as excinfo:
            LeanMemoryGraph(*args, **kwargs)
        assert type(excinfo.value) is TypeError
        assert excinfo.value.args == (message,)

    def test_none_argument_refused(self):
        # None is an argument like any other.
        with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given$"):
            LeanMemoryGraph(None)


class TestMethodTexts:
    @pytest.mark.parametrize("name", sorted(set(METHODS) - STATIC_METHODS))
    def test_registered_as_instance_methods(self, name):
        descriptor = LeanMemoryGraph.__dict__[name]
        assert type(descriptor).__name__ == "method_descriptor"
        assert descriptor.__name__ == name
        assert descriptor.__qualname__ == f"LeanMemoryGraph.{name}"

    @pytest.mark.parametrize("name", sorted(STATIC_METHODS))
    def test_registered_as_static_methods(self, name, graph):
        assert type(LeanMemoryGraph.__dict__[name]) is staticmethod
        # Through the type or an instance it is the same builtin, bound to nothing.
        for method in (getattr(LeanMemoryGraph, name), getattr(graph, name)):
            assert type(method).__name__ == "builtin_function_or_method"
            assert method.__self__ is None
            assert method.__qualname__ == f"LeanMemoryGraph.{name}"
        assert str(inspect.signature(LeanMemoryGraph.load_from_json)) == "(path)"

    def test_methods_in_table_order(self):
        defined = [name for name in LeanMemoryGraph.__dict__ if name in METHODS]
        assert defined == list(METHODS)

    @pytest.mark.parametrize("name", sorted(METHODS))
    def test_text_signature_and_doc(self, name, graph):
        signature, doc = METHODS[name]
        for method in (getattr(LeanMemoryGraph, name), getattr(graph, name)):
            assert method.__text_signature__ == signature
            assert method.__doc__ == doc

    def test_inspect_signature_of_add_association(self, graph):
        unbound = inspect.signature(LeanMemoryGraph.add_association)
        # "$self" marks the object, which the interpreter passes by position only.
        assert str(unbound) == (
            "(self, /, concept_a, concept_b, project_id, initial_weight, current_time=0,"
            " salience=0.5, is_landmark=False)"
        )
        params = list(unbound.parameters.values())
        assert params[0].kind is inspect.Parameter.POSITIONAL_ONLY
        assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params[1:])
        assert [p.default for p in params[5:]] == [0, 0.5, False]
        bound = inspect.signature(graph.add_association)
        assert list(bound.parameters) == [p.name for p in params[1:]]

    def test_inspect_signature_of_upsert_edge(self, graph):
        assert str(inspect.signature(graph._upsert_edge)) == (
            "(a, b, pid, weight, current_time, salience, is_landmark)"
        )

    def test_docstring_characters(self):
        doc = LeanMemoryGraph.add_association.__doc__
        assert "\u2013" in doc
        assert doc.split("\n")[1] == ""
        assert not doc.endswith("\n")


class TestNoArgumentMethods:
    @pytest.mark.parametrize("name", NO_ARGUMENT_METHODS)
    def test_positional_argument_refused_by_interpreter(self, name, graph):
        with pytest.raises(TypeError) as excinfo:
            getattr(graph, name)(1)
        assert str(excinfo.value) == f"LeanMemoryGraph.{name}() takes no arguments (1 given)"

    @pytest.mark.parametrize("name", NO_ARGUMENT_METHODS)
    def test_keyword_argument_refused_by_interpreter(self, name, graph):
        with pytest.raises(TypeError) as excinfo:
            getattr(graph, name)(x=1)
        assert str(excinfo.value) == f"LeanMemoryGraph.{name}() takes no keyword arguments"

    @pytest.mark.parametrize("name", NO_ARGUMENT_METHODS)
    def test_refused_call_leaves_graph_usable(self, name, populated):
        before = populated.to_json_str()
        with pytest.raises(TypeError):
            getattr(populated, name)(None)
        assert populated.to_json_str() == before
        assert populated.node_count() == 4


class TestStubs:
    """The typed stubs describe exactly the methods the type registers."""

    STUB = Path(__file__).resolve().parents[1] / "cortexa-stubs" / "__init__.pyi"

    def stub_methods(self):
        tree = ast.parse(self.STUB.read_text(encoding="utf-8"))
        (cls,) = [
            n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "LeanMemoryGraph"
        ]
        return {n.name: n for n in cls.body if isinstance(n, ast.FunctionDef)}

    def test_every_registered_method_has_a_stub_and_no_more(self):
        assert set(self.stub_methods()) - {"__new__", "__contains__"} == set(METHODS)

    @pytest.mark.parametrize("name", sorted(METHODS))
    def test_stub_docstring_matches(self, name):
        assert ast.get_docstring(self.stub_methods()[name], clean=True) == METHODS[name][1]
