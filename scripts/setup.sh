#!/usr/bin/env bash
# Prepares a Debian/Ubuntu machine to build and test cortexa: g++, make,
# Boost >= 1.81 headers, fast_float headers for the wheels, clang with
# libFuzzer for the fuzz target, and a virtual environment in
# .venv/<major.minor> for every Python >= 3.12 found. Looks for all of it,
# installs what is missing with apt-get (as root; otherwise names the
# packages), then looks again.
#
# Writes .venv/pythons, one "<major.minor> <interpreter>" line per venv,
# oldest first, for the other scripts to read.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck source=scripts/common.sh
source scripts/common.sh
export DEBIAN_FRONTEND=noninteractive

boost_ok() {
    local v
    v=$(sed -n 's/^#define BOOST_VERSION \([0-9]*\).*/\1/p' /usr/include/boost/version.hpp \
        2>/dev/null)
    [ -n "$v" ] && [ "$v" -ge 108100 ]
}

# The package that brings Boost >= 1.81 headers: the unversioned one where it
# is new enough (Debian 13, Ubuntu 24.04), else the versioned one that Debian
# 12 carries beside its default 1.74. Needs current package lists.
boost_package() {
    local v
    v=$(apt-cache policy libboost-dev 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
    if [ -n "$v" ] && [ "$v" != "(none)" ] && dpkg --compare-versions "$v" ge 1.81; then
        echo libboost-dev
    elif apt-cache show libboost1.81-dev >/dev/null 2>&1; then
        echo libboost1.81-dev
    else
        echo "libboost1.81-dev-or-libboost-dev"
    fi
}

# Prints the packages that scripts/fuzz.sh still needs: clang, and its
# libFuzzer runtime, which comes in a package named after clang's major
# version (the unversioned one matches the distribution's default clang).
fuzzer_packages() {
    if ! command -v clang++ >/dev/null; then
        echo clang libclang-rt-dev
    elif ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
        # Linking a fuzzer is the one test that holds for every clang: the
        # runtime's folder differs between versions.
        echo "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
    fi
}

# Interpreters to try, best first. Each is run before it is believed: pyenv
# puts shims on PATH that exist but fail for unselected versions.
python_candidates() {
    local name
    for name in python3.12 python3.13 python3.14 python3; do
        command -v "$name" || true
    done
    # Highest patch release first when pyenv has several of one minor version.
    # shellcheck disable=SC2012 # sort -V needs the names one a line
    ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.1[2-9]*/bin/python3.1? 2>/dev/null |
        sort -rV || true
    ls -d /usr/bin/python3.1? /usr/local/bin/python3.1? 2>/dev/null || true
}

# Prints "MAJOR.MINOR" if interpreter $1 runs, is >= 3.12 and has the GIL
# (free-threaded builds cannot build against the limited API).
python_version() {
    "$1" -c '
import sys, sysconfig
if sys.version_info < (3, 12) or sysconfig.get_config_var("Py_GIL_DISABLED"):
    sys.exit(1)
print("%d.%d" % sys.version_info[:2])' 2>/dev/null
}

# True if interpreter $1 can make a venv with pip and has its C headers.
python_complete() {
    "$1" -c '
import ensurepip, os, sys, sysconfig, venv
ensurepip.version()  # fails where Debian split ensurepip off into pythonX.Y-venv
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
        2>/dev/null
}

# Prints the Debian packages that give system interpreter $1 venv and headers,
# or nothing if $1 is not a Debian-packaged interpreter.
python_packages() {
    local real
    real=$(readlink -f "$1")
    [[ $real == /usr/bin/python3.* ]] && dpkg -S "$real" >/dev/null 2>&1 || return 0
    if [ "$real" = "$(readlink -f /usr/bin/python3)" ]; then
        echo python3-venv python3-dev
    else
        echo "python${real#/usr/bin/python}-venv python${real#/usr/bin/python}-dev"
    fi
}

# Prints python3-venv and python3-dev if the distribution's python3 is new
# enough: a minimal system may have no Python at all.
distribution_python() {
    local v
    v=$(apt-cache policy python3 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
    [ -n "$v" ] && [ "$v" != "(none)" ] && dpkg --compare-versions "$v" ge 3.12 &&
        echo python3-venv python3-dev
}

# Fills `pythons` with one ready "<version> <interpreter>" per minor version
# and `missing` with the packages still needed: the tools, Boost, venv and
# headers for each version that has only incomplete Debian interpreters, or
# the distribution's Python if there is none.
survey() {
    local py v found=" " candidates
    pythons=()
    missing=()
    command -v g++ >/dev/null || missing+=(g++)
    command -v make >/dev/null || missing+=(make)
    boost_ok || missing+=("$(boost_package)")
    # The wheels' number reading (scripts/build_wheels.sh); header-only.
    [ -f /usr/include/fast_float/fast_float.h ] || missing+=(libfast-float-dev)
    # shellcheck disable=SC2207 # the package names are single words
    missing+=($(fuzzer_packages))
    mapfile -t candidates < <(python_candidates)
    for py in "${candidates[@]}"; do
        v=$(python_version "$py") || continue
        [[ $found == *" $v "* ]] || ! python_complete "$py" || {
            pythons+=("$v $py")
            found+="$v "
        }
    done
    for py in "${candidates[@]}"; do
        v=$(python_version "$py") || continue
        # shellcheck disable=SC2207 # the package names are single words
        [[ $found == *" $v "* ]] || missing+=($(python_packages "$py"))
    done
    # shellcheck disable=SC2207
    [ ${#pythons[@]} -gt 0 ] || missing+=($(distribution_python || true))
    [ ${#missing[@]} -eq 0 ] ||
        mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
}

survey
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        [[ " ${missing[*]} " != *-or-* ]] ||
            say "Boost >= 1.81 headers are libboost1.81-dev on Debian 12, libboost-dev on Debian 13"
        die "missing system packages; as root run: apt-get install ${missing[*]}"
    fi
    command -v apt-get >/dev/null || die "no apt-get here; install by hand: ${missing[*]}"
    # Package lists on a new machine may be empty or stale, which would also
    # make the Boost package choice wrong: update, then look again.
    say "apt-get update"
    apt-get update -qq
    survey
    [[ " ${missing[*]} " != *-or-* ]] || die "no Boost >= 1.81 headers package in the apt sources"
    say "apt-get install ${missing[*]}"
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    survey
    [ ${#missing[@]} -eq 0 ] || die "still missing after apt-get install: ${missing[*]}"
fi
[ ${#pythons[@]} -gt 0 ] || die "no Python >= 3.12 found (looked on PATH, in pyenv, /usr/bin and
  /usr/local/bin); install one, e.g. 'apt-get install python3.12-dev python3.12-venv'
  where the distribution has it, or 'pyenv install 3.12'"

# Makes .venv/$1 from interpreter $2, keeping an existing one that still runs
# and was made from the same installation.
make_venv() {
    local dir=.venv/$1 py=$2 want have
    want=$("$py" -c 'import sys; print(sys.base_prefix)')
    have=$("$dir/bin/python" -c 'import pip, sys; print(sys.base_prefix)' 2>/dev/null || true)
    [ "$have" != "$want" ] || return 0
    say "creating $dir from $py"
    rm -rf "$dir"
    "$py" -m venv "$dir"
    "$dir/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip
}

mkdir -p .venv
printf '%s\n' "${pythons[@]}" | sort -V >.venv/pythons.new
while read -r v py; do
    make_venv "$v" "$py"
done <.venv/pythons.new
mv .venv/pythons.new .venv/pythons
say "Pythons: $(awk '{ printf "%s (%s)  ", $1, $2 }' .venv/pythons)"
