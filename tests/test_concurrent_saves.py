"""Saves to one path from many threads and processes never collide.

Each save writes its own temporary beside the target and renames it over the
target while it still holds the temporary's lock, so another save's clean-up
never takes it for a dead one.
"""

import multiprocessing
import pathlib
import threading
import time

import pytest
from cortexa import LeanMemoryGraph

RUN_SECONDS = 1.5


def graph_of(edges: int, tag: str) -> LeanMemoryGraph:
    g = LeanMemoryGraph()
    for i in range(edges):
        g.add_association(f"{tag}{i % 40}", f"n{i}", "p", 0.5, i)
    return g


def documents(count: int) -> list[str]:
    return [graph_of(200 + 50 * k, f"w{k}-").to_json_str() for k in range(count)]


def save_for(path: str, text_index: int, seconds: float) -> tuple[int, list[str]]:
    """Saves one of the documents over and over; returns (saves, failures)."""
    g = graph_of(200 + 50 * text_index, f"w{text_index}-")
    saves, failures = 0, []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            g.save_to_json(path)
        except OSError as error:
            failures.append(str(error))
        saves += 1
    return saves, failures


def load_for(path: str, seconds: float) -> tuple[int, list[str]]:
    """Loads the path over and over; every load must find a whole document."""
    loads, failures = 0, []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            LeanMemoryGraph.load_from_json(path)
        except OSError as error:
            failures.append(str(error))
        loads += 1
    return loads, failures


def in_threads(work: list) -> list:
    results: list = [None] * len(work)

    def run(i, call):
        results[i] = call()

    threads = [threading.Thread(target=run, args=(i, call)) for i, call in enumerate(work)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def in_processes(work: list) -> list:
    context = multiprocessing.get_context("fork")
    with context.Pool(len(work)) as pool:
        pending = [pool.apply_async(function, args) for function, args in work]
        return [p.get(timeout=60) for p in pending]


@pytest.mark.parametrize(
    ("runner", "savers", "loaders"),
    [
        ("threads", 4, 0),
        ("processes", 3, 0),
        ("threads", 2, 2),
        ("processes", 2, 1),
    ],
    ids=["threads", "processes", "threads-with-loads", "processes-with-loads"],
)
def test_saves_to_one_path_never_fail(tmp_path, runner, savers, loaders):
    path = str(tmp_path / "g.json")
    texts = documents(savers)
    graph_of(10, "first").save_to_json(path)  # the loads find a file from the start
    work = [(save_for, (path, k, RUN_SECONDS)) for k in range(savers)]
    work += [(load_for, (path, RUN_SECONDS)) for _ in range(loaders)]
    if runner == "threads":
        results = in_threads([lambda f=f, a=a: f(*a) for f, a in work])
    else:
        results = in_processes(work)
    failures = [message for _, failed in results for message in failed]
    assert failures == []
    assert all(count > 0 for count, _ in results)
    assert [p.name for p in tmp_path.iterdir()] == ["g.json"]
    assert pathlib.Path(path).read_text() in texts


def test_saves_leave_no_temporary(tmp_path):
    for k in range(5):
        graph_of(10 + k, "a").save_to_json(str(tmp_path / "g.json"))
    assert [p.name for p in tmp_path.iterdir()] == ["g.json"]
