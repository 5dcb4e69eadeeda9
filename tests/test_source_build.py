"""A source build on a machine that lacks its compiler or Boost stops with one
line that names what is missing and how to get it."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[1]
CMAKE = shutil.which("cmake")
GXX = shutil.which("g++")

pytestmark = pytest.mark.skipif(
    CMAKE is None or GXX is None or not (ROOT / "CMakeLists.txt").exists(),
    reason="needs cmake, g++ and the source tree",
)

WHEEL_HINT = "or else a prebuilt wheel (Linux x86-64 and arm64 with glibc 2.17 or newer)"


def old_gxx(folder: Path) -> str:
    """g++ as it would identify itself if it were version 11."""
    wrapper = folder / "g++"
    wrapper.write_text(f'#!/bin/sh\nexec {GXX} -U__GNUC__ -D__GNUC__=11 "$@"\n')
    wrapper.chmod(0o755)
    return str(wrapper)


CASES = {
    "no Boost": (
        lambda folder: ["-DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON"],
        "cortexa-memory: building from source needs Boost 1.81 or newer headers "
        "(Debian 13, Ubuntu 24.04: apt-get install libboost-dev; Debian 12: libboost1.81-dev), "
        + WHEEL_HINT,
    ),
    "g++ 11": (
        lambda folder: [f"-DCMAKE_CXX_COMPILER={old_gxx(folder)}"],
        "cortexa-memory: building from source needs a C++20 compiler, g++ 12 or newer "
        "(Debian/Ubuntu: apt-get install g++), " + WHEEL_HINT,
    ),
}


def configure(folder: Path, *options: str) -> subprocess.CompletedProcess[str]:
    """CMake's configure step of the source tree into a build folder under folder."""
    command = [CMAKE, "-S", str(ROOT), "-B", str(folder / "build")]
    command += [f"-DPython_EXECUTABLE={sys.executable}", *options]
    return subprocess.run(command, capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("case", list(CASES))
def test_configuring_without_a_requirement_says_what_to_install(case, tmp_path):
    options, line = CASES[case]
    result = configure(tmp_path, *options(tmp_path))
    assert result.returncode != 0
    ours = [text for text in result.stderr.splitlines() if text.startswith("cortexa-memory:")]
    assert ours == [line], result.stderr
    # The first error the user reads is that line, not a trace into CMake's modules.
    assert result.stderr.lstrip().startswith(line), result.stderr
    assert "Call Stack" not in result.stderr


def test_configuring_with_everything_present_passes_the_checks(tmp_path):
    result = configure(tmp_path)
    assert result.returncode == 0, result.stderr
    assert "cortexa-memory:" not in result.stderr
