#!/usr/bin/env bash
# Builds the abi3 wheel once, checks what it is, runs the test suite against
# that same wheel on every Python 3.12 and 3.13 found, then runs the C++
# tests of the core and the suite again on an AddressSanitizer +
# UndefinedBehaviorSanitizer build, fuzzes the document reader for a minute,
# and last runs the benchmarks once at their smallest size.
# Any failing step fails the whole run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

step() { printf '\n=== %s\n' "$*"; }
die() {
    printf 'test: error: %s\n' "$*" >&2
    exit 1
}
export PIP_DISABLE_PIP_VERSION_CHECK=1

bash scripts/setup.sh
mapfile -t versions < <(awk '{ print $1 }' .venv/pythons)
oldest=${versions[0]}

# The suite runs on 3.12 and 3.13; a machine with neither tests on its oldest.
tested=()
for v in "${versions[@]}"; do
    case $v in 3.12 | 3.13) tested+=("$v") ;; esac
done
[ ${#tested[@]} -gt 0 ] || tested=("$oldest")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- One wheel, built by the oldest Python ---------------------------------

step "build the wheel with Python $oldest"
rm -f dist/cortexa-*.whl
".venv/$oldest/bin/python" -m pip wheel --no-deps -w dist .
wheels=(dist/cortexa-*.whl)
[ ${#wheels[@]} -eq 1 ] && [ -f "${wheels[0]}" ] || die "expected one wheel in dist/"
wheel=${wheels[0]}

step "check $wheel"
# One wheel must serve every CPython from 3.12 on.
case $wheel in
*-cp312-abi3-linux_$(uname -m).whl) ;;
*) die "wheel is not tagged cp312-abi3-linux_$(uname -m)" ;;
esac
".venv/$oldest/bin/python" -m zipfile -e "$wheel" "$tmp/wheel"
so=$tmp/wheel/cortexa.abi3.so
[ -f "$so" ] || die "the wheel holds no top-level cortexa.abi3.so"
[ -f "$tmp/wheel/cortexa-stubs/__init__.pyi" ] || die "the wheel holds no cortexa-stubs/__init__.pyi"
# Only the C and C++ runtimes every Linux has may be needed at run time;
# anything else (a Boost or libpython library) would break the wheel elsewhere.
ldd "$so"
extra=$(ldd "$so" | awk '{ print $1 }' |
    grep -Ev '^(linux-vdso|linux-gate|libc|libm|libstdc\+\+|libgcc_s)\.so|(^|/)ld-linux' || true)
[ -z "$extra" ] || die "the module needs unexpected libraries: $extra"

# --- The suite on each Python ----------------------------------------------

# Fails unless venv Python $1 imports cortexa from its own site-packages, so
# that the tests never pick up a stray build from the working tree.
check_import() {
    "$1" -c '
import sys, cortexa
if not cortexa.__file__.startswith(sys.prefix + "/"):
    sys.exit(f"cortexa imported from {cortexa.__file__}, not from {sys.prefix}")
print("testing", cortexa.__file__)'
}

for v in "${tested[@]}"; do
    py=.venv/$v/bin/python
    step "tests on Python $v"
    # Uninstall first: pip keeps an installed cortexa of the same version.
    "$py" -m pip uninstall -q -y cortexa
    "$py" -m pip install -q "${wheel}[test]"
    check_import "$py"
    "$py" -m pytest tests
done

# --- The suite under the sanitizers ----------------------------------------

san=${tested[0]}
py=.venv/$san/bin/python
site=build/sanitize-site
step "sanitizer build (ASan + UBSan, assertions on) with Python $san"
rm -rf "$site"
# A build directory of its own keeps the release build's cache intact. The
# debug configuration keeps the core's assert() checks live, and the C++
# tests of the core are built beside the module.
CORTEXA_SANITIZE=ON CORTEXA_DEBUG=ON SKBUILD_BUILD_DIR=build/sanitize \
    "$py" -m pip install -q --no-deps --target "$site" \
    -C cmake.define.CORTEXA_NATIVE_TESTS=ON .

step "C++ tests of the core under ASan + UBSan"
# ctest comes with the cmake package; the build itself may have used a
# cmake that lived only in pip's build environment.
"$py" -m pip install -q cmake
# These programs are instrumented themselves, so leaks are checked too.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ".venv/$san/bin/ctest" --test-dir build/sanitize --output-on-failure --no-tests=error

asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
[ -f "$asan" ] && [ -f "$ubsan" ] || die "g++ has no libasan.so/libubsan.so"

step "tests on Python $san under ASan + UBSan"
(
    # The interpreter is not instrumented, so the runtimes must be loaded
    # before it. Leak checking is off because CPython itself does not free
    # everything at exit; PYTHONMALLOC=malloc lets ASan see every Python
    # object's memory rather than pymalloc's arenas. Aborting on the first
    # report makes faulthandler print the Python stack of the failing test.
    export LD_PRELOAD="$asan $ubsan"
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:abort_on_error=1
    export PYTHONMALLOC=malloc
    export PYTHONPATH=$PWD/$site
    export CORTEXA_UNDER_SANITIZER=1
    "$py" -c '
import os, sys, cortexa
if not cortexa.__file__.startswith(os.environ["PYTHONPATH"] + "/"):
    sys.exit(f"cortexa imported from {cortexa.__file__}, not from the sanitizer build")
print("testing", cortexa.__file__)'
    # Capture at the Python level only: a sanitizer report written to file
    # descriptor 2 must reach the log even though it ends the process.
    "$py" -m pytest --capture=sys tests
)

# --- The document fuzzer, briefly ------------------------------------------

# A smoke run: the long runs are scripts/fuzz.sh with a longer time.
step "fuzz the document reader and writer for 60 seconds"
bash scripts/fuzz.sh 60

# --- Benchmarks, at their smallest size -----------------------------------

# Only checks that every workload still runs; no figure is judged.
step "benchmarks, smoke run"
bash scripts/bench.sh --smoke

step "all tests passed"
