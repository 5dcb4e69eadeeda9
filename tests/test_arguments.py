"""Argument matching and the conversion of each parameter kind."""

import ctypes
import math
import operator
import random

import numpy
import pytest
from cortexa import LeanMemoryGraph

from helpers import (
    ADD_PARAMS,
    R11,
    UPSERT_PARAMS,
    W07,
    Floaty,
    edge,
    edges,
    f32,
    f32_add,
    new_edge_fields,
    snapshot,
)

ADD = "LeanMemoryGraph.add_association()"
UPSERT = "LeanMemoryGraph._upsert_edge()"

ADD_VALUES = ["x", "y", "proj", 0.25, 42, 0.75, True]


def interpreter_error(convert, value) -> BaseException:
    """The exception that the interpreter's own conversion raises for value."""
    try:
        convert(value)
    except BaseException as exc:  # any kind: it is the oracle
        return exc
    raise AssertionError(f"{value!r} converted without error")


def _c_unsigned(name, restype):
    fn = getattr(ctypes.pythonapi, name)
    fn.argtypes = [ctypes.py_object]
    fn.restype = restype
    return fn


# The interpreter's own messages for integers that do not fit an unsigned 64-bit value.
U64_OVERFLOW_MESSAGES = {
    str(interpreter_error(fn, value))
    for fn in (
        _c_unsigned("PyLong_AsUnsignedLongLong", ctypes.c_ulonglong),
        _c_unsigned("PyLong_AsUnsignedLong", ctypes.c_ulong),
    )
    for value in (-1, 2**64, -(2**70), 2**100)
}


def call_with(method: str, index: int, value):
    """A call of add_association or _upsert_edge with argument `index` replaced by value."""
    args = list(ADD_VALUES)
    args[index] = value

    def run(g):
        return getattr(g, method)(*args)

    return run


def assert_prefixed_type_error(excinfo, param: str, original_message: str):
    exc = excinfo.value
    assert type(exc) is TypeError
    assert exc.args == (f"argument '{param}': {original_message}",)
    assert type(exc.__cause__) is TypeError
    assert exc.__cause__.args == (original_message,)


class Indexy:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class OnlyInt:
    def __int__(self):
        return 3


class CustomError(Exception):
    pass


class RaisingFloat:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


def raiser(error):
    """A method that raises the given exception."""

    def method(self):
        raise error

    return method


class Named(str):
    """A str subclass whose str() differs from its text."""

    def __str__(self):
        return "not-the-text"


class Outer:
    class Inner:
        pass


# Types that look like numpy's boolean scalar ("bool_", or "bool" as numpy 2 names it).
NumpyBoolWithoutConversion = type("bool_", (), {"__module__": "numpy"})
FakeNumpyBool = type(
    "bool",
    (),
    {
        "__module__": "numpy",
        "__init__": lambda self, value: setattr(self, "value", value),
        "__bool__": lambda self: self.value,
    },
)


