"""The weights export and the text of the graph document."""

import json
import math
import random
import re

import pytest
from cortexa import LeanMemoryGraph

from helpers import EMPTY_DOCUMENT, R11, W07, W09, edges, f32, f32_add

EDGE_MEMBERS = [
    "created_at",
    "decay_resistance",
    "is_landmark",
    "last_strengthened",
    "latency_tier",
    "project_id",
    "retrieval_count",
    "salience",
    "useful_count",
    "weight",
]


def utf8_order(names):
    return sorted(names, key=lambda name: name.encode("utf-8"))


def member_orders(text: str) -> list[list[str]]:
    """The member names of every object of a JSON text, in printed order."""
    orders = []

    def hook(pairs):
        orders.append([name for name, _ in pairs])
        return dict(pairs)

    json.loads(text, object_pairs_hook=hook)
    return orders


def printed_salience(x: float) -> str:
    """The printed form of a 32-bit salience, placed exactly by a new entry."""
    g = LeanMemoryGraph()
    g._upsert_edge("a", "b", "p", 0.5, 0, x, False)
    match = re.fullmatch(
        r'\{"graph":\{"adj":\{"a":\{"b":\{"created_at":0,"decay_resistance":1\.100000023841858,'
        r'"is_landmark":false,"last_strengthened":0,"latency_tier":0,"project_id":"p",'
        r'"retrieval_count":0,"salience":([^,]*),"useful_count":0,"weight":0\.699999988079071'
        r"\}\}\}\},\"version\":2\}",
        g.to_json_str(),
    )
    assert match, g.to_json_str()
    return match.group(1)


