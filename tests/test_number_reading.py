"""How a float field's number text becomes a 32-bit float, through each of the
three readers: the writer's own layout (read without a tokenizer), a common
layout (one streaming pass) and a document with a repeated member (the tree).

The rule: an integer that fits 64 bits is rounded once, to the nearest
float; every other number is rounded to the nearest double first and that
double to the nearest float. Far below the smallest double a number is a
zero of its sign, however long its exponent.
"""

import json
import math
import struct
from fractions import Fraction

import numpy
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from helpers import READERS, entry_text, load_text, one_entry_document


def document(reader: str, weight: str, salience: str = "0.25") -> str:
    return READERS[reader](one_entry_document(entry_text(weight=weight, salience=salience)))


def loaded(tmp_path, text: str) -> dict:
    adj = json.loads(load_text(tmp_path, text).to_json_str())["graph"]["adj"]
    return adj["a"]["b"]


def same_float(got: float, expected: float) -> bool:
    if math.isinf(expected):
        return got == math.copysign(1e39, expected)  # how the writer prints an infinity
    return got == expected and math.copysign(1, got) == math.copysign(1, expected)


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("1e-99999999999999999999", 0.0),
        ("-1e-99999999999999999999", -0.0),
        ("0e-99999999999999999999", 0.0),
        ("-0e-99999999999999999999", -0.0),
        ("1e-2147483648", 0.0),
        ("1e-2147483647", 0.0),
        ("0.5e-2147483647", 0.0),  # the fraction pushes the exponent past 32 bits
        ("123.456E-000000000000000000099999999999", 0.0),
        ("0e99999999999999999999", 0.0),  # a zero, however large its exponent
        ("-0.000e+99999999999999999999", -0.0),
        # Rounded twice: to the double 1 + 2^-24, halfway between two floats,
        # then to the even one; once, it would be 1 + 2^-23.
        ("1.0000000596046448", 1.0),
        # Past 64 bits an integer is a double first: 2^64 + 2^40 + 1 becomes
        # 2^64 + 2^40, halfway, then 2^64.
        ("18446745173221179393", 2.0**64),
        # Within 64 bits it is rounded once: 2^63 + 2^39 + 1 lies just above
        # halfway to the next float.
        ("9223372586610589697", 2.0**63 + 2.0**40),
        ("-4611686293305294849", -(2.0**62 + 2.0**39)),  # -(2^62 + 2^38 + 1)
        # The edges of the double range, where a reader's range check and its
        # rounding meet: the largest double (beyond the largest float), and
        # just above the halfway point to the smallest subnormal double.
        ("1.7976931348623157e308", math.inf),
        ("-2.4703282292062328e-324", -0.0),
        ("2.4703282292062327e-324", 0.0),
    ],
)
def test_number_texts_read_as(tmp_path, reader, text, expected):
    edge = loaded(tmp_path, document(reader, text, salience=text))
    assert same_float(edge["weight"], expected) and same_float(edge["salience"], expected)


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize(
    "text",
    # The last rounds to the double beyond the largest: an infinity.
    ["1e99999999999999999999", "-2.5e+2147483648", "1e400", "1.7976931348623159e308"],
)
def test_numbers_beyond_the_double_range_are_refused(tmp_path, reader, text):
    with pytest.raises(OSError, match=r"^Failed to load graph: number out of range at line 1 "):
        loaded(tmp_path, document(reader, text))


@pytest.mark.parametrize("reader", READERS)
def test_a_long_exponent_inside_a_name_is_left_alone(tmp_path, reader):
    text = document(reader, "0e-99999999999").replace('"p"', '"1e-99999999999"')
    edge = loaded(tmp_path, text)
    assert edge["project_id"] == "1e-99999999999" and edge["weight"] == 0.0


def test_a_fault_after_a_long_exponent_is_placed_as_written(tmp_path):
    text = document("streaming", "1e-99999999999").replace('"latency_tier":1', '"latency_tier":x')
    with pytest.raises(OSError) as excinfo:
        loaded(tmp_path, text)
    column = text.index('"latency_tier":x') + len('"latency_tier":x')
    assert str(excinfo.value) == f"Failed to load graph: expected value at line 1 column {column}"


# A small model of the rule, against which mutated number texts are checked.

FLOAT_MAX_HALFWAY = (2 - 2.0**-24) * 2.0**127  # from here on, a float rounds to infinity


def nearest_float(value: Fraction) -> float:
    """The float nearest to an exact value, ties to even, overflowing to infinity."""
    if abs(value) >= Fraction(FLOAT_MAX_HALFWAY):
        return math.copysign(math.inf, value)
    guess = numpy.float32(float(value))  # at most one float away
    candidates = [guess, *(numpy.nextafter(guess, numpy.float32(d)) for d in (-math.inf, math.inf))]

    def key(c):
        return abs(Fraction(float(c)) - value), int(c.view(numpy.uint32)) & 1

    return float(min(candidates, key=key))


def model(text: str):
    """The float a number text reads as, or None where it is refused."""
    is_integer = not any(c in text for c in ".eE")
    if is_integer and -(2**63) <= int(text) < 2**64:
        return nearest_float(Fraction(int(text))) if int(text) else 0.0
    as_double = float(text)  # correctly rounded, as the reader's first step
    if math.isinf(as_double):
        return None
    if abs(as_double) >= FLOAT_MAX_HALFWAY:
        return math.copysign(math.inf, as_double)
    return struct.unpack("f", struct.pack("f", as_double))[0]


digits = st.text("0123456789", min_size=1, max_size=25)
numbers = st.builds(
    lambda sign, whole, fraction, exponent: (
        sign + (whole.lstrip("0") or "0") + (f".{fraction}" if fraction else "") + exponent
    ),
    st.sampled_from(["", "-"]),
    digits,
    st.one_of(st.none(), digits),
    st.one_of(
        st.just(""),
        st.builds(
            lambda e, sign, n: f"{e}{sign}{n}",
            st.sampled_from("eE"),
            st.sampled_from(["", "+", "-"]),
            st.one_of(
                st.integers(0, 400).map(str),
                st.integers(2**31 - 3, 2**31 + 3).map(str),
                st.text("0123456789", min_size=10, max_size=30),
            ),
        ),
    ),
)


@settings(
    max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
@given(text=numbers, reader=st.sampled_from(list(READERS)))
def test_every_reader_follows_the_model(tmp_path, text, reader):
    expected = model(text)
    if expected is None:
        with pytest.raises(OSError, match="number out of range"):
            loaded(tmp_path, document(reader, text))
    else:
        assert same_float(loaded(tmp_path, document(reader, text))["weight"], expected)
