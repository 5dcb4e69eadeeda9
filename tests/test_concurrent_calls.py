"""Calls from several threads on one graph: a call that meets another thread's
call waits for it instead of failing, while the same thread's re-entry is
still refused (tests/test_borrow.py).

A call holds its graph while its arguments convert, and converting can run
Python code, during which the interpreter lets other threads run.
"""

import faulthandler
import signal
import subprocess
import sys
import threading
import time
from fractions import Fraction

import pytest
from cortexa import LeanMemoryGraph

from helpers import Names


class Converting:
    """A number whose conversion to float first runs `during`."""

    def __init__(self, value, during):
        self.value, self.during = value, during

    def __float__(self):
        self.during()
        return float(self.value)


class Holding:
    """Python code run inside a call: it tells the other thread that the call
    holds its graph, then keeps it long enough for that thread to meet it."""

    def __init__(self, seconds=0.2):
        self.inside = threading.Event()
        self.seconds = seconds
        self.log = []

    def __call__(self):
        self.inside.set()
        time.sleep(self.seconds)
        self.log.append("holder converted")


# Calls that hold the graph while their own Python code runs: (call, exclusive).
HOLDERS = {
    "add_association's weight": (
        lambda g, run: g.add_association("x", "y", "p", Converting(0.5, run)),
        True,
    ),
    "spread_activation's seeds": (
        lambda g, run: g.spread_activation(Names(["a"], run), "p", 5),
        True,
    ),
    "cluster_label's names": (lambda g, run: g.cluster_label(Names(["a", "b"], run)), False),
}
# Plain calls from another thread: (call, exclusive).
OTHERS = {
    "node_count": (lambda g: g.node_count(), False),
    "to_json_str": (lambda g: g.to_json_str(), False),
    "get_graph_data": (lambda g: g.get_graph_data(), False),
    "add_association": (lambda g: g.add_association("m", "n", "p", 0.5), True),
    "decay_and_prune": (lambda g: g.decay_and_prune(0.0), True),
}


@pytest.fixture(autouse=True)
def no_hang():
    """A call that waits for ever ends the run with tracebacks, not a hang."""
    faulthandler.dump_traceback_later(60, exit=True, file=sys.__stderr__)
    yield
    faulthandler.cancel_dump_traceback_later()


def small_graph() -> LeanMemoryGraph:
    g = LeanMemoryGraph()
    g.add_association("a", "b", "p", 0.5)
    g.add_association("b", "c", "p", 0.5)
    return g


@pytest.mark.parametrize("other_name", list(OTHERS))
@pytest.mark.parametrize("holder_name", list(HOLDERS))
def test_a_call_from_another_thread_waits_for_the_holder(holder_name, other_name):
    hold, holder_changes = HOLDERS[holder_name]
    other, other_changes = OTHERS[other_name]
    g = small_graph()
    holding = Holding()
    errors = []

    def run_other():
        holding.inside.wait(10)
        try:
            other(g)
            holding.log.append("other returned")
        except BaseException as exc:
            errors.append(exc)

    thread = threading.Thread(target=run_other)
    thread.start()
    hold(g, holding)
    thread.join(10)
    assert not thread.is_alive()
    assert errors == []
    if holder_changes or other_changes:
        # The other call ran only once the holder was done with the graph.
        assert holding.log == ["holder converted", "other returned"]
    else:
        assert sorted(holding.log) == ["holder converted", "other returned"]
    names = set(g.get_graph_data())
    assert {"a", "b", "c"} <= names
    assert ("x" in names) == (holder_name == "add_association's weight")
    assert ("m" in names) == (other_name == "add_association")


def test_plain_calls_never_fail_beside_conversions_that_run_python(tmp_path):
    """Fraction weights and sequence seeds in one thread, plain calls in two others:
    the interpreter switches threads in the middle of conversions all the time."""
    g = small_graph()
    stop = threading.Event()
    calls = {}
    errors = []

    def converting():
        n = 0
        while not stop.is_set():
            g.add_association(f"f{n % 40}", "a", "p", Fraction(n % 7 + 1, 8), n)
            g.spread_activation(Names(["a", f"f{n % 40}"]), "p", n)
            n += 2
        calls["converting"] = n

    def plain(name, seed):
        def run():
            n = 0
            while not stop.is_set():
                g.node_count()
                g.add_association(f"{name}{(n + seed) % 40}", "b", "p", 0.25, n)
                g.get_graph_data_for_project("p")
                g.to_json_str()
                n += 4
            calls[name] = n

        return run

    def guarded(run):
        def body():
            try:
                run()
            except BaseException as exc:
                errors.append(exc)
                stop.set()

        return body

    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [
            threading.Thread(target=guarded(run))
            for run in (converting, plain("q", 1), plain("r", 2))
        ]
        for t in threads:
            t.start()
        time.sleep(1.0)
        stop.set()
        for t in threads:
            t.join(30)
    finally:
        sys.setswitchinterval(previous)
    assert errors == []
    assert sorted(calls) == ["converting", "q", "r"]
    assert all(n > 0 for n in calls.values())
    path = tmp_path / "after.json"
    g.save_to_json(str(path))
    assert LeanMemoryGraph.load_from_json(str(path)).to_json_str() == g.to_json_str()


class Raised(Exception):
    pass


@pytest.mark.skipif(not hasattr(signal, "SIGALRM"), reason="needs SIGALRM")
def test_a_signal_handler_that_raises_ends_a_wait():
    g = small_graph()
    holding, release = threading.Event(), threading.Event()

    def hold():
        holding.set()
        release.wait(20)

    holder = threading.Thread(
        target=lambda: g.add_association("x", "y", "p", Converting(0.5, hold))
    )
    holder.start()
    holding.wait(10)

    def raise_raised(*_):
        raise Raised

    previous = signal.signal(signal.SIGALRM, raise_raised)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        started = time.monotonic()
        with pytest.raises(Raised):
            g.node_count()
        waited = time.monotonic() - started
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        release.set()
        holder.join(10)
    # The call waited for the holder until the handler raised, not longer.
    assert 0.15 < waited < 5
    assert g.node_count() == 5


IMPORT_AT_ONCE = """
import ctypes, importlib, sys, threading
sys.setswitchinterval(1e-6)
barrier = threading.Barrier(8)
modules = []
def first_import():
    barrier.wait()
    modules.append(importlib.import_module("cortexa"))
threads = [threading.Thread(target=first_import) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
cortexa = modules[0]
init = ctypes.PyDLL(cortexa.__file__).PyInit_cortexa
init.restype, init.argtypes = ctypes.py_object, []
def init_again():
    barrier.wait()
    modules.append(init())
threads = [threading.Thread(target=init_again) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
assert len(modules) == 16 and all(m is cortexa for m in modules), modules
assert cortexa.__all__ == ["LeanMemoryGraph"]
assert cortexa.LeanMemoryGraph().node_count() == 0
print("one module")
"""


def test_threads_importing_at_once_get_one_module():
    result = subprocess.run(
        [sys.executable, "-c", IMPORT_AT_ONCE], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "one module\n"
