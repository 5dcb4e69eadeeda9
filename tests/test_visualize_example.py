"""examples/visualize.py draws each of its three sources into a PNG, headless."""

import os
import subprocess
import sys
from pathlib import Path

import pytest
from cortexa import LeanMemoryGraph

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "visualize.py"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@pytest.fixture(scope="module")
def headless(tmp_path_factory):
    """The environment of a run without a display; one font cache for all runs."""
    config = tmp_path_factory.mktemp("matplotlib")
    return {**os.environ, "MPLBACKEND": "Agg", "MPLCONFIGDIR": str(config)}


def saved_document(folder: Path) -> str:
    graph = LeanMemoryGraph()
    graph.add_association("tea", "biscuits", "kitchen", 0.6)
    graph.add_association("tea", "kettle", "kitchen", 0.6)
    graph.add_association("kettle", "descaler", "kitchen", 0.1)
    graph.add_association("tea", "meeting", "office", 0.9)  # another project: not drawn
    path = folder / "kitchen.json"
    graph.save_to_json(str(path))
    return str(path)


@pytest.mark.parametrize(
    "source",
    [
        ["--generated", "60", "--seed", "3"],
        ["--typical-day"],
        ["--document", "{document}", "--project", "kitchen"],
    ],
    ids=["generated", "typical-day", "document"],
)
def test_writes_a_png(source, tmp_path, headless):
    output = tmp_path / "memory.png"
    arguments = [a.replace("{document}", saved_document(tmp_path)) for a in source]
    result = subprocess.run(
        [sys.executable, str(EXAMPLE), str(output), *arguments],
        capture_output=True,
        text=True,
        timeout=300,
        env=headless,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"wrote {output}\n"
    data = output.read_bytes()
    assert data.startswith(PNG_SIGNATURE)
    assert len(data) > 10_000  # a drawing, not an empty canvas


def test_a_project_without_associations_is_refused(tmp_path, headless):
    output = tmp_path / "memory.png"
    document = saved_document(tmp_path)
    result = subprocess.run(
        [sys.executable, str(EXAMPLE), str(output), "--document", document, "--project", "none"],
        capture_output=True,
        text=True,
        timeout=300,
        env=headless,
    )
    assert result.returncode != 0
    assert "project 'none' has no associations to draw" in result.stderr
    assert not output.exists()
