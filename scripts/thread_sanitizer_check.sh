#!/usr/bin/env bash
# Runs the thread tests under ThreadSanitizer on the free-threaded interpreter
# built with it (scripts/free_threaded_python.sh --tsan), and sorts the
# reports into those with a frame in this repository's code and those wholly
# inside the interpreter. Too slow for CI (an instrumented interpreter at a
# fraction of its speed): run it by hand.
#
#   scripts/thread_sanitizer_check.sh [/opt/cortexa-ft/python3.13t-tsan/bin/python3.13t]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export PIP_DISABLE_PIP_VERSION_CHECK=1

base=${1:-/opt/cortexa-ft/python3.13t-tsan/bin/python3.13t}
[ -x "$base" ] || {
    echo "thread_sanitizer_check: no interpreter at $base" \
        "(scripts/free_threaded_python.sh --tsan)" >&2
    exit 1
}
venv=.venv/3.13t-tsan
py=$venv/bin/python
logs=build/tsan/reports
# The interpreter reports races of its own while pip and CMake run it; they
# must not fail the build. The reports of the test run are kept and sorted.
export TSAN_OPTIONS="exitcode=0 report_bugs=0"
[ -x "$py" ] || "$base" -m venv "$venv"
"$py" -m pip install -q pytest numpy
# CMake alone, without a wheel: the module is loaded from the build folder.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$base" \
    -DCORTEXA_THREAD_SANITIZE=ON >/dev/null
nice cmake --build build/tsan

rm -rf "$logs" && mkdir -p "$logs"
TSAN_OPTIONS="exitcode=0 halt_on_error=0 second_deadlock_stack=1 log_path=$PWD/$logs/report" \
    PYTHONPATH=$PWD/build/tsan PYTHON_GIL=0 "$py" -m pytest -q -p no:cacheprovider \
    tests/test_thread_stress.py tests/test_concurrent_calls.py || status=$?

# One report a block from "WARNING: ThreadSanitizer" to its "=====" line; ours
# are those naming a source file under src/.
cat "$logs"/report.* 2>/dev/null | awk -v ours="$logs/ours.txt" -v theirs="$logs/interpreter.txt" '
    /^WARNING: ThreadSanitizer/ { block = ""; inside = 1 }
    inside { block = block $0 "\n" }
    inside && /^==================/ && block ~ /WARNING/ {
        if (block ~ /\/src\/(binding|store|analysis|persistence)\//) {
            printf "%s", block >> ours; n_ours++
        } else {
            printf "%s", block >> theirs; n_theirs++
        }
        inside = 0
    }
    END {
        printf "ThreadSanitizer reports: %d with a frame in our code, %d inside the interpreter\n",
            n_ours, n_theirs
    }'
echo "reports: $logs/ours.txt, $logs/interpreter.txt"
exit "${status:-0}"
