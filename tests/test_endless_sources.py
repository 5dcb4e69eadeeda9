"""Loads from sources that never end: a device such as /dev/zero, a pipe
that is written for ever. Each runs in a child process under a memory limit.

Reading stops as soon as the text can no longer be a graph document, with
the words that reading the whole text would give; a text that could still be
one is read until memory runs out, which is a MemoryError, or until a signal
handler raises: the handlers run while the source is read, even one that
never makes the reading wait.
"""

import os
import signal
import subprocess
import sys
import sysconfig
import time

import pytest

UNDER_SANITIZER = os.environ.get("CORTEXA_UNDER_SANITIZER") == "1"
MEMORY_LIMIT = 256 << 20

# Loads the path in argv[1] under a limit of argv[2] bytes of address space
# (none under the sanitizers, whose shadow memory needs far more), then says
# what happened on one line.
CHILD = """
import resource, sys
from cortexa import LeanMemoryGraph
if sys.argv[2] != "0":
    limit = int(sys.argv[2])
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
print("loading", flush=True)
try:
    LeanMemoryGraph.load_from_json(sys.argv[1])
    print("loaded")
except BaseException as error:
    print(type(error).__name__, error)
"""


def start_child(path: str, stdin=None) -> subprocess.Popen:
    """Starts the child and waits until it begins to load."""
    limit = "0" if UNDER_SANITIZER else str(MEMORY_LIMIT)
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, path, limit],
        stdin=stdin,
        stdout=subprocess.PIPE,
        text=True,
    )
    assert child.stdout.readline() == "loading\n"
    return child


def rest_of(child: subprocess.Popen) -> str:
    """What the child says after it began to load, once it has ended; it
    must end well before its source does (which may be never)."""
    child.wait(timeout=30)  # its one line fits the pipe meanwhile
    said = child.stdout.read()
    child.stdout.close()
    return said


def endless(*command: str) -> subprocess.Popen:
    return subprocess.Popen(list(command), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def outcome_of(source: subprocess.Popen) -> str:
    """What the child says when it loads from `source` (its standard input)."""
    try:
        child = start_child("/dev/stdin", stdin=source.stdout)
        said = rest_of(child)
    finally:
        source.kill()
        source.wait()
        source.stdout.close()
    return said


def message_of_file(tmp_path, text: bytes) -> str:
    """What loading a regular file holding `text` says, in the child's words."""
    path = tmp_path / "prefix.json"
    path.write_bytes(text)
    return rest_of(start_child(str(path)))


def test_dev_zero_is_refused_at_its_first_byte():
    said = rest_of(start_child("/dev/zero"))
    assert said == "OSError Failed to load graph: expected value at line 1 column 1\n"


@pytest.mark.parametrize(
    ("command", "message"),
    [
        (["yes"], "expected value at line 1 column 1"),
        # Valid JSON so far, but a document is an object (or an array
        # holding one): refused where the value stands.
        (["yes", "1,"], "expected `{` at line 1 column 1"),
        (["yes", "[1,"], "expected `{` at line 1 column 2"),
        (["yes", "true,"], "expected `{` at line 1 column 1"),
        # A start that could be a document, then a syntax fault: the words
        # and place that the same text in a file gives.
        (["yes", '{"adj":{'], None),
        (["yes", " [ {"], None),
        (["yes", '{"adj":{}} x'], None),
        (["sh", "-c", "printf x; exec sleep 3600"], "expected value at line 1 column 1"),
    ],
    ids=[
        "yes",
        "number",
        "array of numbers",
        "literal",
        "object syntax",
        "array syntax",
        "trailing",
        "stalls",
    ],
)
def test_a_pipe_that_cannot_be_a_document_is_refused_as_soon_as_it_shows(
    tmp_path, command, message
):
    said = outcome_of(endless(*command))
    if message is not None:
        assert said == f"OSError Failed to load graph: {message}\n"
    else:
        # The stream's first 64 KiB (yes repeats its argument, line by line)
        # hold its first fault.
        first = ((command[1] + "\n") * 65536).encode()[:65536]
        assert said == message_of_file(tmp_path, first)
        assert said.startswith("OSError Failed to load graph: ")


@pytest.mark.no_sanitizer
def test_a_pipe_of_whitespace_ends_in_memory_error(address_space_limit):
    assert outcome_of(endless("yes", " ")) == "MemoryError \n"


@pytest.mark.no_sanitizer
@pytest.mark.parametrize(
    "command",
    [["yes", " "], ["sh", "-c", "printf '{'; exec sleep 3600"]],
    ids=["never waits", "waits"],
)
def test_ctrl_c_ends_a_load_from_an_endless_pipe_at_once(command):
    if command[0] == "yes" and sysconfig.get_config_var("Py_GIL_DISABLED"):
        # That allocator reserves address space ahead, so the limit is met
        # before the signal can come.
        pytest.skip(
            "the free-threaded interpreter's allocator leaves too little room under the limit"
        )
    source = endless(*command)
    try:
        child = start_child("/dev/stdin", stdin=source.stdout)
        time.sleep(0.1)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        said = child.stdout.readline()
        taken = time.monotonic() - sent
        rest_of(child)
    finally:
        source.kill()
        source.wait()
        source.stdout.close()
    assert said == "KeyboardInterrupt \n"
    assert taken < 1.0
