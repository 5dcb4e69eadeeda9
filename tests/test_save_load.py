"""save_to_json and load_from_json: files, round trips and failures.

A save writes a new file beside the target and renames it into place, so a
failed save leaves the previous file whole. Failures of the operating system
are provoked for real: a file size limit in a child process makes writes fail
with EFBIG, and permission cases run as an unprivileged user (a child process
that drops root) when the suite runs as root.
"""

import errno
import json
import os
import pathlib
import pickle
import random
import stat
import struct
import subprocess
import sys
import tempfile
import threading

import cortexa
import numpy
import pytest
from cortexa import LeanMemoryGraph

from helpers import EMPTY_DOCUMENT

NOBODY = 65534
IS_ROOT = os.geteuid() == 0


# The child: a fresh interpreter, since forking this one would copy a
# process that may run threads (the test runner's, numpy's) into a child
# with only one. It rebuilds the graph from its document, takes on the
# limits, does the operation and hands its outcome back through stdout.
CHILD = """
import os, pickle, resource, sys

request = pickle.load(sys.stdin.buffer)
sys.path.insert(0, request["module_dir"])
from cortexa import LeanMemoryGraph

document = request["document"]
graph = None if document is None else LeanMemoryGraph.from_json_str(document)
if request["file_size_limit"] is not None:
    limit = request["file_size_limit"]
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
if request["drop_root_to"] is not None:
    os.setgroups([])
    os.setgid(request["drop_root_to"])
    os.setuid(request["drop_root_to"])
try:
    if graph is None:
        outcome = ("result", LeanMemoryGraph.load_from_json(request["path"]).to_json_str())
    else:
        outcome = ("result", graph.save_to_json(request["path"]))
except Exception as error:  # handed to the parent
    outcome = ("error", (type(error), error.args, getattr(error, "errno", None)))
pickle.dump(outcome, sys.stdout.buffer)
"""


def run_in_child(path, *, save=None, file_size_limit=None, as_nobody=False):
    """Saves graph `save` to path in a child process, or loads path there if
    save is None; returns the loaded document (None after a save) or raises
    the child's exception.

    The child may get a file size limit or drop root first; the parent is not
    affected by either.
    """
    request = {
        "module_dir": os.path.dirname(cortexa.__file__),
        "document": None if save is None else save.to_json_str(),
        "path": str(path),
        "file_size_limit": file_size_limit,
        "drop_root_to": NOBODY if as_nobody and IS_ROOT else None,
    }
    child = subprocess.run(
        [sys.executable, "-c", CHILD], input=pickle.dumps(request), capture_output=True
    )
    assert child.returncode == 0 and child.stdout, f"the child failed: {child.stderr!r}"
    kind, value = pickle.loads(child.stdout)
    if kind == "error":
        error_type, args, error_number = value
        error = error_type(*args)
        if error_number is not None:
            error.errno = error_number
        raise error
    return value


@pytest.fixture
def shared_dir():
    """A directory that an unprivileged child can enter (tmp_path is private to root)."""
    directory = pathlib.Path(tempfile.mkdtemp(prefix="cortexa-save-"))
    directory.chmod(0o755)
    yield directory
    for path in sorted(directory.rglob("*"), reverse=True):
        if path.is_dir() and not path.is_symlink():
            path.chmod(0o755)
            path.rmdir()
        else:
            path.unlink()
    directory.rmdir()


def give_to_runner(path: pathlib.Path) -> None:
    """Makes the unprivileged runner of run_in_child own path."""
    if IS_ROOT:
        os.chown(path, NOBODY, NOBODY)


def os_error(call, errno=None):
    """The exception that call() raises, checked to carry one argument only.

    A system error carries its number in `errno` (a fault of the document
    carries none); it never shows in args or str().
    """
    with pytest.raises(OSError) as excinfo:
        call()
    error = excinfo.value
    assert len(error.args) == 1 and error.filename is None and error.strerror is None
    assert error.errno == errno
    assert str(error) == error.args[0]
    return error


def listing(directory: pathlib.Path) -> list[str]:
    return sorted(p.name for p in directory.iterdir())


def f32_bits(value: float) -> int:
    return struct.unpack("<I", struct.pack("<f", value))[0]


