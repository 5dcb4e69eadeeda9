"""Saves that die or run out of room leave a document that loads.

A replacing save writes ".<name>.<12 hex>.tmp" beside its target, the digits
a mark of the file's inode, locked while the save lives, and renames it into
place; the next save removes the temporaries so marked whose lock it can
take. A save in place (the target has another hard link) reserves room for
the new text before it overwrites the old one.
"""

import errno
import fcntl
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest
from cortexa import LeanMemoryGraph

from helpers import inode_mark, left_by_a_dead_save

IS_ROOT = os.geteuid() == 0
TEMPORARY = re.compile(r"^\.g\.json\.[0-9a-f]{12}\.tmp$")


def graph_of(edges: int, seed: int) -> LeanMemoryGraph:
    g = LeanMemoryGraph()
    rng = random.Random(seed)
    for i in range(edges):
        g._upsert_edge(
            f"c{i % 211}", f"n{i}", f"p{i % 3}", rng.random(), i, rng.random(), i % 7 == 0
        )
    return g


def temporaries(directory: pathlib.Path) -> list[str]:
    return sorted(p.name for p in directory.iterdir() if TEMPORARY.match(p.name))


def written_in_place(path: pathlib.Path) -> pathlib.Path:
    """Gives path a second hard link, so that saves write it in place."""
    link = path.with_name(path.name + ".link")
    os.link(path, link)
    return link


class TestDeadTemporaries:
    def test_a_save_removes_dead_temporaries_and_nothing_else(self, tmp_path):
        target = tmp_path / "g.json"
        target.write_text("old")
        dead = [left_by_a_dead_save(tmp_path, content="x" * 1000) for _ in range(2)]
        kept = [
            ".g.json.0123456789ab.tmp",  # shaped like one, but the user's own file
            ".g.json.tmp",  # no suffix
            ".g.json.0123456789AB.tmp",  # upper-case digits are never written
            ".g.json.0123456789a.tmp",  # eleven digits
            dead[0] + ".bak",
            "g" + dead[0][2:],  # not hidden
        ]
        for name in kept:
            (tmp_path / name).write_text("x" * 1000)
        other = left_by_a_dead_save(tmp_path, "h.json")  # another target's
        (tmp_path / ".g.json.aaaaaaaaaaaa.tmp").mkdir()  # not a file
        (tmp_path / ".g.json.bbbbbbbbbbbb.tmp").symlink_to("g.json")  # never followed
        graph_of(10, 1).save_to_json(str(target))
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
            ["g.json", other, ".g.json.aaaaaaaaaaaa.tmp", ".g.json.bbbbbbbbbbbb.tmp"] + kept
        )
        assert target.read_text() == graph_of(10, 1).to_json_str()

    def test_a_copy_of_a_dead_temporary_is_not_taken_for_one(self, tmp_path):
        # The same name and bytes, but another inode: a user's copy.
        dead = left_by_a_dead_save(tmp_path)
        (tmp_path / "elsewhere").mkdir()
        copy = tmp_path / "elsewhere" / dead
        shutil.copyfile(tmp_path / dead, copy)
        copy.replace(tmp_path / dead)
        graph_of(10, 1).save_to_json(str(tmp_path / "g.json"))
        assert (tmp_path / dead).read_text() == "half"

    def test_a_temporary_that_a_live_save_holds_stays(self, tmp_path):
        target = tmp_path / "g.json"
        live = tmp_path / left_by_a_dead_save(tmp_path, content="being written")
        with open(live, "rb+") as held:  # another open file: its lock conflicts
            fcntl.flock(held, fcntl.LOCK_EX)
            graph_of(10, 1).save_to_json(str(target))
            assert live.read_text() == "being written"
        graph_of(10, 1).save_to_json(str(target))
        assert not live.exists()

    def test_temporaries_of_a_linked_target_are_found_beside_it(self, tmp_path):
        (tmp_path / "real").mkdir()
        target = tmp_path / "real" / "g.json"
        target.write_text("old")
        (tmp_path / "link.json").symlink_to(target)
        stray = tmp_path / "real" / left_by_a_dead_save(tmp_path / "real")
        graph_of(10, 1).save_to_json(str(tmp_path / "link.json"))
        assert not stray.exists()

    def test_a_disk_filled_by_dead_temporaries_takes_the_next_save(self, small_disk):
        target = small_disk / "g.json"
        graph = graph_of(3000, 1)
        graph.save_to_json(str(target))
        old = target.read_bytes()
        fill(small_disk, "filler-{}", as_dead_temporaries=True)
        graph_of(3500, 2).save_to_json(str(target))
        assert target.read_bytes() == graph_of(3500, 2).to_json_str().encode()
        assert temporaries(small_disk) == [] and old != target.read_bytes()