class TestMatching:
    @pytest.mark.parametrize(
        ("method", "args", "kwargs", "message"),
        [
            (
                "add_association",
                (),
                {},
                f"{ADD} missing 4 required positional arguments: "
                "'concept_a', 'concept_b', 'project_id', and 'initial_weight'",
            ),
            (
                "add_association",
                ("a",),
                {},
                f"{ADD} missing 3 required positional arguments: "
                "'concept_b', 'project_id', and 'initial_weight'",
            ),
            (
                "add_association",
                ("a", "b"),
                {},
                f"{ADD} missing 2 required positional arguments: 'project_id' and 'initial_weight'",
            ),
            (
                "add_association",
                ("a", "b", "p"),
                {},
                f"{ADD} missing 1 required positional argument: 'initial_weight'",
            ),
            (
                "add_association",
                (),
                {"concept_b": "b", "initial_weight": 0.5, "salience": 0.1},
                f"{ADD} missing 2 required positional arguments: 'concept_a' and 'project_id'",
            ),
            (
                "add_association",
                ("a", "b"),
                {"initial_weight": 0.5},
                f"{ADD} missing 1 required positional argument: 'project_id'",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5, 0, 0.5, False, 1),
                {},
                f"{ADD} takes from 4 to 7 positional arguments but 8 were given",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5, 0, 0.5, False, 1, 2),
                {"bogus": 1},
                f"{ADD} takes from 4 to 7 positional arguments but 9 were given",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5),
                {"weight": 1},
                f"{ADD} got an unexpected keyword argument 'weight'",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5),
                {"Concept_a": "x"},
                f"{ADD} got an unexpected keyword argument 'Concept_a'",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5),
                {"self": 1},
                f"{ADD} got an unexpected keyword argument 'self'",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5),
                {"concept_a": "x"},
                f"{ADD} got multiple values for argument 'concept_a'",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5, 0, 0.5, False),
                {"is_landmark": True},
                f"{ADD} got multiple values for argument 'is_landmark'",
            ),
            # The first offending keyword decides, in the order given.
            (
                "add_association",
                ("a", "b", "p", 0.5),
                {"bogus": 1, "concept_a": "x"},
                f"{ADD} got an unexpected keyword argument 'bogus'",
            ),
            (
                "add_association",
                ("a", "b", "p", 0.5),
                {"concept_a": "x", "bogus": 1},
                f"{ADD} got multiple values for argument 'concept_a'",
            ),
            # Keyword errors are found before missing parameters.
            (
                "add_association",
                ("a",),
                {"bogus": 1},
                f"{ADD} got an unexpected keyword argument 'bogus'",
            ),
            (
                "_upsert_edge",
                (),
                {},
                f"{UPSERT} missing 7 required positional arguments: 'a', 'b', 'pid', 'weight', "
                "'current_time', 'salience', and 'is_landmark'",
            ),
            (
                "_upsert_edge",
                ("a", "b", "p", 0.5, 0, 0.5),
                {},
                f"{UPSERT} missing 1 required positional argument: 'is_landmark'",
            ),
            (
                "_upsert_edge",
                ("a", "b", "p", 0.5, 0),
                {},
                f"{UPSERT} missing 2 required positional arguments: 'salience' and 'is_landmark'",
            ),
            (
                "_upsert_edge",
                ("a", "b", "p", 0.5, 0, 0.5, False, None),
                {},
                f"{UPSERT} takes 7 positional arguments but 8 were given",
            ),
            (
                "_upsert_edge",
                ("a", "b", "p", 0.5, 0, 0.5, False),
                {"b": "c"},
                f"{UPSERT} got multiple values for argument 'b'",
            ),
            (
                "_upsert_edge",
                ("a", "b", "p", 0.5, 0, 0.5),
                {"landmark": False},
                f"{UPSERT} got an unexpected keyword argument 'landmark'",
            ),
        ],
    )
    def test_matching_errors(self, populated, method, args, kwargs, message):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            getattr(populated, method)(*args, **kwargs)
        assert type(excinfo.value) is TypeError
        assert excinfo.value.args == (message,)
        assert excinfo.value.__cause__ is None
        assert snapshot(populated) == before

    @pytest.mark.parametrize(
        "keyword",
        ["concept_a\x00", "concept_a\x00x", "concept_a ", "conceptA", "é", "\ud800", ""],
    )
    def test_keywords_are_compared_exactly(self, graph, keyword):
        with pytest.raises(TypeError) as excinfo:
            graph.add_association("a", "b", "p", 0.5, **{keyword: "x"})
        assert excinfo.value.args == (f"{ADD} got an unexpected keyword argument '{keyword}'",)
        assert graph.node_count() == 0

    def test_keyword_given_as_str_subclass(self, graph):
        graph.add_association("a", "b", "p", 0.5, **{Named("salience"): 0.125})
        assert edge(graph, "a", "b")["salience"] == 0.125

    def test_matching_happens_before_conversion(self, graph):
        # An unconvertible value is not looked at when the argument list is wrong.
        with pytest.raises(TypeError, match=r"missing 1 required positional argument"):
            graph.add_association(None, None, None)
        with pytest.raises(TypeError, match=r"unexpected keyword argument 'x'"):
            graph.add_association(None, None, None, None, x=1)

    def test_defaults_apply_to_omitted_arguments(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        assert edge(graph, "a", "b") == new_edge_fields(weight=W07)

    def test_a_later_optional_given_by_keyword_keeps_earlier_defaults(self, graph):
        graph.add_association("a", "b", "p", 0.5, is_landmark=True)
        assert edge(graph, "a", "b") == new_edge_fields(weight=W07, is_landmark=True)
        graph.add_association("c", "d", "p", 0.5, salience=0.875)
        assert edge(graph, "c", "d") == new_edge_fields(weight=W07, salience=0.875)

    @pytest.mark.parametrize("seed", range(4))
    def test_add_association_all_keywords_in_any_order(self, seed):
        names = list(ADD_PARAMS)
        random.Random(seed).shuffle(names)
        by_keyword = LeanMemoryGraph()
        by_keyword.add_association(**{n: ADD_VALUES[ADD_PARAMS.index(n)] for n in names})
        by_position = LeanMemoryGraph()
        by_position.add_association(*ADD_VALUES)
        assert by_keyword.to_json_str() == by_position.to_json_str()
        assert edge(by_keyword, "x", "y") == new_edge_fields(
            weight=f32_add(0.25, 0.2),
            project_id="proj",
            created_at=42,
            salience=0.75,
            is_landmark=True,
        )

    def test_add_association_mixed_position_and_keyword(self, graph):
        graph.add_association("x", "y", initial_weight=0.25, project_id="proj", current_time=42)
        assert edge(graph, "x", "y")["created_at"] == 42
        assert edge(graph, "y", "x")["project_id"] == "proj"

    def test_upsert_edge_all_keywords_in_reverse_order(self):
        by_keyword = LeanMemoryGraph()
        values = dict(zip(UPSERT_PARAMS, ADD_VALUES, strict=True))
        by_keyword._upsert_edge(**dict(reversed(values.items())))
        by_position = LeanMemoryGraph()
        by_position._upsert_edge(*ADD_VALUES)
        assert by_keyword.to_json_str() == by_position.to_json_str()
        assert list(edges(by_keyword)) == ["x"]


STRING_POSITIONS = [(m, i) for m in ("add_association", "_upsert_edge") for i in range(3)]


def param_name(method: str, index: int) -> str:
    return (ADD_PARAMS if method == "add_association" else UPSERT_PARAMS)[index]


class TestStringKind:
    @pytest.mark.parametrize(
        ("value", "type_name"),
        [
            (b"x", "bytes"),
            (bytearray(b"x"), "bytearray"),
            (None, "NoneType"),
            (1, "int"),
            (1.5, "float"),
            (["x"], "list"),
            (Outer.Inner(), "Outer.Inner"),
        ],
    )
    @pytest.mark.parametrize(("method", "index"), STRING_POSITIONS)
    def test_non_str_refused(self, populated, method, index, value, type_name):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call_with(method, index, value)(populated)
        assert_prefixed_type_error(
            excinfo,
            param_name(method, index),
            f"'{type_name}' object cannot be converted to 'PyString'",
        )
        assert snapshot(populated) == before

    @pytest.mark.parametrize(("method", "index"), STRING_POSITIONS)
    def test_lone_surrogate_raises_unicode_encode_error_unchanged(self, populated, method, index):
        before = snapshot(populated)
        expected = interpreter_error(lambda s: s.encode("utf-8"), "a\ud800")
        with pytest.raises(UnicodeEncodeError) as excinfo:
            call_with(method, index, "a\ud800")(populated)
        assert type(excinfo.value) is UnicodeEncodeError
        assert str(excinfo.value) == str(expected)
        assert excinfo.value.__cause__ is None
        assert snapshot(populated) == before

    def test_str_subclass_uses_its_text(self, graph):
        graph.add_association(Named("x"), Named("y"), Named("proj"), 0.5)
        assert edge(graph, "x", "y")["project_id"] == "proj"
        assert set(edges(graph)) == {"x", "y"}
        graph._upsert_edge(Named("x"), Named("z"), Named("q"), 0.5, 0, 0.5, False)
        assert set(edges(graph)["x"]) == {"y", "z"}

    def test_the_first_failing_argument_is_reported(self, graph):
        with pytest.raises(TypeError, match=r"^argument 'concept_b': 'int' object"):
            graph.add_association("a", 2, 3, "x", -1, None, 1)
        with pytest.raises(TypeError, match=r"^argument 'pid': 'NoneType' object"):
            graph._upsert_edge("a", "b", None, None, None, None, None)


class TestFloatKind:
    FLOAT_POSITIONS = [
        ("add_association", 3),
        ("add_association", 5),
        ("_upsert_edge", 3),
        ("_upsert_edge", 5),
    ]

    @pytest.mark.parametrize(
        ("value", "stored"),
        [
            (2, 2.0),
            (True, 1.0),
            (False, 0.0),
            (0.1, f32(0.1)),
            (-3, -3.0),
            (2**24 + 1, 16777216.0),  # rounded to the nearest 32-bit float
            (10**30, f32(1e30)),
            (1e300, math.inf),
            (-1e300, -math.inf),
            (3.5e38, math.inf),
            (3.4028235e38, 3.4028234663852886e38),  # within half a step of the largest
            (1e-50, 0.0),
            (-1e-50, -0.0),
            (1.401298464324817e-45, 1.401298464324817e-45),  # smallest subnormal kept
            (7e-46, 0.0),
            (Floaty(0.375), 0.375),
            (Floaty(0.1), f32(0.1)),
            (Indexy(3), 3.0),
            (numpy.float64(0.3), f32(0.3)),
            (numpy.float32(0.3), f32(0.3)),
            (numpy.int64(5), 5.0),
        ],
    )
    def test_salience_accepted_and_rounded_to_32_bits(self, graph, value, stored):
        # A new entry keeps the given salience as is, which shows the converted value.
        graph._upsert_edge("a", "b", "p", 0.5, 0, value, False)
        got = graph.get_graph_data()
        assert got == {"a": {"b": W07}}
        salience = edge(graph, "a", "b")["salience"]
        assert salience == stored
        assert math.copysign(1.0, salience) == math.copysign(1.0, stored)

    @pytest.mark.parametrize(
        ("value", "weight"),
        [
            (2, 1.0),
            (0, f32(0.2)),
            (1e300, 1.0),  # infinity, capped by the upsert
            (1e-50, f32(0.2)),  # 0.0 before the upsert
            (Floaty(0.5), W07),
            (Indexy(-1), f32_add(-1.0, 0.2)),
        ],
    )
    @pytest.mark.parametrize("method", ["add_association", "_upsert_edge"])
    def test_weight_accepted(self, graph, method, value, weight):
        call_with(method, 3, value)(graph)
        assert graph.get_graph_data()["x"]["y"] == weight

    @pytest.mark.parametrize("value", ["x", "0.5", None, b"1", [0.5], object()])
    @pytest.mark.parametrize(("method", "index"), FLOAT_POSITIONS)
    def test_non_numbers_refused_with_prefix(self, populated, method, index, value):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call_with(method, index, value)(populated)
        original = str(interpreter_error(math.isnan, value))
        assert_prefixed_type_error(excinfo, param_name(method, index), original)
        assert snapshot(populated) == before

    @pytest.mark.parametrize(("method", "index"), FLOAT_POSITIONS)
    def test_int_too_large_for_a_float_overflows_unprefixed(self, populated, method, index):
        before = snapshot(populated)
        expected = interpreter_error(float, 10**400)
        with pytest.raises(OverflowError) as excinfo:
            call_with(method, index, 10**400)(populated)
        assert type(excinfo.value) is OverflowError
        assert excinfo.value.args == expected.args
        assert excinfo.value.__cause__ is None
        assert snapshot(populated) == before

    def test_float_conversion_returning_a_non_float_is_prefixed(self, graph):
        value = Floaty("nope")
        original = str(interpreter_error(math.isnan, value))
        with pytest.raises(TypeError) as excinfo:
            graph.add_association("a", "b", "p", value)
        assert_prefixed_type_error(excinfo, "initial_weight", original)

    def test_user_exception_from_float_conversion_propagates_unchanged(self, populated):
        before = snapshot(populated)
        error = CustomError("boom")
        with pytest.raises(CustomError) as excinfo:
            populated.add_association("a", "b", "p", RaisingFloat(error))
        assert excinfo.value is error
        assert excinfo.value.__cause__ is None
        assert snapshot(populated) == before

    @pytest.mark.parametrize("error", [ValueError("v"), ZeroDivisionError("z"), KeyError("k")])
    def test_other_standard_exceptions_propagate_unchanged(self, graph, error):
        with pytest.raises(type(error)) as excinfo:
            graph._upsert_edge("a", "b", "p", 0.5, 0, RaisingFloat(error), False)
        assert excinfo.value is error
        assert graph.node_count() == 0

    def test_type_error_from_user_code_is_prefixed_with_cause(self, populated):
        before = snapshot(populated)
        error = TypeError("user says no")
        with pytest.raises(TypeError) as excinfo:
            populated.add_association("a", "b", "p", 0.5, 0, RaisingFloat(error))
        assert excinfo.value is not error
        assert excinfo.value.args == ("argument 'salience': user says no",)
        assert excinfo.value.__cause__ is error
        assert snapshot(populated) == before

    def test_type_error_subclass_is_not_prefixed(self, graph):
        class SubTypeError(TypeError):
            pass

        error = SubTypeError("sub")
        with pytest.raises(SubTypeError) as excinfo:
            graph.add_association("a", "b", "p", RaisingFloat(error))
        assert excinfo.value is error
        assert excinfo.value.args == ("sub",)

    def test_nan_is_kept_as_nan(self, graph):
        graph._upsert_edge("a", "b", "p", 0.5, 0, math.nan, False)
        assert '"salience":null' in graph.to_json_str()
        graph._upsert_edge("a", "c", "p", math.nan, 0, 0.5, False)
        assert graph.get_graph_data()["a"]["c"] == 1.0

    def test_later_arguments_are_not_looked_at_after_a_failure(self, graph):
        calls = []

        class Spy:
            def __float__(self):
                calls.append("float")
                return 0.5

            def __index__(self):
                calls.append("index")
                return 0

        with pytest.raises(TypeError, match=r"^argument 'initial_weight': "):
            graph.add_association("a", "b", "p", "x", Spy(), Spy())
        with pytest.raises(TypeError, match=r"^argument 'concept_a': "):
            graph.add_association(None, "b", "p", Spy(), Spy(), Spy())
        assert calls == []
        graph.add_association("a", "b", "p", Spy(), Spy(), Spy())
        assert calls == ["float", "index", "float"]

    def test_arguments_are_converted_in_signature_order(self, graph):
        calls = []

        class Spy:
            def __init__(self, name, value):
                self.name, self.value = name, value

            def __float__(self):
                calls.append(self.name)
                return self.value

            def __index__(self):
                calls.append(self.name)
                return int(self.value)

        graph.add_association(
            is_landmark=False,
            salience=Spy("salience", 0.25),
            current_time=Spy("current_time", 9),
            initial_weight=Spy("initial_weight", 0.5),
            project_id="p",
            concept_b="b",
            concept_a="a",
        )
        assert calls == ["initial_weight", "current_time", "salience"]
        assert edge(graph, "a", "b") == new_edge_fields(weight=W07, created_at=9, salience=0.25)


class TestUnsigned64Kind:
    POSITIONS = [("add_association", 4), ("_upsert_edge", 4)]

    @pytest.mark.parametrize(
        ("value", "stored"),
        [
            (0, 0),
            (7, 7),
            (True, 1),
            (False, 0),
            (2**32, 2**32),
            (2**63, 2**63),
            (2**64 - 1, 18446744073709551615),
            (Indexy(123), 123),
            (Indexy(2**64 - 1), 2**64 - 1),
            (numpy.uint64(2**64 - 1), 2**64 - 1),
            (numpy.int8(5), 5),
        ],
    )
    @pytest.mark.parametrize(("method", "index"), POSITIONS)
    def test_accepted(self, graph, method, index, value, stored):
        call_with(method, index, value)(graph)
        assert edge(graph, "x", "y")["created_at"] == stored
        assert f'"created_at":{stored},' in graph.to_json_str()

    @pytest.mark.parametrize("value", [-1, 2**64, -(2**70), 2**100, Indexy(-1), Indexy(2**64)])
    @pytest.mark.parametrize(("method", "index"), POSITIONS)
    def test_out_of_range_overflows_unprefixed(self, populated, method, index, value):
        before = snapshot(populated)
        with pytest.raises(OverflowError) as excinfo:
            call_with(method, index, value)(populated)
        exc = excinfo.value
        assert type(exc) is OverflowError
        assert len(exc.args) == 1
        assert exc.args[0] in U64_OVERFLOW_MESSAGES
        assert exc.__cause__ is None
        assert snapshot(populated) == before

    @pytest.mark.parametrize("value", [1.5, 2.0, "1", None, OnlyInt(), numpy.float64(3.0)])
    @pytest.mark.parametrize(("method", "index"), POSITIONS)
    def test_non_integers_refused_with_prefix(self, populated, method, index, value):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call_with(method, index, value)(populated)
        original = str(interpreter_error(operator.index, value))
        assert_prefixed_type_error(excinfo, "current_time", original)
        assert snapshot(populated) == before

    def test_index_raising_propagates_unchanged(self, graph):
        class Bad:
            def __index__(self):
                raise CustomError("index")

        with pytest.raises(CustomError, match="^index$"):
            graph.add_association("a", "b", "p", 0.5, Bad())
        assert graph.node_count() == 0

    def test_negative_time_is_refused_before_any_change(self, graph):
        with pytest.raises(OverflowError):
            graph.add_association("x", "y", "p", 0.5, current_time=-1)
        assert (graph.node_count(), graph.edge_count()) == (0, 0)


class TestBooleanKind:
    POSITIONS = [("add_association", 6), ("_upsert_edge", 6)]

    @pytest.mark.parametrize(
        ("value", "stored"),
        [
            (True, True),
            (False, False),
            (numpy.bool_(True), True),
            (numpy.bool_(False), False),
            (numpy.True_, True),
            (FakeNumpyBool(True), True),
            (FakeNumpyBool(False), False),
        ],
    )
    @pytest.mark.parametrize(("method", "index"), POSITIONS)
    def test_accepted(self, graph, method, index, value, stored):
        call_with(method, index, value)(graph)
        assert edge(graph, "x", "y")["is_landmark"] is stored

    @pytest.mark.parametrize(
        ("value", "type_name"),
        [
            (1, "int"),
            (0, "int"),
            (None, "NoneType"),
            ("True", "str"),
            (1.0, "float"),
            (numpy.int64(1), "int64"),
            (Outer.Inner(), "Outer.Inner"),
        ],
    )
    @pytest.mark.parametrize(("method", "index"), POSITIONS)
    def test_other_objects_refused(self, populated, method, index, value, type_name):
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call_with(method, index, value)(populated)
        assert_prefixed_type_error(
            excinfo, "is_landmark", f"'{type_name}' object cannot be converted to 'PyBool'"
        )
        assert snapshot(populated) == before

    @pytest.mark.parametrize(
        ("name", "module"),
        [("Bool_", "numpy"), ("bool8", "numpy"), ("bool_", "numpyx"), ("bool", "numpy.core")],
    )
    def test_near_misses_of_numpy_bool_refused(self, graph, name, module):
        cls = type(name, (), {"__module__": module, "__bool__": lambda self: True})
        with pytest.raises(TypeError) as excinfo:
            graph.add_association("a", "b", "p", 0.5, 0, 0.5, cls())
        assert_prefixed_type_error(
            excinfo, "is_landmark", f"'{name}' object cannot be converted to 'PyBool'"
        )
        assert graph.node_count() == 0

    def test_objects_with_bool_but_not_from_numpy_refused(self, graph):
        class bool_:  # noqa: N801
            def __bool__(self):
                return True

        with pytest.raises(TypeError) as excinfo:
            graph.add_association("a", "b", "p", 0.5, 0, 0.5, bool_())
        qualname = bool_.__qualname__
        assert_prefixed_type_error(
            excinfo, "is_landmark", f"'{qualname}' object cannot be converted to 'PyBool'"
        )

    @pytest.mark.parametrize(("method", "index"), POSITIONS)
    def test_numpy_bool_without_bool_conversion(self, populated, method, index):
        printed = str(NumpyBoolWithoutConversion)
        assert printed == "<class 'numpy.bool_'>"
        before = snapshot(populated)
        with pytest.raises(TypeError) as excinfo:
            call_with(method, index, NumpyBoolWithoutConversion())(populated)
        assert_prefixed_type_error(
            excinfo,
            "is_landmark",
            f"object of type '{printed}' does not define a '__bool__' conversion",
        )
        assert snapshot(populated) == before

    def test_numpy_bool_conversion_raising_propagates_unchanged(self, graph):
        error = CustomError("bool")
        raising = type("bool", (), {"__module__": "numpy", "__bool__": raiser(error)})
        with pytest.raises(CustomError) as excinfo:
            graph.add_association("a", "b", "p", 0.5, 0, 0.5, raising())
        assert excinfo.value is error
        assert graph.node_count() == 0

    def test_numpy_bool_conversion_raising_type_error_is_prefixed(self, graph):
        error = TypeError("not today")
        raising = type("bool_", (), {"__module__": "numpy", "__bool__": raiser(error)})
        with pytest.raises(TypeError) as excinfo:
            graph._upsert_edge("a", "b", "p", 0.5, 0, 0.5, raising())
        assert excinfo.value.args == ("argument 'is_landmark': not today",)
        assert excinfo.value.__cause__ is error
        assert graph.node_count() == 0


class TestFailedConversionChangesNothing:
    @pytest.mark.parametrize(
        ("call", "error"),
        [
            (lambda g: g.add_association("a", "new", "p", 0.5, 0, 0.5, 1), TypeError),
            (lambda g: g.add_association("a", "b", "p", 0.5, 0, "x"), TypeError),
            (lambda g: g.add_association("a", "b", "p", 0.5, -5), OverflowError),
            (lambda g: g.add_association("a", "b", "p\ud800", 0.5), UnicodeEncodeError),
            (lambda g: g._upsert_edge("a", "b", "p", 0.5, 0, 0.5, None), TypeError),
            (
                lambda g: g._upsert_edge("new", "b", "p", 0.5, 0, RaisingFloat(KeyError()), True),
                KeyError,
            ),
        ],
    )
    def test_counts_and_document_unchanged(self, populated, call, error):
        before = snapshot(populated)
        with pytest.raises(error):
            call(populated)
        assert snapshot(populated) == before
        assert edge(populated, "a", "b")["weight"] == W07
        assert edge(populated, "a", "b")["decay_resistance"] == R11
