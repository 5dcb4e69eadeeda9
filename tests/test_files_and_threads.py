"""Saves and loads let other threads run while they wait for files, and
signals that interrupt them run their handlers.

A save prints its document while it holds the graph, then gives the graph
back and writes without the interpreter lock; a load reads and parses
without it. Pipes make the waits last as long as a test needs.
"""

import faulthandler
import fcntl
import os
import signal
import subprocess
import sys
import threading
import time

import pytest
from cortexa import LeanMemoryGraph

from helpers import EMPTY_DOCUMENT

PIPE_BUFFER = 1 << 16  # Linux's default pipe capacity


class Raised(Exception):
    pass


def graph_of(edges: int) -> LeanMemoryGraph:
    g = LeanMemoryGraph()
    for i in range(edges):
        g.add_association(f"c{i % 50}", f"n{i}", "p", 0.5, i)
    return g


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "pipe"
    os.mkfifo(path)
    return path


@pytest.fixture
def alarm():
    """Starts a repeating SIGALRM with a given handler; stops it after the test."""
    previous = signal.getsignal(signal.SIGALRM)

    def start(handler, every=0.02):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, every, every)

    yield start
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def counting_thread():
    """A thread that counts as long as it gets the interpreter lock."""
    count, stop = [0], threading.Event()

    def run():
        while not stop.is_set():
            count[0] += 1

    thread = threading.Thread(target=run)
    thread.start()
    return count, stop, thread


def write_later(path, text: str, delay: float) -> subprocess.Popen:
    """Another process opens the pipe after `delay` and writes `text` to it.

    A process, not a thread: a call that kept the interpreter lock while it
    waits would then fail its test instead of waiting for ever.
    """
    script = f'sleep {delay}; printf \'%s\' "$1" > "$2"'
    return subprocess.Popen(["sh", "-c", script, "sh", text, str(path)])


def stop_and_raise(*_):
    signal.setitimer(signal.ITIMER_REAL, 0)
    raise Raised("stop")


@pytest.fixture(autouse=True)
def no_hang():
    """A call that blocks every thread ends the run with tracebacks, not a hang."""
    # Straight to the process's error stream: the run may capture sys.stderr.
    faulthandler.dump_traceback_later(60, exit=True, file=sys.__stderr__)
    yield
    faulthandler.cancel_dump_traceback_later()


class TestOtherThreadsRun:
    def test_while_a_load_waits_for_a_pipe(self, fifo):
        count, stop, counter = counting_thread()
        writer = write_later(fifo, EMPTY_DOCUMENT, 0.3)
        before = count[0]
        loaded = LeanMemoryGraph.load_from_json(str(fifo))
        during = count[0] - before
        stop.set()
        counter.join()
        writer.wait()
        assert loaded.node_count() == 0
        # Held for 0.3 s, the lock would have let the counter take one step.
        assert during > 1000

    def test_while_a_save_waits_the_graph_can_change(self, fifo):
        g = graph_of(2000)
        document = g.to_json_str().encode()
        assert len(document) > 2 * PIPE_BUFFER  # the save blocks on the full pipe
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        errors = []

        def save():
            try:
                g.save_to_json(str(fifo))
            except Exception as error:  # reported below
                errors.append(error)

        saver = threading.Thread(target=save)
        saver.start()
        received = b""
        while not received:  # the first bytes: the document is printed
            try:
                received += os.read(reader, 100)
            except BlockingIOError:
                pass
            time.sleep(0.001)
        # The save is still writing, but the graph is free: no "Already borrowed".
        g.add_association("late", "change", "p", 0.5)
        g.decay_and_prune(0.1)
        os.set_blocking(reader, True)
        while chunk := os.read(reader, PIPE_BUFFER):
            received += chunk
        os.close(reader)
        saver.join()
        assert errors == []
        assert received == document  # the graph as it was when the save began
        assert g.to_json_str().encode() != document

    @pytest.mark.no_sanitizer
    def test_while_a_long_save_waits_for_a_pipe(self, fifo):
        # Past 64 MiB a save to a regular file writes while it prints; to a
        # pipe it must still wait for its reader without the lock. The
        # reader is a thread: had the save kept the lock while the pipe is
        # full, neither could go on.
        g = LeanMemoryGraph()
        for i in range(300):
            g.add_association(f"{i:06}" + "a" * 60_000, f"{i:06}" + "b" * 60_000, "p", 0.5)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        os.set_blocking(reader, True)
        # A writer of our own, so that the reader sees no end before the save.
        keep_open = os.open(fifo, os.O_WRONLY)
        chunks = []

        def drain():
            while chunk := os.read(reader, 1 << 20):
                chunks.append(chunk)

        drainer = threading.Thread(target=drain)
        drainer.start()
        g.save_to_json(str(fifo))
        os.close(keep_open)
        drainer.join()
        os.close(reader)
        document = g.to_json_str().encode()
        assert len(document) > 64 << 20
        assert b"".join(chunks) == document


class TestSignals:
    def test_handlers_run_while_a_load_waits_and_it_goes_on(self, fifo, alarm):
        calls = []
        alarm(lambda *_: calls.append(1))
        writer = write_later(fifo, EMPTY_DOCUMENT, 0.2)
        loaded = LeanMemoryGraph.load_from_json(str(fifo))
        writer.wait()
        assert loaded.node_count() == 0 and len(calls) >= 2

    def test_a_handler_that_raises_ends_a_load(self, fifo, alarm):
        alarm(stop_and_raise)
        with pytest.raises(Raised):
            LeanMemoryGraph.load_from_json(str(fifo))

    def test_a_handler_that_raises_ends_a_save(self, fifo, alarm):
        g = graph_of(2000)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # never read: the save blocks
        try:
            alarm(stop_and_raise)
            with pytest.raises(Raised):
                g.save_to_json(str(fifo))
        finally:
            os.close(reader)
        # The graph was given back.
        g.add_association("a", "b", "p", 0.5)


class TestLoadsAndInPlaceSavesExcludeEachOther:
    """A load maps the file; a save in place must not cut it under the mapping."""

    def test_an_in_place_save_waits_for_a_load(self, tmp_path):
        path = tmp_path / "g.json"
        path.write_text(EMPTY_DOCUMENT)
        os.link(path, tmp_path / "other-link")  # saves write it in place
        g = graph_of(100)
        with open(path, "rb") as loading:
            fcntl.flock(loading, fcntl.LOCK_SH)  # as a load holds it
            saver = threading.Thread(target=g.save_to_json, args=(str(path),))
            saver.start()
            saver.join(0.3)
            assert saver.is_alive() and path.read_text() == EMPTY_DOCUMENT
        saver.join()
        assert path.read_text() == g.to_json_str()

    def test_a_load_waits_for_an_in_place_save(self, tmp_path):
        path = tmp_path / "g.json"
        path.write_text(EMPTY_DOCUMENT)
        loaded = []
        with open(path, "rb+") as saving:
            fcntl.flock(saving, fcntl.LOCK_EX)  # as a save in place holds it
            loader = threading.Thread(
                target=lambda: loaded.append(LeanMemoryGraph.load_from_json(str(path)))
            )
            loader.start()
            loader.join(0.3)
            assert loader.is_alive()
            saving.write(graph_of(10).to_json_str().encode())
        loader.join()
        assert loaded[0].to_json_str() == graph_of(10).to_json_str()
