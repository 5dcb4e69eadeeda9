"""A realistic memory graph, the same for every run of a given size and seed.

Concept names look like words of varied length, a few with accents or in
other scripts; degrees follow a power law (a few hubs, many concepts with one
or two associations); every association belongs to one of three projects or
to "Global"; the fields vary the way a long-used memory's do (weights,
saliences, resistances, weakness tiers, times, counters, a few landmarks).

The graph is held as arrays so that every consumer (the dict of dicts of the
baselines, the document, the incremental build) is made from the same values.
"""

import random
from dataclasses import dataclass

import numpy

PROJECTS = ("atlas", "borealis", "cygnus-ü", "Global")
PROJECT_SHARES = (0.45, 0.25, 0.15, 0.15)

SYLLABLES = (
    "ka ro mi lun ter vo sel an dri pu nor es zi gal ho ba quen tu li mar "
    "fen sto ith ul gra pe cor na vis elm oth bru day sen qui lo ar wen tho"
).split()
ACCENTED = ("é", "ü", "ß", "ñ", "ø", "å", "ç", "ö", "ł", "ž")
FOREIGN = ("знание", "память", "東京", "記憶", "λόγος", "ήλιος", "साथी", "قلب")

# Expected degree of the i-th concept falls as (i + 1) ** -ALPHA, which
# gives a degree distribution with a power-law tail of exponent 1 + 1/ALPHA.
ALPHA = 0.6


@dataclass
class Graph:
    """Associations a[i] - b[i] over `names`, with the fields of both directions.

    Fields shared by the two directions of an association are arrays of
    length len(a); those that differ per direction have two rows (a->b, b->a).
    """

    names: list[str]
    a: numpy.ndarray
    b: numpy.ndarray
    project: numpy.ndarray  # index into PROJECTS
    weight: numpy.ndarray  # float32
    salience: numpy.ndarray  # float32
    resistance: numpy.ndarray  # float32
    created_at: numpy.ndarray  # uint64
    landmark: numpy.ndarray  # bool
    tier: numpy.ndarray  # (2, n) uint8
    last_strengthened: numpy.ndarray  # (2, n) uint64
    retrieval_count: numpy.ndarray  # (2, n) uint32
    useful_count: numpy.ndarray  # (2, n) uint32

    @property
    def entries(self) -> int:
        return 2 * len(self.a)


def word_names(count: int, rng: random.Random) -> list[str]:
    """`count` distinct word-like names, 2 to ~30 bytes, some not ASCII."""
    names: list[str] = []
    seen: set[str] = set()
    while len(names) < count:
        word = "".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 2, 2, 3, 3, 4, 5))))
        roll = rng.random()
        if roll < 0.06:
            cut = rng.randrange(len(word) + 1)
            word = word[:cut] + rng.choice(ACCENTED) + word[cut:]
        elif roll < 0.08:
            word = rng.choice(FOREIGN) + rng.choice(("", " ", "-")) + word
        elif roll < 0.25:
            word += rng.choice((" ", "-", "_")) + rng.choice(SYLLABLES) + rng.choice(SYLLABLES)
        elif roll < 0.30:
            word += str(rng.randrange(1000))
        if rng.random() < 0.1:
            word = word.capitalize()
        if word in seen:
            word += "-" + str(len(names))
        seen.add(word)
        names.append(word)
    return names


