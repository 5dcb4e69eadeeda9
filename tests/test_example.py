"""The README's demo stays runnable: examples/typical_day.py walks the whole
day against the installed module."""

import subprocess
import sys
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "typical_day.py"


def test_typical_day_runs_to_the_end():
    result = subprocess.run(
        [sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "Morning: yesterday's memory loaded"
    assert lines[-1].endswith("reloaded: 7 concepts, 10 directed edges")
