#!/usr/bin/env bash
# Prepares a Debian/Ubuntu machine to build and test cortexa.
#
# 1. System packages: g++, make and Boost >= 1.81 headers, and clang with
#    libFuzzer for the fuzz target (installed with apt-get when run as root;
#    otherwise the missing ones are named).
# 2. Pythons >= 3.12: one interpreter per minor version, each with a virtual
#    environment in .venv/<major.minor>.
#
# Writes .venv/pythons, one "<major.minor> <interpreter>" line per venv,
# oldest first, for the other scripts to read.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf 'setup: %s\n' "$*" >&2; }
die() {
    say "error: $*"
    exit 1
}
is_root() { [ "$(id -u)" -eq 0 ]; }

export DEBIAN_FRONTEND=noninteractive

apt_updated=
apt_update_once() {
    if [ -z "$apt_updated" ]; then
        say "apt-get update"
        apt-get update -qq
        apt_updated=1
    fi
}

# --- Boost -----------------------------------------------------------------

# Prints the Boost version of /usr/include/boost as "MAJOR MINOR", or nothing.
boost_version() {
    local f=/usr/include/boost/version.hpp
    [ -r "$f" ] || return 0
    sed -n 's/^#define BOOST_LIB_VERSION "\([0-9]*\)_\([0-9]*\).*/\1 \2/p' "$f"
}

boost_ok() {
    local major minor
    read -r major minor <<<"$(boost_version)"
    [ -n "$minor" ] || return 1
    [ "$major" -gt 1 ] || { [ "$major" -eq 1 ] && [ "$minor" -ge 81 ]; }
}

# Prints the candidate version apt would install for package $1, or nothing.
apt_candidate() {
    apt-cache policy "$1" 2>/dev/null | awk '$1 == "Candidate:" && $2 != "(none)" { print $2 }'
}

# The package that brings Boost >= 1.81 headers: the unversioned libboost-dev
# where it is new enough (Debian 13, Ubuntu 24.04), else the versioned one
# that Debian 12 carries beside its default 1.74.
boost_package() {
    local v
    v=$(apt_candidate libboost-dev)
    if [ -n "$v" ] && dpkg --compare-versions "$v" ge 1.81; then
        echo libboost-dev
    elif [ -n "$(apt_candidate libboost1.81-dev)" ]; then
        echo libboost1.81-dev
    fi
}

# --- Python ----------------------------------------------------------------

# Interpreters to try, best first. Every one is run before it is believed:
# pyenv puts shims on PATH that exist but fail for unselected versions.
python_candidates() {
    local root=${PYENV_ROOT:-$HOME/.pyenv} name
    for name in python3.12 python3.13 python3.14 python3; do
        command -v "$name" || true
    done
    # Highest patch release first when pyenv has several of one minor version.
    ls -d "$root"/versions/3.1[2-9]*/bin/python3.1? 2>/dev/null | sort -rV || true
    ls -d /usr/bin/python3.1? /usr/local/bin/python3.1? 2>/dev/null || true
}

# Prints "MAJOR.MINOR" if interpreter $1 runs, is >= 3.12 and has the GIL
# (free-threaded builds cannot build against the limited API).
python_version() {
    "$1" -c '
import sys, sysconfig
v = sys.version_info
if v < (3, 12) or sysconfig.get_config_var("Py_GIL_DISABLED"):
    sys.exit(1)
print(f"{v[0]}.{v[1]}")' 2>/dev/null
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
python_debian_packages() {
    local real v
    real=$(readlink -f "$1")
    case $real in /usr/bin/python3.*) ;; *) return 0 ;; esac
    dpkg -S "$real" >/dev/null 2>&1 || return 0
    v=${real#/usr/bin/python}
    if [ "$real" = "$(readlink -f /usr/bin/python3)" ]; then
        echo "python3-venv python3-dev"
    else
        echo "python$v-venv python$v-dev"
    fi
}

declare -A chosen=()   # minor version -> interpreter ready to use
declare -A fixable=()  # minor version -> Debian interpreter missing venv/headers
declare -A fix_pkgs=() # minor version -> the packages it needs