def big_graph(edges: int) -> LeanMemoryGraph:
    """A graph whose document spans several write pieces (over 1 MiB)."""
    g = LeanMemoryGraph()
    rng = random.Random(3)
    for i in range(edges):
        g._upsert_edge(
            f"c{i % 97}", f"n{i}", f"p{i % 5}", rng.random(), i, rng.random(), i % 2 == 0
        )
    return g


class TestRoundTrip:
    def test_file_holds_the_document(self, tmp_path, populated):
        path = tmp_path / "g.json"
        populated.save_to_json(str(path))
        assert path.read_bytes() == populated.to_json_str().encode()
        loaded = LeanMemoryGraph.load_from_json(str(path))
        assert loaded.to_json_str() == populated.to_json_str()
        assert (loaded.node_count(), loaded.edge_count()) == (4, 4)
        assert loaded.get_graph_data() == populated.get_graph_data()

    def test_empty_graph(self, tmp_path, graph):
        path = tmp_path / "g.json"
        graph.save_to_json(str(path))
        assert path.read_text() == EMPTY_DOCUMENT
        assert LeanMemoryGraph.load_from_json(str(path)).node_count() == 0

    def test_large_document_written_in_pieces(self, tmp_path):
        g = big_graph(6000)
        path = tmp_path / "g.json"
        g.save_to_json(str(path))
        text = g.to_json_str()
        assert len(text) > 1 << 20
        assert path.read_text(encoding="utf-8") == text
        assert LeanMemoryGraph.load_from_json(str(path)).to_json_str() == text

    def test_every_field_survives_bit_for_bit(self, tmp_path):
        rng = random.Random(99)
        names = ["", "a", "B", "é", "e\u0301", "tab\there", 'q"b\\', "\u001b", "😀", "Global"]
        expected = {}
        for concept in names:
            row = expected[concept] = {}
            for neighbour in rng.sample(names, 6):
                floats = []
                while len(floats) < 3:
                    bits = rng.getrandbits(32)
                    value = struct.unpack("<f", struct.pack("<I", bits))[0]
                    if numpy.isfinite(value):
                        floats.append(value)
                row[neighbour] = {
                    "created_at": rng.choice([0, 2**64 - 1, rng.getrandbits(64)]),
                    "decay_resistance": floats[0],
                    "is_landmark": rng.random() < 0.5,
                    "last_strengthened": rng.getrandbits(64),
                    "latency_tier": rng.randrange(256),
                    "project_id": rng.choice(names),
                    "retrieval_count": rng.getrandbits(32),
                    "salience": floats[1],
                    "useful_count": rng.choice([0, 2**32 - 1]),
                    "weight": floats[2],
                }
        source = tmp_path / "source.json"
        source.write_text(json.dumps({"graph": {"adj": expected}, "version": 2}))
        first = LeanMemoryGraph.load_from_json(str(source))
        saved = tmp_path / "saved.json"
        first.save_to_json(str(saved))
        second = LeanMemoryGraph.load_from_json(str(saved))

        got = json.loads(second.to_json_str())["graph"]["adj"]
        assert got == expected
        for concept, row in expected.items():
            for neighbour, fields in row.items():
                for name in ("weight", "salience", "decay_resistance"):
                    assert f32_bits(got[concept][neighbour][name]) == f32_bits(fields[name])
        assert second.to_json_str() == first.to_json_str()

    def test_saves_are_byte_identical_and_leave_the_graph_alone(self, tmp_path, populated):
        first, second = tmp_path / "1.json", tmp_path / "2.json"
        before = populated.to_json_str()
        populated.save_to_json(str(first))
        populated.save_to_json(str(second))
        assert first.read_bytes() == second.read_bytes()
        assert populated.to_json_str() == before

    def test_same_content_in_any_order_saves_the_same_bytes(self, tmp_path):
        pairs = [(f"c{i}", f"c{(i * 7) % 50}") for i in range(50)]
        forward, backward = LeanMemoryGraph(), LeanMemoryGraph()
        for a, b in pairs:
            forward.add_association(a, b, "p", 0.5)
        for a, b in reversed(pairs):
            backward.add_association(a, b, "p", 0.5)
        paths = [tmp_path / "f.json", tmp_path / "b.json"]
        forward.save_to_json(str(paths[0]))
        backward.save_to_json(str(paths[1]))
        assert paths[0].read_bytes() == paths[1].read_bytes()

    def test_saving_over_a_longer_file_leaves_no_tail(self, tmp_path, populated):
        path = tmp_path / "g.json"
        path.write_text("x" * 100_000)
        populated.save_to_json(str(path))
        assert path.read_text() == populated.to_json_str()

    def test_loads_are_independent_objects(self, tmp_path, populated):
        path = tmp_path / "g.json"
        populated.save_to_json(str(path))
        one = LeanMemoryGraph.load_from_json(str(path))
        two = LeanMemoryGraph.load_from_json(str(path))
        assert one is not two
        one.add_association("x", "y", "p", 0.5)
        assert two.to_json_str() == populated.to_json_str()
        assert one.node_count() == two.node_count() + 2

    def test_relative_path_and_keyword(self, tmp_path, populated, monkeypatch):
        monkeypatch.chdir(tmp_path)
        populated.save_to_json(path="g.json")
        assert (tmp_path / "g.json").read_text() == populated.to_json_str()
        loaded = LeanMemoryGraph.load_from_json(path="g.json")
        assert loaded.to_json_str() == populated.to_json_str()


