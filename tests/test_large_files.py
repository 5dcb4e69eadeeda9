"""Long documents: a load keeps only a window of the file resident, and a file
that another program cuts or rewrites while it loads is refused.

A regular file is mapped while it loads. The pages that the reader has
passed are given back as it goes, so the peak resident memory of a load is
the new graph plus a bounded window of text, not the whole document. Should
another program truncate or rewrite the file meanwhile, the load ends in
OSError instead of the SIGBUS that reading a vanished page of a mapping
raises. Each of these cases runs in a fresh interpreter: peak memory is
measured from its start, and a crash there fails the test instead of the
suite. A long save streams its text; its bytes are the same whichever way
it reaches the file.
"""

import hashlib
import json
import os
import pathlib
import signal
import subprocess
import sys
import textwrap

import pytest
from cortexa import LeanMemoryGraph

CHANGED = "Failed to load graph: the file changed while it was read"

# One entry as the writer lays it out; the concept's name is filled in.
ENTRY = (
    '"n{}":{{"created_at":1700000000,"decay_resistance":1.2000000476837158,'
    '"is_landmark":false,"last_strengthened":1700003600,"latency_tier":3,'
    '"project_id":"project","retrieval_count":12,"salience":1.0,'
    '"useful_count":4,"weight":0.699999988079071}}'
)


def document(concepts: int, degree: int, layout: str = "canonical") -> str:
    """`concepts` concepts of `degree` entries each, in the writer's layout or
    with one space after every concept (which only the general readers take)."""
    gap = " " if layout == "spaced" else ""
    body = f",{gap}".join(
        f'"c{c:07d}":{{' + ",".join(ENTRY.format(c * degree + k) for k in range(degree)) + "}"
        for c in range(concepts)
    )
    return '{"graph":{"adj":{' + body + '}},"version":2}'


def run_child(script: str, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), *args],
        capture_output=True,
        text=True,
        timeout=600,
    )


# VmHWM, not ru_maxrss: the latter keeps the peak of the parent that forked
# this interpreter. The graph's own memory is what stays anonymous after.
PEAK_OF_LOAD = """
    import json, sys
    from cortexa import LeanMemoryGraph
    def status(field):
        with open("/proc/self/status") as status:
            line = next(line for line in status if line.startswith(field + ":"))
        return int(line.split()[1]) * 1024
    peak, anonymous = status("VmHWM"), status("RssAnon")
    graph = LeanMemoryGraph.load_from_json(sys.argv[1])
    print(json.dumps({
        "peak": status("VmHWM") - peak,
        "graph": status("RssAnon") - anonymous,
        "entries": graph.edge_count(),
    }))
"""


@pytest.mark.no_sanitizer
@pytest.mark.parametrize("layout", ["canonical", "spaced"])
def test_a_long_load_keeps_a_window_of_the_text_resident(tmp_path, layout):
    # About 270 MB of text for a graph of about 115 MB.
    concepts, degree = 7_000, 160
    text = document(concepts, degree, layout)
    path = tmp_path / "long.json"
    path.write_text(text)
    del text
    size = path.stat().st_size
    assert size > 250 << 20

    child = run_child(PEAK_OF_LOAD, str(path))
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    assert outcome["entries"] == concepts * degree
    # Beyond the graph, a window of about 80 MiB of text, with room for noise;
    # the whole text would be more than 250 MiB.
    assert outcome["peak"] - outcome["graph"] < 128 << 20, outcome


# Loads the document at argv[1] in a thread while the main thread changes the
# file after a delay, again and again; prints the outcome of each load.
CHANGE_DURING_LOAD = """
    import json, os, sys, threading, time
    from cortexa import LeanMemoryGraph
    path, how = sys.argv[1], sys.argv[2]
    with open(path) as file:
        original = file.read()
    outcomes = []
    for trial in range(40):
        with open(path, "w") as file:
            file.write(original)
        outcome = {}
        def load():
            try:
                outcome["entries"] = LeanMemoryGraph.load_from_json(path).edge_count()
            except OSError as error:
                outcome["error"] = [type(error).__name__, str(error)]
        loading = threading.Thread(target=load)
        loading.start()
        time.sleep(0.002 * (trial % 20))
        if how == "truncate":
            os.truncate(path, 0)
        elif how == "cut":
            os.truncate(path, len(original) // 3)
        else:  # what any editor or tool does: open for writing, then write
            with open(path, "w") as file:
                file.write('{"adj":{}}')
        loading.join()
        outcomes.append(outcome)
        if trial >= 10 and any(o.get("error") == ["OSError", sys.argv[3]] for o in outcomes):
            break
    print(json.dumps(outcomes))
"""


