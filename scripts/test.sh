#!/usr/bin/env bash
# Builds the abi3 wheel once, makes it a manylinux wheel with auditwheel,
# checks what it is, runs the test suite and the typing checks against that
# same wheel on every Python 3.12 and 3.13 found, builds and tests the cp313t
# wheel where a free-threaded interpreter is installed, then runs the C++
# tests of the core and the suite again on an AddressSanitizer +
# UndefinedBehaviorSanitizer build, fuzzes the document reader for a minute,
# and last runs the benchmarks once at their smallest size.
# Any failing step fails the whole run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck source=scripts/common.sh
source scripts/common.sh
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

# --- The wheels, built by the oldest Python -------------------------------

py=.venv/$oldest/bin/python
step "build the x86-64 and arm64 wheels with Python $oldest"
rm -rf dist/cortexa_memory-*.whl
# Made with zig's clang and libc++ for glibc 2.17; auditwheel names each for
# the oldest glibc whose symbols suffice, and would copy in any other shared
# library needed.
mapfile -t wheels < <(bash scripts/build_wheels.sh "$py" x86_64 aarch64 | tail -n 2)
"$py" -m pip install -q auditwheel abi3audit

# Checks wheel $1 for processor $2: one wheel serves every CPython from 3.12
# on, on any Linux with glibc 2.17 or newer.
check_wheel() {
    local wheel=$1 arch=$2 so needed exported shown
    step "check $wheel"
    case $wheel in
    dist/*-cp312-abi3-*manylinux_2_17_"$arch"*.whl) ;;
    *) die "wheel is not tagged cp312-abi3-manylinux_2_17_$arch" ;;
    esac
    shown=$("$py" -m auditwheel show "$wheel")
    echo "$shown"
    grep -q "\"manylinux_2_17_$arch\"" <<<"$shown" ||
        die "auditwheel does not find $wheel consistent with manylinux_2_17_$arch"
    ".venv/$oldest/bin/abi3audit" --strict --verbose "$wheel"
    rm -rf "$tmp/wheel"
    "$py" -m zipfile -e "$wheel" "$tmp/wheel"
    so=$tmp/wheel/cortexa.abi3.so
    [ -f "$so" ] || die "the wheel holds no top-level cortexa.abi3.so"
    [ -f "$tmp/wheel/cortexa-stubs/__init__.pyi" ] ||
        die "the wheel holds no cortexa-stubs/__init__.pyi"
    [ ! -e "$tmp/wheel/cortexa.libs" ] || die "auditwheel had to copy libraries into the wheel"
    # The C++ runtime is linked in, Boost is header-only: only the C library
    # (with libm, and libpthread and libdl, which glibc before 2.34 keeps
    # apart) may be needed at run time. readelf reads the module of either
    # processor.
    needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    echo "needed: $needed"
    for library in $needed; do
        case $library in
        libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | ld-linux-*.so.*) ;;
        *) die "the module needs an unexpected library: $library" ;;
        esac
    done
    # Nothing but the entry point is visible to other modules.
    exported=$(readelf --dyn-syms -W "$so" |
        awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" { print $8 }')
    [ "$exported" = PyInit_cortexa ] || die "the module exports more than PyInit_cortexa: $exported"
    readelf --dyn-syms -W "$so" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1 |
        sed 's/^/newest glibc symbol version needed: /'
}
[ ${#wheels[@]} -eq 2 ] || die "expected two wheels from scripts/build_wheels.sh"
check_wheel "${wheels[0]}" x86_64
check_wheel "${wheels[1]}" aarch64
# The suite runs on the wheel of this machine's processor; on an x86-64
# machine, scripts/arm64_check.sh runs it on the arm64 one under emulation.
case $(uname -m) in
x86_64) wheel=${wheels[0]} ;;
aarch64) wheel=${wheels[1]} ;;
*) die "no wheel is built for $(uname -m)" ;;
esac

# --- The suite on each Python ----------------------------------------------

# Fails unless Python $1 imports cortexa from under directory $2, so that the
# tests never pick up a stray build from the working tree.
check_import() {
    "$1" - "$2" <<'EOF'
import os, sys, cortexa
where = os.path.realpath(cortexa.__file__)
if not where.startswith(os.path.realpath(sys.argv[1]) + os.sep):
    sys.exit(f"cortexa imported from {where}, not from {sys.argv[1]}")
print("testing", where)
EOF
}

for v in "${tested[@]}"; do
    py=.venv/$v/bin/python
    step "tests on Python $v"
    # Uninstall first: pip keeps an installed cortexa of the same version.
    "$py" -m pip uninstall -q -y cortexa cortexa-memory
    "$py" -m pip install -q "${wheel}[test]" mypy
    check_import "$py" ".venv/$v"
    "$py" -m pytest tests
    step "typing on Python $v: the wheel's stub against the module, the examples"
    "$py" -m mypy.stubtest cortexa
    "$py" -m mypy --strict examples/
done

# --- The free-threaded wheel, where there is such an interpreter -----------

# Building the interpreter takes minutes, so CI only uses one that
# scripts/free_threaded_python.sh has already installed.
free_threaded=${CORTEXA_FT_PYTHON:-/opt/cortexa-ft/python3.13t/bin/python3.13t}
if [ -x "$free_threaded" ]; then
    bash scripts/free_threaded_test.sh "$free_threaded"
else
    step "no free-threaded interpreter at $free_threaded: no cp313t wheel" \
        "(scripts/free_threaded_python.sh makes one)"
fi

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
# Every *_test program that CMake built; each is instrumented itself, so
# leaks are checked too.
native=(build/sanitize/*_test)
[ -x "${native[0]}" ] || die "no C++ test programs in build/sanitize"
for program in "${native[@]}"; do
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$program"
done

asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
{ [ -f "$asan" ] && [ -f "$ubsan" ]; } || die "g++ has no libasan.so/libubsan.so"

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
    check_import "$py" "$site"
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
