"""A large graph document written straight to a file, for the scale benchmark.

At a hundred million entries, building a graph through add_association from
Python would take longer than everything it is built to measure, so the
document is written directly, in the writer's layout: concept i (named with
a fixed width, so that the names sort as the numbers do) is associated with
the `degree` concepts nearest it on a ring, in both directions, and its
entries cycle through a few dozen field variants (four projects, weights and
tiers across their ranges, a landmark now and then). Memory per entry,
decay, clusters and saves see the same kinds of values as in a long-used
memory; only the shape (a ring of even degree) is plain.
"""

PROJECTS = ("atlas", "borealis", "cygnus", "Global")


def entry_fields(variant: int) -> str:
    project = PROJECTS[variant % len(PROJECTS)]
    weights = ("0.699999988079071", "0.10000000149011612", "1.0", "0.44999998807907104")
    resistances = ("1.100000023841858", "1.2000000476837158", "2.5")
    return (
        f'{{"created_at":{1_700_000_000 + 37 * variant},'
        f'"decay_resistance":{resistances[variant % 3]},'
        f'"is_landmark":{"true" if variant % 29 == 0 else "false"},'
        f'"last_strengthened":{1_700_003_600 + 53 * variant},'
        f'"latency_tier":{variant % 7},"project_id":"{project}",'
        f'"retrieval_count":{variant % 13},"salience":1.0,"useful_count":{variant % 5},'
        f'"weight":{weights[variant % 4]}}}'
    )


def concept_name(i: int) -> str:
    return f"concept-{i:09d}"


def write(path: str, entries: int, degree: int = 16) -> int:
    """Writes a document of `entries` directed entries (rounded down to whole
    concepts of `degree`); returns the number of entries written."""
    assert degree % 2 == 0
    concepts = entries // degree
    assert concepts > degree
    half = degree // 2
    fields = [entry_fields(v) for v in range(41)]
    # One format per concept: its name, then its neighbours' names in order.
    plain = (
        '"concept-%09d":{'
        + ",".join('"concept-%09d":' + fields[k % len(fields)] for k in range(degree))
        + "}"
    )
    with open(path, "w", encoding="ascii", buffering=1 << 24) as out:
        out.write('{"graph":{"adj":{')
        batch = []
        for i in range(concepts):
            neighbours = [(i + d) % concepts for d in range(-half, half + 1) if d != 0]
            if i < half or i >= concepts - half:
                neighbours.sort()  # the ring wraps: names in order
            if i:
                batch.append(",")
            batch.append(plain % (i, *neighbours))
            if len(batch) >= 20_000:
                out.write("".join(batch))
                batch.clear()
        out.write("".join(batch))
        out.write('}},"version":2}')
    return concepts * degree
