"""Documents from strings, copies, pickles and path objects."""

import copy
import math
import os
import pathlib
import pickle

import pytest
from cortexa import LeanMemoryGraph

from helpers import EMPTY_DOCUMENT, Names, snapshot


@pytest.fixture
def rich() -> LeanMemoryGraph:
    """Every kind of value a document must carry exactly: non-finite floats,
    negative zero, extreme times and counters, one-way entries, escapes and
    non-ASCII names, and a concept without entries from a document."""
    g = LeanMemoryGraph.from_json_str(
        '{"graph":{"adj":{"lonely":{}, "w":{"v":[0.5,3,1.5,"x",12,7,true,0.25,4294967295,9]}}},'
        '"version":2}'
    )
    g.add_association("a", "b", "p", 0.5, 2**64 - 1, 0.25, True)
    g._upsert_edge("a", "c", "Global", -5.0, 7, float("nan"), False)
    g._upsert_edge("c", "a", "q", float("inf"), 8, float("-inf"), False)
    g._upsert_edge('é\t"\\\x01', "", "", 0.1, 9, -0.0, False)
    g.record_feedback("a", "b", True, 10_000)
    return g


VALID = [
    EMPTY_DOCUMENT,
    '{"adj":{}}',
    '{"version":-1,"adj":{"a":{}}}',
    ' {"graph":{"adj":{"a":{"b":[0.5,0,1.0,"p",10]}}},"version":1} \n',
    '{"version":3,"version":2,"graph":{"adj":{"é":{"ü":{"weight":1e39,"latency_tier":0,'
    '"decay_resistance":1,"project_id":"","last_strengthened":0}}}}}',
]

FAULTY = [
    "",
    "\ufeff{}",
    "{",
    '{"adj":{}} x',
    "{}",
    '{"version":2}',
    '{"version":3,"graph":{"adj":{}}}',
    '{"graph":{"adj":{"a":{"b":{"weight":null}}}},"version":2}',
    '{"graph":{"adj":{"a":{"b":[0.5,0,1.0,"p"]}}},"version":2}',
    "[" * 10_000,
]


def load_file(tmp_path, data: bytes):
    path = tmp_path / "doc.json"
    path.write_bytes(data)
    try:
        return LeanMemoryGraph.load_from_json(str(path)), None
    except OSError as error:
        return None, error


class TestFromJsonStr:
    @pytest.mark.parametrize("text", VALID)
    @pytest.mark.parametrize("as_bytes", [False, True])
    def test_reads_what_a_file_holds(self, tmp_path, text, as_bytes):
        from_file, _ = load_file(tmp_path, text.encode())
        g = LeanMemoryGraph.from_json_str(text.encode() if as_bytes else text)
        assert type(g) is LeanMemoryGraph
        assert snapshot(g) == snapshot(from_file)

    @pytest.mark.parametrize(
        "data",
        [text.encode() for text in FAULTY] + [b'{"adj":{"\xff":{}}}', b'{"adj":{"a\x00":{}}}x'],
    )
    def test_faults_as_a_file_gives_them(self, tmp_path, data):
        _, expected = load_file(tmp_path, data)
        assert expected is not None
        given = [data]
        try:
            given.append(data.decode())
        except UnicodeDecodeError:
            pass
        for text in given:
            with pytest.raises(OSError) as excinfo:
                LeanMemoryGraph.from_json_str(text)
            assert type(excinfo.value) is type(expected)
            assert excinfo.value.args == expected.args
            assert excinfo.value.errno is None and excinfo.value.filename is None

    def test_a_subclass_of_str_or_bytes_is_read(self):
        for kind in (str, bytes):
            text = type("Text", (kind,), {})(
                EMPTY_DOCUMENT if kind is str else EMPTY_DOCUMENT.encode()
            )
            assert LeanMemoryGraph.from_json_str(text).to_json_str() == EMPTY_DOCUMENT

    @pytest.mark.parametrize(
        ("value", "type_name"),
        [
            (1, "int"),
            (None, "NoneType"),
            (bytearray(b"{}"), "bytearray"),
            (memoryview(b"{}"), "memoryview"),
            (pathlib.Path("x"), "PosixPath"),
        ],
    )
    def test_other_types_are_refused(self, value, type_name):
        with pytest.raises(TypeError) as excinfo:
            LeanMemoryGraph.from_json_str(value)
        assert str(excinfo.value) == (
            f"argument 'text': '{type_name}' object cannot be converted to 'PyString' or 'PyBytes'"
        )

    def test_lone_surrogate_raises_unicode_encode_error(self):
        with pytest.raises(UnicodeEncodeError):
            LeanMemoryGraph.from_json_str('{"adj":{"\ud800":{}}}')

    def test_static_on_the_type_and_an_instance(self, rich):
        before = rich.to_json_str()
        g = rich.from_json_str(before)
        assert g is not rich and g.to_json_str() == before
        assert LeanMemoryGraph.from_json_str(text=before).to_json_str() == before
        g.add_association("new", "pair", "p", 0.5)
        assert rich.to_json_str() == before