def fill(directory: pathlib.Path, pattern: str, as_dead_temporaries: bool = False) -> None:
    """Writes files named by pattern.format(i) until the disk is full; as the
    temporaries of g.json that dead saves left, if asked."""
    chunk = b"x" * 65536
    for i in range(1 << 20):
        path = directory / pattern.format(i)
        try:
            with open(path, "wb", buffering=0) as f:
                while True:
                    f.write(chunk)
        except OSError as error:
            assert error.errno == errno.ENOSPC
            if len(chunk) == 1:
                return
            chunk = chunk[: len(chunk) // 2]
        finally:
            if as_dead_temporaries:
                path.rename(directory / f".g.json.{inode_mark(path.stat().st_ino)}.tmp")


@pytest.fixture
def small_disk():
    """A 4 MiB tmpfs, so that a save can meet a full disk for real."""
    if not IS_ROOT:
        pytest.skip("mounting a small file system needs root")
    directory = pathlib.Path(tempfile.mkdtemp(prefix="cortexa-disk-"))
    mounted = subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(directory)],
        capture_output=True,
    )
    if mounted.returncode != 0:
        directory.rmdir()
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
    try:
        yield directory
    finally:
        subprocess.run(["umount", str(directory)], check=True)
        directory.rmdir()


class TestFullDisk:
    @pytest.mark.parametrize("in_place", [False, True], ids=["replacing", "in place"])
    def test_a_full_disk_leaves_the_old_document_whole(self, small_disk, in_place):
        target = small_disk / "g.json"
        graph_of(2000, 1).save_to_json(str(target))
        if in_place:
            written_in_place(target)
        old = target.read_bytes()
        fill(small_disk, "filler-{}")
        larger = graph_of(3000, 2)
        with pytest.raises(OSError) as excinfo:
            larger.save_to_json(str(target))
        assert type(excinfo.value) is OSError and excinfo.value.errno == errno.ENOSPC
        assert excinfo.value.args == (
            "Failed to save graph: No space left on device (os error 28)",
        )
        assert target.read_bytes() == old
        assert LeanMemoryGraph.load_from_json(str(target)).to_json_str() == old.decode()
        assert temporaries(small_disk) == []
        # Once there is room, the same save goes through.
        for filler in small_disk.glob("filler-*"):
            filler.unlink()
        larger.save_to_json(str(target))
        assert target.read_bytes() == larger.to_json_str().encode()

    def test_a_shorter_document_fits_in_place_on_a_full_disk(self, small_disk):
        target = small_disk / "g.json"
        graph_of(3000, 1).save_to_json(str(target))
        link = written_in_place(target)
        fill(small_disk, "filler-{}")
        shorter = graph_of(1000, 2)
        shorter.save_to_json(str(target))
        assert link.read_bytes() == shorter.to_json_str().encode()

    @pytest.mark.parametrize("in_place", [False, True], ids=["replacing", "in place"])
    def test_a_file_size_limit_leaves_the_old_document_whole(self, tmp_path, in_place):
        target = tmp_path / "g.json"
        graph_of(200, 1).save_to_json(str(target))
        if in_place:
            written_in_place(target)
        old = target.read_bytes()
        script = (
            "import resource, sys\n"
            "from cortexa import LeanMemoryGraph\n"
            "g = LeanMemoryGraph.load_from_json(sys.argv[1])\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE, (len(sys.argv[3]), len(sys.argv[3])))\n"
            "try:\n"
            "    g.save_to_json(sys.argv[2])\n"
            "except OSError as e:\n"
            "    print(e.errno, e)\n"
        )
        source = tmp_path / "larger.json"
        graph_of(2000, 2).save_to_json(str(source))
        done = subprocess.run(
            [sys.executable, "-c", script, str(source), str(target), "x" * (len(old) + 100)],
            capture_output=True,
            text=True,
            timeout=60,
        )
        assert done.stdout == "27 Failed to save graph: File too large (os error 27)\n"
        assert target.read_bytes() == old
        assert temporaries(tmp_path) == []


# A child saves one graph over a file holding another, again and again,
# until it is killed.
SAVER = """
import sys
from cortexa import LeanMemoryGraph
g = LeanMemoryGraph.load_from_json(sys.argv[1])
print("ready", flush=True)
while True:
    g.save_to_json(sys.argv[2])
"""


@pytest.mark.no_sanitizer
def test_killed_saves_leave_the_old_or_the_new_document(tmp_path):
    old_graph, new_graph = graph_of(20_000, 1), graph_of(24_000, 2)
    old, new = old_graph.to_json_str().encode(), new_graph.to_json_str().encode()
    source, original = tmp_path / "new.json", tmp_path / "old.json"
    new_graph.save_to_json(str(source))
    old_graph.save_to_json(str(original))
    target = tmp_path / "g.json"
    started = time.perf_counter()
    new_graph.save_to_json(str(target))
    one_save = time.perf_counter() - started

    rng = random.Random(7)
    counts = {"old": 0, "new": 0, "corrupt": 0, "stray files": 0}
    for _ in range(40):
        shutil.copyfile(original, tmp_path / "restored")
        os.replace(tmp_path / "restored", target)  # the old document, whole
        child = subprocess.Popen(
            [sys.executable, "-c", SAVER, str(source), str(target)],
            stdout=subprocess.PIPE,
        )
        assert child.stdout.readline() == b"ready\n"
        time.sleep(rng.uniform(0, 3 * one_save))
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close()
        text = target.read_bytes()
        kind = {old: "old", new: "new"}.get(text, "corrupt")
        counts[kind] += 1
        counts["stray files"] += len(temporaries(tmp_path))
        # Whatever is left loads.
        assert LeanMemoryGraph.load_from_json(str(target)).to_json_str().encode() == text
    print("\nkilled saves:", counts)
    assert counts["corrupt"] == 0
    old_graph.save_to_json(str(target))
    assert temporaries(tmp_path) == []
    assert target.read_bytes() == old
