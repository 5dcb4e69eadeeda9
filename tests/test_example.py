"""The README's demo stays runnable: examples/typical_day.py walks the whole
day against the installed module."""

import os
import subprocess
import sys
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "typical_day.py"


def test_typical_day_runs_to_the_end_and_leaves_nothing_behind(tmp_path):
    result = subprocess.run(
        [sys.executable, str(EXAMPLE)],
        capture_output=True,
        text=True,
        timeout=60,
        env={**os.environ, "TMPDIR": str(tmp_path)},
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "Morning: yesterday's memory loaded"
    assert lines[-1].endswith("reloaded: 7 concepts, 10 directed edges")
    assert list(tmp_path.iterdir()) == []
