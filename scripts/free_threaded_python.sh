#!/usr/bin/env bash
# Builds a free-threaded CPython 3.13 (configure --disable-gil) to test the
# cp313t wheel on, and prints the interpreter's path. No package registry
# ships such an interpreter, so it is built from Debian's source package of
# python3.13, fetched with apt-get through a source list of its own (the
# system's apt sources are left as they are). It is installed outside the
# repository, in $CORTEXA_FT_PREFIX (default /opt/cortexa-ft/python3.13t),
# and reused while it still runs without the GIL.
#
# Too slow for CI (a few minutes on two cores): run it by hand; `make test`
# tests the cp313t wheel whenever the interpreter is there.
#
# With --tsan it builds the interpreter under ThreadSanitizer instead (default
# prefix /opt/cortexa-ft/python3.13t-tsan), for running the module's threads
# under ThreadSanitizer: only an instrumented interpreter shows the sanitizer
# the locks that order its threads.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure_options=(--disable-gil)
default_prefix=/opt/cortexa-ft/python3.13t
if [ "${1:-}" = --tsan ]; then
    configure_options+=(--with-thread-sanitizer)
    default_prefix+=-tsan
fi
prefix=${CORTEXA_FT_PREFIX:-$default_prefix}
py=$prefix/bin/python3.13t

free_threaded() {
    "$1" -c 'import sys, sysconfig
sys.exit(not sysconfig.get_config_var("Py_GIL_DISABLED") or sys._is_gil_enabled())' 2>/dev/null
}

if [ -x "$py" ] && free_threaded "$py"; then
    echo "$py"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian 13's python3.13 is the newest 3.13 whose source these registries
# serve; its upstream tarball is what is built, without Debian's patches.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian trixie main" >"$work/apt/sources.list"
apt_options=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list"
    -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache"
    # The files are root's temporary ones, which apt's own user cannot write.
    -o "APT::Sandbox::User=root"
)
say "fetching the source of python3.13"
apt-get "${apt_options[@]}" -qq update
(cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only python3.13)
origs=("$work"/python3.13_*.orig.tar.*)
orig=${origs[0]}
[ -f "$orig" ] || die "no upstream tarball among the downloaded files"
mkdir "$work/src"
tar -xf "$orig" -C "$work/src" --strip-components=1

say "building in $work/src (configure ${configure_options[*]}), installing into $prefix"
started=$(date +%s)
(
    cd "$work/src"
    ./configure -q "${configure_options[@]}" --prefix="$prefix" --with-ensurepip=install >/dev/null
    nice make -s -j"$(nproc)" >/dev/null
    make -s install >/dev/null
)
say "built and installed in $(($(date +%s) - started)) s"
free_threaded "$py" || die "$py does not run without the GIL"
echo "$py"