def copies(g: LeanMemoryGraph):
    yield "copy", copy.copy(g)
    yield "deepcopy", copy.deepcopy(g)
    yield "method", g.__copy__()
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        yield f"pickle {protocol}", pickle.loads(pickle.dumps(g, protocol))


class TestCopies:
    def test_every_copy_is_equal_and_independent(self, rich):
        document = rich.to_json_str()
        assert "null" in document and "1e+39" in document and "-0.0" in document
        for how, twin in copies(rich):
            assert type(twin) is LeanMemoryGraph and twin is not rich, how
            assert snapshot(twin) == snapshot(rich), how
            nan = twin.get_edge("a", "c")["salience"]
            assert math.isnan(nan), how
            twin.add_association("a", "b", "p", 0.5)
            twin.remove_concept("lonely")
            assert rich.to_json_str() == document, how
            assert "lonely" in rich and "lonely" not in twin, how
        rich.remove_concept("a")
        assert copy.copy(rich).to_json_str() == rich.to_json_str() != document

    def test_an_empty_graph(self, graph):
        for how, twin in copies(graph):
            assert twin.to_json_str() == EMPTY_DOCUMENT, how

    def test_deepcopy_keeps_shared_references_shared(self, rich):
        first, second = copy.deepcopy([rich, rich])
        assert first is second and first is not rich
        assert pickle.loads(pickle.dumps([rich, rich]))[0] is not rich

    def test_pickle_holds_the_document_and_the_reader(self, rich):
        reader, (data,) = rich.__reduce__()
        assert reader is LeanMemoryGraph.from_json_str
        assert data == rich.to_json_str().encode()

    def test_copy_refused_inside_a_change(self, rich):
        before = snapshot(rich)

        class Weight:
            def __float__(self):
                copy.copy(rich)
                return 0.5

        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            rich.add_association("x", "y", "p", Weight())
        assert snapshot(rich) == before

    def test_copy_allowed_inside_a_query(self, rich):
        made = []
        rich.get_cluster_density(Names(["a"], during=lambda: made.append(copy.copy(rich))), "p")
        assert made[0].to_json_str() == rich.to_json_str()


class FsPath:
    """An os.PathLike that is not a pathlib path."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        if isinstance(self.path, Exception):
            raise self.path
        return self.path


class TestPaths:
    @pytest.mark.parametrize(
        "make", [str, pathlib.Path, pathlib.PurePosixPath, FsPath, type("P", (str,), {})]
    )
    def test_save_and_load_take_path_objects(self, tmp_path, rich, make):
        target = os.path.join(str(tmp_path), "saved é.json")
        rich.save_to_json(make(target))
        with open(target, encoding="utf-8") as file:
            assert file.read() == rich.to_json_str()
        assert LeanMemoryGraph.load_from_json(make(target)).to_json_str() == rich.to_json_str()
        assert LeanMemoryGraph.load_from_json(path=make(target)).node_count() == rich.node_count()

    @pytest.mark.parametrize(
        ("value", "type_name"),
        [
            (b"/tmp/x.json", "bytes"),
            (FsPath(b"/tmp/x.json"), "FsPath"),
            (1, "int"),
            (None, "NoneType"),
        ],
    )
    def test_other_paths_keep_the_string_message(self, rich, value, type_name):
        message = f"argument 'path': '{type_name}' object cannot be converted to 'PyString'"
        for call in (rich.save_to_json, LeanMemoryGraph.load_from_json):
            with pytest.raises(TypeError) as excinfo:
                call(value)
            assert str(excinfo.value) == message

    def test_an_error_in_fspath_propagates(self, rich):
        with pytest.raises(ValueError, match="^no path$"):
            rich.save_to_json(FsPath(ValueError("no path")))
        with pytest.raises(TypeError) as excinfo:
            LeanMemoryGraph.load_from_json(FsPath(TypeError("not now")))
        assert str(excinfo.value) == "argument 'path': not now"
        assert type(excinfo.value.__cause__) is TypeError

    def test_os_errors_of_a_path_object_as_of_its_str(self, tmp_path, rich):
        missing = tmp_path / "no" / "such.json"
        for call in (rich.save_to_json, LeanMemoryGraph.load_from_json):
            with pytest.raises(FileNotFoundError) as by_object:
                call(missing)
            with pytest.raises(FileNotFoundError) as by_text:
                call(str(missing))
            assert by_object.value.args == by_text.value.args
            assert str(by_object.value) == str(by_text.value)
