"""The latency of one dependent random load, measured in this run.

A call on a store too large for the caches waits on a chain of such loads
(a name's slot, its text, the concept's node, its run), so this figure puts
a floor under the cost of random calls that no layout can go below. It is
timed by a small C program compiled here; without a C compiler the figure
is left out.
"""

import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def dependent_load_ns(array_bytes: int, steps: int = 5_000_000) -> float | None:
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    with tempfile.TemporaryDirectory() as directory:
        program = os.path.join(directory, "chase")
        built = subprocess.run(
            [compiler, "-O2", "-o", program, os.path.join(HERE, "chase.c")],
            capture_output=True,
        )
        if built.returncode != 0:
            return None
        best = float("inf")
        for _ in range(3):
            out = subprocess.run(
                [program, str(array_bytes), str(steps)], capture_output=True, text=True, check=True
            )
            best = min(best, float(out.stdout.split()[0]))
        return best
