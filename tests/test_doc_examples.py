"""Every code sample in the README and docs/ runs and prints what the text says.

Two conventions, so that samples stay easy to copy:
- a ```pycon block is a doctest; the blocks of one file run in order in one
  namespace, like a session;
- a ```python block runs as a script of its own; when the next fenced block,
  after at most a short line of prose, is a ```text block, that is its exact
  standard output.
Signatures are shown in ```py blocks, which are highlighted but not run.
"""

import doctest
import re
import subprocess
import sys
from pathlib import Path

import pytest
from cortexa import LeanMemoryGraph

ROOT = Path(__file__).resolve().parents[1]
DOCUMENTS = ["README.md", "docs/API.md", "docs/FORMAT.md"]
SESSIONS = ["docs/API.md", "docs/FORMAT.md"]  # the documents written as sessions

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.MULTILINE | re.DOTALL)


def fenced_blocks(path: Path) -> list[tuple[str, str, int, int]]:
    """(language, body, start, end) of every fenced block, in order."""
    text = path.read_text(encoding="utf-8")
    return [(m.group(1), m.group(2), m.start(), m.end()) for m in FENCE.finditer(text)]


def scripts_with_output(path: Path) -> list[tuple[str, str | None]]:
    text = path.read_text(encoding="utf-8")
    blocks = fenced_blocks(path)
    pairs = []
    for i, (language, body, _, end) in enumerate(blocks):
        if language != "python":
            continue
        expected = None
        if i + 1 < len(blocks):
            next_language, next_body, next_start, _ = blocks[i + 1]
            between = text[end:next_start].strip()
            if next_language == "text" and len(between.splitlines()) <= 1:
                expected = next_body
        pairs.append((body, expected))
    return pairs


def sessions(path: Path) -> str:
    """The file's pycon blocks, every other line blanked so that line numbers hold."""
    text = path.read_text(encoding="utf-8")
    kept = ["" for _ in text.splitlines()]
    for language, body, start, _ in fenced_blocks(path):
        if language == "pycon":
            first = text.count("\n", 0, start) + 1  # the line after the fence
            for offset, line in enumerate(body.splitlines()):
                kept[first + offset] = line
    return "\n".join(kept) if any(kept) else ""


@pytest.mark.parametrize("name", DOCUMENTS)
def test_documents_exist_and_hold_samples(name):
    path = ROOT / name
    assert path.is_file(), name
    assert fenced_blocks(path), f"{name} holds no code samples"


@pytest.mark.parametrize("name", SESSIONS)
def test_sessions_print_what_the_text_shows(name, tmp_path, monkeypatch):
    text = sessions(ROOT / name)
    assert text, f"{name} has no pycon blocks"
    monkeypatch.chdir(tmp_path)  # samples that write files write them here
    test = doctest.DocTestParser().get_doctest(text, {}, name, str(ROOT / name), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    output = []
    runner.run(test, out=output.append)
    assert runner.failures == 0, "".join(output)


def script_cases():
    for name in DOCUMENTS:
        path = ROOT / name
        if path.is_file():
            for number, (body, expected) in enumerate(scripts_with_output(path), 1):
                yield pytest.param(body, expected, id=f"{name}#{number}")


@pytest.mark.parametrize(("body", "expected"), list(script_cases()))
def test_scripts_run_and_print_their_output(body, expected, tmp_path):
    result = subprocess.run(
        [sys.executable, "-c", body],
        capture_output=True,
        text=True,
        timeout=120,
        cwd=tmp_path,
    )
    assert result.returncode == 0, result.stderr
    if expected is not None:
        assert result.stdout == expected


def test_json_samples_of_the_format_load(tmp_path):
    """Every JSON sample in docs/FORMAT.md is a document that loads."""
    blocks = fenced_blocks(ROOT / "docs/FORMAT.md")
    samples = [body for language, body, _, _ in blocks if language == "json"]
    assert samples
    for number, body in enumerate(samples):
        path = tmp_path / f"sample{number}.json"
        path.write_text(body, encoding="utf-8")
        assert LeanMemoryGraph.load_from_json(str(path)).edge_count() > 0


def test_every_method_has_a_section_in_the_reference():
    reference = (ROOT / "docs/API.md").read_text(encoding="utf-8")
    methods = [name for name in dir(LeanMemoryGraph) if not name.startswith("__")]
    assert {"add_association", "remove_concept"} <= set(methods)
    missing = [name for name in methods if f"\n### {name}\n" not in reference]
    assert missing == []