class TestGraphData:
    def test_empty(self, graph):
        assert graph.get_graph_data() == {}

    def test_one_association(self, graph):
        graph.add_association("a", "b", "p", 0.1)
        data = graph.get_graph_data()
        assert data == {"a": {"b": 0.30000001192092896}, "b": {"a": 0.30000001192092896}}
        assert type(data) is dict
        for concept, inner in data.items():
            assert type(concept) is str
            assert type(inner) is dict
            for neighbour, weight in inner.items():
                assert type(neighbour) is str
                assert type(weight) is float

    def test_only_weights_travel(self, populated):
        assert populated.get_graph_data() == {
            "a": {"b": W07},
            "b": {"a": W07},
            "c": {"c": f32_add(f32_add(0.1, 0.2), 0.2)},
            "d": {"a": f32_add(0.3, 0.2)},
        }

    @pytest.mark.parametrize("given", [0.3, 0.123456789, 0.7999, -2.5, 1e-7])
    def test_weights_are_widened_exactly(self, graph, given):
        graph._upsert_edge("a", "b", "p", given, 0, 0.5, False)
        weight = graph.get_graph_data()["a"]["b"]
        assert weight == f32_add(given, 0.2)
        assert weight == f32(weight)  # a 32-bit value, not re-rounded
        assert weight == edges(graph)["a"]["b"]["weight"]

    def test_directions_are_separate_records(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        graph._upsert_edge("b", "a", "p", 0.5, 0, 0.5, False)
        assert graph.get_graph_data() == {"a": {"b": W07}, "b": {"a": W09}}

    def test_non_finite_weights(self, graph):
        graph._upsert_edge("a", "b", "p", -math.inf, 0, 0.5, False)
        graph._upsert_edge("a", "c", "p", math.nan, 0, 0.5, False)
        assert graph.get_graph_data() == {"a": {"b": -math.inf, "c": 1.0}}

    def test_result_is_independent_of_the_graph(self, populated):
        before = populated.to_json_str()
        first = populated.get_graph_data()
        second = populated.get_graph_data()
        assert first == second
        assert first is not second
        assert first["a"] is not second["a"]
        first["a"]["b"] = 123.0
        first["a"]["zzz"] = 1.0
        first["new"] = {}
        del first["c"]
        assert populated.get_graph_data() == second
        assert populated.to_json_str() == before
        assert populated.node_count() == 4

    def test_later_changes_do_not_reach_an_earlier_result(self, graph):
        graph.add_association("a", "b", "p", 0.5)
        data = graph.get_graph_data()
        graph.add_association("a", "b", "p", 0.5)
        graph.add_association("a", "c", "p", 0.5)
        assert data == {"a": {"b": W07}, "b": {"a": W07}}


class TestDocumentText:
    def test_empty_graph(self, graph):
        text = graph.to_json_str()
        assert type(text) is str
        assert text == EMPTY_DOCUMENT

    def test_one_association_exactly(self, graph):
        graph.add_association("a", "b", "p", 0.1)
        entry = (
            '{"created_at":0,"decay_resistance":1.100000023841858,"is_landmark":false,'
            '"last_strengthened":0,"latency_tier":0,"project_id":"p","retrieval_count":0,'
            '"salience":0.5,"useful_count":0,"weight":0.30000001192092896}'
        )
        assert graph.to_json_str() == (
            f'{{"graph":{{"adj":{{"a":{{"b":{entry}}},"b":{{"a":{entry}}}}}}},"version":2}}'
        )

    def test_every_field_value_printed(self, graph):
        graph._upsert_edge("from", "to", "proj", 0.25, 2**64 - 1, 0.125, True)
        assert graph.to_json_str() == (
            '{"graph":{"adj":{"from":{"to":{"created_at":18446744073709551615,'
            '"decay_resistance":1.100000023841858,"is_landmark":true,"last_strengthened":0,'
            '"latency_tier":0,"project_id":"proj","retrieval_count":0,"salience":0.125,'
            '"useful_count":0,"weight":0.44999998807907104}}}},"version":2}'
        )

    def test_writing_does_not_change_the_graph(self, populated):
        data = populated.get_graph_data()
        texts = {populated.to_json_str() for _ in range(3)}
        assert len(texts) == 1
        assert populated.get_graph_data() == data
        assert (populated.node_count(), populated.edge_count()) == (4, 4)

    def test_member_order(self, graph):
        names = ["é", "ab", "a", "B", "", "a\x00", "\x01", "~", "\x7f", "\ue000", "\U00010000"]
        for name in names:
            graph.add_association(name, "hub", "p", 0.5)
            graph._upsert_edge("hub2", name, "p", 0.5, 0, 0.5, False)
        text = graph.to_json_str()
        orders = member_orders(text)
        edge_orders = [o for o in orders if "weight" in o]
        assert edge_orders and all(o == EDGE_MEMBERS for o in edge_orders)
        assert ["graph", "version"] in orders
        adjacency = next(o for o in orders if "hub" in o and "hub2" in o)
        assert adjacency == utf8_order([*names, "hub", "hub2"])
        neighbour_orders = [o for o in orders if set(o) == set(names)]
        assert neighbour_orders == [utf8_order(names)] * 2
        # Spelled out: byte order puts capitals first, prefixes first, and U+E000
        # before U+10000 (which UTF-16 order would not).
        assert utf8_order(names) == [
            "",
            "\x01",
            "B",
            "a",
            "a\x00",
            "ab",
            "~",
            "\x7f",
            "é",
            "\ue000",
            "\U00010000",
        ]

    def test_members_sort_by_code_point_not_by_case_or_length(self, graph):
        for name in ("a", "B", "ab", "é"):
            graph._upsert_edge(name, "x", "p", 0.5, 0, 0.5, False)
        text = graph.to_json_str()
        positions = [text.index(f'"{name}":{{"x"') for name in ("B", "a", "ab", "é")]
        assert positions == sorted(positions)

    @pytest.mark.parametrize(
        ("char", "printed"),
        [
            ('"', '\\"'),
            ("\\", "\\\\"),
            ("\b", "\\b"),
            ("\t", "\\t"),
            ("\n", "\\n"),
            ("\f", "\\f"),
            ("\r", "\\r"),
            ("\x00", "\\u0000"),
            ("\x01", "\\u0001"),
            ("\x0b", "\\u000b"),
            ("\x1b", "\\u001b"),
            ("\x1f", "\\u001f"),
            ("\x7f", "\x7f"),
            ("/", "/"),
            ("'", "'"),
            ("é", "é"),
            ("\u2028", "\u2028"),
            ("\ufeff", "\ufeff"),
            ("\U0001f642", "\U0001f642"),
        ],
    )
    def test_string_escapes(self, graph, char, printed):
        name = f"<{char}>"
        graph._upsert_edge(name, name, name, 0.5, 0, 0.5, False)
        quoted = f'"<{printed}>"'
        text = graph.to_json_str()
        assert text.startswith(f'{{"graph":{{"adj":{{{quoted}:{{{quoted}:{{"created_at":0,')
        assert f'"project_id":{quoted},' in text
        assert edges(graph) == {name: {name: edges(graph)[name][name]}}
        assert edges(graph)[name][name]["project_id"] == name

    def test_all_control_characters(self, graph):
        name = "".join(chr(c) for c in range(0x20))
        graph._upsert_edge("n", "m", name, 0.5, 0, 0.5, False)
        short = {0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r"}
        printed = "".join(short.get(c, f"\\u{c:04x}") for c in range(0x20))
        assert f'"project_id":"{printed}",' in graph.to_json_str()

    def test_no_whitespace_or_line_break(self, populated):
        text = populated.to_json_str()
        assert not re.search(r"\s", text)
        assert text.startswith("{") and text.endswith("}")

    def test_same_content_in_any_order_gives_the_same_text(self):
        # Distinct unordered pairs, each with values of its own, so that every
        # insertion order builds the same content.
        pairs = sorted({tuple(sorted((f"c{i}", f"c{(i * 7 + 3) % 40}"))) for i in range(40)})

        def build(order):
            g = LeanMemoryGraph()
            for a, b in order:
                low, high = sorted((a, b))
                g.add_association(a, b, f"p{low}{high}", 0.25, len(low + high), 0.5, low < "c2")
            return g

        reference = build(pairs).to_json_str()
        for seed in range(5):
            shuffled = list(pairs)
            random.Random(seed).shuffle(shuffled)
            shuffled = [(b, a) if i % 2 else (a, b) for i, (a, b) in enumerate(shuffled)]
            assert build(shuffled).to_json_str() == reference
        assert build(pairs).to_json_str() == reference

    def test_same_content_from_one_direction_at_a_time(self):
        both = LeanMemoryGraph()
        both.add_association("a", "b", "p", 0.5)
        both.add_association("c", "a", "p", 0.5)
        single = LeanMemoryGraph()
        for a, b in [("a", "c"), ("b", "a"), ("c", "a"), ("a", "b")]:
            single._upsert_edge(a, b, "p", 0.5, 0, 0.5, False)
        assert single.to_json_str() == both.to_json_str()

    @pytest.mark.parametrize(
        ("weight", "salience"),
        [(0.5, math.nan), (0.5, math.inf), (0.5, -math.inf), (-math.inf, 0.5)],
    )
    def test_non_finite_floats_print_beyond_the_float_range_or_as_null(
        self, graph, weight, salience
    ):
        graph._upsert_edge("a", "b", "p", weight, 0, salience, False)
        text = graph.to_json_str()
        printed = {math.inf: "1e+39", -math.inf: "-1e+39"}
        if math.isfinite(weight):
            shown = "null" if math.isnan(salience) else printed[salience]
            assert f'"salience":{shown},' in text
            assert f'"weight":{W07!r}' in text
        else:
            assert f'"weight":{printed[weight]}' in text
            assert '"salience":0.5,' in text
        assert f'"decay_resistance":{R11!r},' in text


class TestFloatLayout:
    @pytest.mark.parametrize(
        ("value", "printed"),
        [
            (1.0, "1.0"),
            (3.0, "3.0"),
            (65536.0, "65536.0"),
            (1e10, "10000000000.0"),
            (1e15, "999999986991104.0"),
            (2.0**53, "9007199254740992.0"),  # 16 digits before the point: still fixed
            (12.34, "12.34000015258789"),
            (-12.34, "-12.34000015258789"),
            (1.5, "1.5"),
            (0.5, "0.5"),
            (0.1, "0.10000000149011612"),
            (0.15, "0.15000000596046448"),
            (0.7, "0.699999988079071"),
            (0.05, "0.05000000074505806"),
            (2.0**-13, "0.0001220703125"),
            (0.0001, "0.00009999999747378752"),
            (2.0**-14, "0.00006103515625"),
            (1e-5, "9.999999747378752e-6"),
            (-1e-5, "-9.999999747378752e-6"),
            (2.0**-17, "7.62939453125e-6"),
            (2.0**54, "1.8014398509481984e+16"),
            (1e16, "1.0000000272564224e+16"),
            (2.0**60, "1.152921504606847e+18"),
            (1e38, "9.999999680285692e+37"),
            (3.4028234663852886e38, "3.4028234663852886e+38"),
            (-3.4028234663852886e38, "-3.4028234663852886e+38"),
            (1.1754943508222875e-38, "1.1754943508222875e-38"),
            (1.401298464324817e-45, "1.401298464324817e-45"),
            (0.0, "0.0"),
            (-0.0, "-0.0"),
        ],
    )
    def test_layout(self, value, printed):
        assert printed_salience(value) == printed
        assert json.loads(printed) == f32(value)

    @pytest.mark.parametrize(
        ("weight", "printed"),
        [(0.5, "0.699999988079071"), (0.8, "1.0"), (-1.0, "-0.800000011920929")],
    )
    def test_weight_after_upsert(self, graph, weight, printed):
        graph._upsert_edge("a", "b", "p", weight, 0, 0.5, False)
        assert graph.to_json_str().endswith('"weight":' + printed + '}}}},"version":2}')

    @pytest.mark.parametrize("time", [0, 1, 10, 2**32, 10**19, 2**64 - 1])
    def test_times_print_as_plain_integers(self, graph, time):
        graph._upsert_edge("a", "b", "p", 0.5, time, 0.5, False)
        assert f'{{"created_at":{time},"decay_resistance"' in graph.to_json_str()