@pytest.mark.parametrize("how", ["truncate", "cut", "rewrite"])
def test_a_file_changed_during_a_load_ends_in_oserror(tmp_path, how):
    concepts, degree = 1_500, 160  # about 60 MB: a load long enough to meet the change
    path = tmp_path / "changing.json"
    path.write_text(document(concepts, degree))

    child = run_child(CHANGE_DURING_LOAD, str(path), how, CHANGED)
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    outcomes = json.loads(child.stdout)
    # A change before the load opened the file is simply what it reads.
    for outcome in outcomes:
        if "entries" in outcome:
            assert outcome["entries"] in (concepts * degree, 0), outcome
        else:
            kind, message = outcome["error"]
            assert kind == "OSError", outcome
            assert message == CHANGED or message.startswith(
                "Failed to load graph: EOF while parsing"
            ), outcome
    assert any(outcome.get("error") == ["OSError", CHANGED] for outcome in outcomes)


FOREIGN_SIGBUS = """
    import faulthandler, os, signal, sys, threading
    from cortexa import LeanMemoryGraph
    path, when, handler = sys.argv[1], sys.argv[2], sys.argv[3]
    if handler == "faulthandler":
        faulthandler.enable()
    elif handler == "python":
        signal.signal(signal.SIGBUS, lambda *_: print("handled", flush=True))
    if when == "after":
        LeanMemoryGraph.load_from_json(path)
        os.kill(os.getpid(), signal.SIGBUS)
    else:
        started = threading.Event()
        def load():
            started.set()
            for _ in range(50):
                LeanMemoryGraph.load_from_json(path)
        loading = threading.Thread(target=load)
        loading.start()
        started.wait()
        os.kill(os.getpid(), signal.SIGBUS)
        loading.join()
    print("alive", flush=True)
"""


# Under the sanitizers, their runtime's own SIGBUS handler is the one before.
@pytest.mark.parametrize("when", ["after", "during"])
@pytest.mark.parametrize(
    "handler",
    [
        pytest.param("default", marks=pytest.mark.no_sanitizer),
        pytest.param("faulthandler", marks=pytest.mark.no_sanitizer),
        "python",
    ],
)
def test_a_sigbus_from_elsewhere_still_reaches_its_handler(tmp_path, when, handler):
    path = tmp_path / "small.json"
    path.write_text(document(300, 20))
    child = run_child(FOREIGN_SIGBUS, str(path), when, handler)
    if handler == "python":
        assert child.returncode == 0, child.stderr
        assert child.stdout.split() == ["handled", "alive"]
    else:
        assert child.returncode == -signal.SIGBUS, (child.returncode, child.stderr)
        assert "alive" not in child.stdout
        assert ("Fatal Python error: Bus error" in child.stderr) == (handler == "faulthandler")


@pytest.fixture(scope="module")
def long_graph(tmp_path_factory):
    """A graph whose document (about 100 MB) is written while it is printed."""
    path = tmp_path_factory.mktemp("long") / "source.json"
    path.write_text(document(2_500, 160))
    graph = LeanMemoryGraph.load_from_json(str(path))
    return graph, hashlib.sha256(graph.to_json_str().encode()).hexdigest()


def written(path: pathlib.Path) -> str:
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


@pytest.mark.parametrize("way", ["replace", "in place", "pipe"])
def test_a_long_save_writes_the_document_every_way(tmp_path, long_graph, way):
    graph, expected = long_graph
    path = tmp_path / "saved.json"
    if way == "replace":
        graph.save_to_json(str(path))
        assert written(path) == expected
    elif way == "in place":  # a second hard link keeps the file from being replaced
        path.write_text("{}" * 1000)
        os.link(path, tmp_path / "other name")
        graph.save_to_json(str(path))
        assert written(path) == written(tmp_path / "other name") == expected
    else:  # a file that takes no hints about writing back
        os.mkfifo(path)
        # Another process reads: a long save writes with the interpreter lock held.
        reader = subprocess.Popen(["sha256sum", str(path)], stdout=subprocess.PIPE, text=True)
        graph.save_to_json(str(path))
        assert reader.communicate(timeout=600)[0].split()[0] == expected