def power_law_pairs(concepts: int, pairs: int, rng: numpy.random.Generator):
    """`pairs` distinct unordered pairs of different concepts, ends drawn by weight."""
    expected = numpy.arange(1, concepts + 1, dtype=numpy.float64) ** -ALPHA
    cdf = numpy.cumsum(expected)
    cdf /= cdf[-1]
    # Hubs get random ids, so name order says nothing about degree.
    shuffle = rng.permutation(concepts)
    chosen = numpy.empty(0, dtype=numpy.int64)
    draw = pairs
    while True:
        ends = shuffle[numpy.searchsorted(cdf, rng.random((2, draw)))]
        lo, hi = numpy.minimum(ends[0], ends[1]), numpy.maximum(ends[0], ends[1])
        codes = numpy.concatenate((chosen, (lo * concepts + hi)[lo != hi]))
        # Keep the first occurrence of each pair, in the order drawn.
        _, first = numpy.unique(codes, return_index=True)
        chosen = codes[numpy.sort(first)]
        if len(chosen) >= pairs:
            chosen = chosen[:pairs]
            return chosen // concepts, chosen % concepts
        draw = max(1024, 2 * (pairs - len(chosen)))


def uniform_pairs(concepts: int, pairs: int, rng: numpy.random.Generator):
    """`pairs` distinct unordered pairs of different concepts, ends uniform."""
    chosen = numpy.empty(0, dtype=numpy.int64)
    draw = pairs
    while True:
        lo, hi = numpy.sort(rng.integers(0, concepts, (2, draw)), axis=0)
        codes = numpy.concatenate((chosen, (lo * concepts + hi)[lo != hi]))
        _, first = numpy.unique(codes, return_index=True)
        chosen = codes[numpy.sort(first)]
        if len(chosen) >= pairs:
            chosen = chosen[:pairs]
            return chosen // concepts, chosen % concepts
        draw = max(1024, 2 * (pairs - len(chosen)))


def entries_arg(text: str) -> int:
    """A graph size as given on a command line: 10k, 1.6m, 250000."""
    text = text.strip().lower()
    scale = {"k": 1_000, "m": 1_000_000}.get(text[-1:], 1)
    return int(float(text.rstrip("km")) * scale)


def generate(entries: int, seed: int = 1, degree: int | None = None) -> Graph:
    """A graph of about `entries` directed entries (two per association).

    Without `degree` the degrees follow the power law; with it every concept
    has about `degree` entries.
    """
    rng = numpy.random.default_rng(seed)
    pairs = max(1, entries // 2)
    if degree is None:
        # About 16 entries per concept on average; the median is near 10.
        concepts = max(4, entries // 16)
        a, b = power_law_pairs(concepts, pairs, rng)
    else:
        concepts = max(4, entries // degree)
        a, b = uniform_pairs(concepts, pairs, rng)
    names = word_names(concepts, random.Random(seed))

    def float32(values):
        return numpy.asarray(values, dtype=numpy.float32)

    def per_direction(make):
        return numpy.stack((make(), make()))

    created = 1_700_000_000 + rng.integers(0, 30_000_000, pairs, dtype=numpy.uint64)
    salience = float32(rng.uniform(0.1, 1.0, pairs))
    salience[rng.random(pairs) < 0.5] = 0.5

    def last_strengthened():
        later = created + rng.integers(0, 5_000_000, pairs, dtype=numpy.uint64)
        return numpy.where(rng.random(pairs) < 0.4, numpy.uint64(0), later)

    def tier():
        tiers = rng.integers(1, 11, pairs, dtype=numpy.uint8)
        return numpy.where(rng.random(pairs) < 0.8, numpy.uint8(0), tiers)

    retrieval = per_direction(lambda: rng.geometric(0.6, pairs).astype(numpy.uint32) - 1)
    return Graph(
        names=names,
        a=a,
        b=b,
        project=rng.choice(len(PROJECTS), pairs, p=PROJECT_SHARES).astype(numpy.uint8),
        weight=float32(numpy.clip(rng.beta(2.0, 3.0, pairs), 0.01, 1.0)),
        salience=salience,
        resistance=float32(1.1 + rng.gamma(1.5, 0.5, pairs).clip(0, 3.9)),
        created_at=created,
        landmark=rng.random(pairs) < 0.01,
        tier=per_direction(tier),
        last_strengthened=per_direction(last_strengthened),
        retrieval_count=retrieval,
        useful_count=(retrieval * rng.random(retrieval.shape)).astype(numpy.uint32),
    )