find_pythons() {
    local py v pkgs
    while read -r py; do
        v=$(python_version "$py") || continue
        [ -z "${chosen[$v]:-}" ] || continue
        if python_complete "$py"; then
            chosen[$v]=$py
        elif [ -z "${fixable[$v]:-}" ]; then
            pkgs=$(python_debian_packages "$py")
            if [ -n "$pkgs" ]; then
                fixable[$v]=$py
                fix_pkgs[$v]=$pkgs
            fi
        fi
    done < <(python_candidates)
}

# --- System packages -------------------------------------------------------

find_pythons
missing=()
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
need_boost=
boost_ok || need_boost=1
for v in "${!fixable[@]}"; do
    if [ -z "${chosen[$v]:-}" ]; then
        read -ra pkgs <<<"${fix_pkgs[$v]}"
        missing+=("${pkgs[@]}")
    fi
done

if [ ${#missing[@]} -gt 0 ] || [ -n "$need_boost" ]; then
    if ! is_root; then
        if [ -n "$need_boost" ]; then
            pkg=$(boost_package)
            missing+=("${pkg:-libboost1.81-dev (Debian 12) or libboost-dev (Debian 13)}")
        fi
        die "missing system packages; as root run: apt-get install ${missing[*]}"
    fi
    command -v apt-get >/dev/null ||
        die "no apt-get here; install by hand: ${missing[*]}${need_boost:+ Boost>=1.81 headers}"
    # Package lists on a new machine may be empty or stale, which would also
    # make the Boost package choice below wrong.
    apt_update_once
    if [ -n "$need_boost" ]; then
        pkg=$(boost_package)
        [ -n "$pkg" ] || die "no Boost >= 1.81 headers package in the apt sources"
        missing+=("$pkg")
    fi
    say "apt-get install ${missing[*]}"
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

command -v g++ >/dev/null || die "g++ still missing"
command -v make >/dev/null || die "make still missing"
boost_ok || die "Boost headers >= 1.81 still missing from /usr/include/boost"
for v in "${!fixable[@]}"; do
    if [ -z "${chosen[$v]:-}" ] && python_complete "${fixable[$v]}"; then
        chosen[$v]=${fixable[$v]}
    fi
done
[ ${#chosen[@]} -gt 0 ] || [ ${#fixable[@]} -eq 0 ] ||
    die "${fixable[*]} still cannot make a venv with pip or lacks its C headers"
[ ${#chosen[@]} -gt 0 ] || die "no Python >= 3.12 found (looked on PATH, in pyenv, /usr/bin and
  /usr/local/bin); install one, e.g. 'apt-get install python3.12-dev python3.12-venv'
  where the distribution has it, or 'pyenv install 3.12'"

# --- clang and libFuzzer, for the document fuzz target ---------------------

# scripts/fuzz.sh builds with clang's libFuzzer, whose runtime comes in a
# package named after clang's major version.
fuzzer_ok() {
    command -v clang++ >/dev/null &&
        [ -f "$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-$(uname -m).a" ]
}
if ! fuzzer_ok; then
    is_root && command -v apt-get >/dev/null ||
        die "clang's libFuzzer missing; as root run: apt-get install clang libclang-rt-dev"
    apt_update_once
    if ! command -v clang++ >/dev/null; then
        say "apt-get install clang"
        apt-get install -y -qq --no-install-recommends clang >/dev/null
    fi
    runtime=libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev
    say "apt-get install $runtime"
    apt-get install -y -qq --no-install-recommends "$runtime" >/dev/null
    fuzzer_ok || die "clang's libFuzzer runtime still missing"
fi

# --- Virtual environments --------------------------------------------------

# Makes .venv/$1 from interpreter $2, keeping an existing one that still runs
# and was made from the same installation.
make_venv() {
    local dir=.venv/$1 py=$2 want
    want=$("$py" -c 'import sys; print(sys.base_prefix)')
    if [ "$("$dir/bin/python" -c 'import pip, sys; print(sys.base_prefix)' 2>/dev/null)" = "$want" ]
    then
        return 0
    fi
    say "creating $dir from $py"
    rm -rf "$dir"
    "$py" -m venv "$dir"
    "$dir/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip
}

mkdir -p .venv
for v in "${!chosen[@]}"; do
    echo "$v ${chosen[$v]}"
done | sort -V >.venv/pythons.new
while read -r v py; do
    make_venv "$v" "$py"
done <.venv/pythons.new
mv .venv/pythons.new .venv/pythons
say "Pythons: $(awk '{ printf "%s (%s)  ", $1, $2 }' .venv/pythons)"