class TestReplacement:
    def test_a_failed_save_leaves_the_old_file_whole(self, tmp_path):
        path = tmp_path / "g.json"
        old = b'{"graph":{"adj":{}},"version":2} ' + b"x" * 50_000
        path.write_bytes(old)
        g = big_graph(2000)  # far more than the limit below
        with pytest.raises(OSError) as excinfo:
            run_in_child(path, save=g, file_size_limit=4096)
        assert type(excinfo.value) is OSError
        assert excinfo.value.args == ("Failed to save graph: File too large (os error 27)",)
        assert excinfo.value.errno == errno.EFBIG
        assert path.read_bytes() == old
        assert listing(tmp_path) == ["g.json"]  # the new file was removed

    def test_a_failed_first_save_creates_nothing(self, tmp_path):
        path = tmp_path / "g.json"
        g = big_graph(2000)
        with pytest.raises(OSError, match=r"^Failed to save graph: File too large"):
            run_in_child(path, save=g, file_size_limit=4096)
        assert listing(tmp_path) == []

    def test_the_file_is_replaced_whole(self, tmp_path, populated):
        path = tmp_path / "g.json"
        path.write_text("old")
        reader = open(path)  # noqa: SIM115 - kept open across the save on purpose
        try:
            populated.save_to_json(str(path))
            # A reader of the old file still sees the old file, never a mix.
            assert reader.read() == "old"
        finally:
            reader.close()
        assert path.read_text() == populated.to_json_str()
        assert listing(tmp_path) == ["g.json"]

    @pytest.mark.parametrize("mode", [0o600, 0o640, 0o604, 0o444])
    def test_permission_bits_kept(self, tmp_path, populated, mode):
        path = tmp_path / "g.json"
        path.write_text("old")
        path.chmod(mode)
        if mode == 0o444 and not IS_ROOT:
            pytest.skip("only root may write a read-only file")
        populated.save_to_json(str(path))
        assert stat.S_IMODE(path.stat().st_mode) == mode
        assert path.read_text() == populated.to_json_str()

    def test_new_file_follows_the_umask(self, tmp_path, populated):
        previous = os.umask(0o027)
        try:
            populated.save_to_json(str(tmp_path / "g.json"))
        finally:
            os.umask(previous)
        assert stat.S_IMODE((tmp_path / "g.json").stat().st_mode) == 0o640

    def test_symbolic_link_stays_a_link(self, tmp_path, populated):
        target = tmp_path / "real.json"
        target.write_text("old")
        link = tmp_path / "link.json"
        link.symlink_to("real.json")
        populated.save_to_json(str(link))
        assert link.is_symlink() and os.readlink(link) == "real.json"
        assert target.read_text() == populated.to_json_str()
        assert listing(tmp_path) == ["link.json", "real.json"]

    def test_dangling_link_creates_its_target(self, tmp_path, populated):
        link = tmp_path / "link.json"
        link.symlink_to("real.json")
        populated.save_to_json(str(link))
        assert link.is_symlink()
        assert (tmp_path / "real.json").read_text() == populated.to_json_str()

    def test_hard_links_keep_sharing_the_content(self, tmp_path, populated):
        first = tmp_path / "a.json"
        first.write_text("old")
        second = tmp_path / "b.json"
        os.link(first, second)
        populated.save_to_json(str(first))
        assert second.read_text() == populated.to_json_str()
        assert first.stat().st_ino == second.stat().st_ino

    def test_a_pipe_is_written_not_replaced(self, tmp_path, populated):
        fifo = tmp_path / "pipe"
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
        reader.start()
        populated.save_to_json(str(fifo))
        reader.join(timeout=10)
        assert received == [populated.to_json_str().encode()]
        assert stat.S_ISFIFO(fifo.lstat().st_mode)

    def test_a_file_whose_size_reads_zero_is_read_whole(self):
        # /proc files cannot be mapped; their text shows only when read.
        error = os_error(lambda: LeanMemoryGraph.load_from_json("/proc/self/status"))
        assert str(error) == "Failed to load graph: expected value at line 1 column 1"


class TestPermissions:
    """Run by an unprivileged user: as root in a child process that drops to nobody."""

    def test_read_only_file_is_refused_and_kept(self, shared_dir, populated):
        give_to_runner(shared_dir)
        path = shared_dir / "g.json"
        path.write_text("old")
        if not IS_ROOT:
            path.chmod(0o444)
        # As root the file stays root's and 0644: nobody may not write it.
        with pytest.raises(PermissionError) as excinfo:
            run_in_child(path, save=populated, as_nobody=True)
        assert excinfo.value.args == ("Permission denied (os error 13)",)
        assert excinfo.value.errno == errno.EACCES
        assert path.read_text() == "old"
        assert listing(shared_dir) == ["g.json"]

    def test_writable_file_in_a_locked_directory_is_written_in_place(self, shared_dir, populated):
        path = shared_dir / "g.json"
        path.write_text("x" * 10_000)
        give_to_runner(path)
        inode = path.stat().st_ino
        if not IS_ROOT:
            shared_dir.chmod(0o555)
        run_in_child(path, save=populated, as_nobody=True)
        shared_dir.chmod(0o755)
        assert path.read_text() == populated.to_json_str()
        assert path.stat().st_ino == inode
        assert listing(shared_dir) == ["g.json"]

    def test_unwritable_directory_refuses_a_new_file(self, shared_dir, populated):
        if not IS_ROOT:
            shared_dir.chmod(0o555)
        path = shared_dir / "g.json"
        with pytest.raises(PermissionError, match=r"^Permission denied \(os error 13\)$"):
            run_in_child(path, save=populated, as_nobody=True)
        shared_dir.chmod(0o755)
        assert listing(shared_dir) == []

    @pytest.mark.skipif(not IS_ROOT, reason="needs a file of another owner")
    def test_owner_that_cannot_be_kept_means_writing_in_place(self, shared_dir, populated):
        give_to_runner(shared_dir)
        path = shared_dir / "g.json"
        path.write_text("old")
        path.chmod(0o666)  # root's file, writable by all
        run_in_child(path, save=populated, as_nobody=True)
        assert path.read_text() == populated.to_json_str()
        assert path.stat().st_uid == 0
        assert listing(shared_dir) == ["g.json"]

    @pytest.mark.skipif(not IS_ROOT, reason="needs a file of another owner")
    def test_root_keeps_the_owner_of_a_replaced_file(self, tmp_path, populated):
        path = tmp_path / "g.json"
        path.write_text("old")
        os.chown(path, NOBODY, NOBODY)
        path.chmod(0o6750)  # set-user-ID and set-group-ID survive the change of owner
        populated.save_to_json(str(path))
        assert (path.stat().st_uid, path.stat().st_gid) == (NOBODY, NOBODY)
        assert stat.S_IMODE(path.stat().st_mode) == 0o6750
        assert path.read_text() == populated.to_json_str()

    def test_unreadable_file_refused_on_load(self, shared_dir, populated):
        path = shared_dir / "g.json"
        populated.save_to_json(str(path))
        path.chmod(0o600)  # root's file when run as root
        if not IS_ROOT:
            path.chmod(0o000)
        with pytest.raises(PermissionError, match=r"^Permission denied \(os error 13\)$"):
            run_in_child(path, as_nobody=True)


class TestFailures:
    def test_missing_directory(self, tmp_path, populated):
        path = tmp_path / "missing" / "g.json"
        error = os_error(lambda: populated.save_to_json(str(path)), errno.ENOENT)
        assert type(error) is FileNotFoundError
        assert str(error) == "No such file or directory (os error 2)"
        assert listing(tmp_path) == []

    def test_missing_file(self, tmp_path):
        error = os_error(
            lambda: LeanMemoryGraph.load_from_json(str(tmp_path / "none.json")), errno.ENOENT
        )
        assert type(error) is FileNotFoundError
        assert str(error) == "No such file or directory (os error 2)"

    @pytest.mark.parametrize("suffix", ["", "/"])
    def test_directory_as_target(self, tmp_path, populated, suffix):
        (tmp_path / "d").mkdir()
        error = os_error(lambda: populated.save_to_json(str(tmp_path / "d") + suffix), errno.EISDIR)
        assert type(error) is OSError
        assert str(error) == "Is a directory (os error 21)"
        assert listing(tmp_path) == ["d"] and listing(tmp_path / "d") == []

    def test_directory_as_source(self, tmp_path):
        error = os_error(lambda: LeanMemoryGraph.load_from_json(str(tmp_path)), errno.EISDIR)
        assert type(error) is OSError
        assert str(error) == "Failed to load graph: Is a directory (os error 21)"

    @pytest.mark.parametrize(
        ("path", "error_type", "error_number", "message"),
        [
            ("", FileNotFoundError, errno.ENOENT, "No such file or directory (os error 2)"),
            ("file/", OSError, errno.ENOTDIR, "Not a directory (os error 20)"),
            ("new/", OSError, errno.EISDIR, "Is a directory (os error 21)"),
        ],
    )
    def test_paths_naming_no_file(
        self, tmp_path, populated, monkeypatch, path, error_type, error_number, message
    ):
        monkeypatch.chdir(tmp_path)
        (tmp_path / "file").write_text("old")
        error = os_error(lambda: populated.save_to_json(path), error_number)
        assert type(error) is error_type and str(error) == message
        assert listing(tmp_path) == ["file"] and (tmp_path / "file").read_text() == "old"

    @pytest.mark.parametrize("method", ["save", "load"])
    def test_nul_in_path(self, tmp_path, populated, method, monkeypatch):
        monkeypatch.chdir(tmp_path)
        call = {
            "save": lambda: populated.save_to_json("g\0.json"),
            "load": lambda: LeanMemoryGraph.load_from_json("g\0.json"),
        }[method]
        error = os_error(call)
        assert type(error) is OSError
        assert str(error) == "file name contained an unexpected NUL byte"
        assert listing(tmp_path) == []

    # A str or a path object that gives one (tests/test_copies.py); no other.
    @pytest.mark.parametrize("path", [b"g.json", None, 3])
    def test_path_must_be_a_str(self, tmp_path, populated, monkeypatch, path):
        monkeypatch.chdir(tmp_path)
        name = type(path).__name__
        message = f"argument 'path': '{name}' object cannot be converted to 'PyString'"
        for call in (populated.save_to_json, LeanMemoryGraph.load_from_json):
            with pytest.raises(TypeError) as excinfo:
                call(path)
            assert excinfo.value.args == (message,)
        assert listing(tmp_path) == []

    def test_argument_matching(self, populated):
        full = "LeanMemoryGraph.save_to_json()"
        cases = [
            ((), {}, f"{full} missing 1 required positional argument: 'path'"),
            (("a", "b"), {}, f"{full} takes 1 positional arguments but 2 were given"),
            (("a",), {"path": "b"}, f"{full} got multiple values for argument 'path'"),
            ((), {"file": "a"}, f"{full} got an unexpected keyword argument 'file'"),
        ]
        for args, kwargs, message in cases:
            with pytest.raises(TypeError) as excinfo:
                populated.save_to_json(*args, **kwargs)
            assert excinfo.value.args == (message,)

    def test_a_failed_call_leaves_the_graph_usable(self, tmp_path, populated):
        before = populated.to_json_str()
        with pytest.raises(FileNotFoundError):
            populated.save_to_json(str(tmp_path / "missing" / "g.json"))
        populated.add_association("x", "y", "p", 0.5)
        assert populated.node_count() == 6
        assert populated.to_json_str() != before
