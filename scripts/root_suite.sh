# shellcheck shell=bash
# Sourced by arm64_check.sh and python_versions_check.sh: makes a Debian root
# with debootstrap once and keeps it for later runs, and runs the whole test
# suite, the stub check and mypy on an installed wheel inside it, with one
# virtual environment per Python. Wheels of the test tools are downloaded on
# the host for the root's Python and processor, since pip inside the root
# does not reach the package index the way the host does.
#
# The caller sets: repo (the checkout), root (the root's folder), suite
# (the Debian suite), arch (Debian's name of the processor) and packages
# (what the root needs beyond a minimal system).

say() { printf '\n=== %s: %s\n' "$(basename "$0" .sh)" "$*"; }
die() {
    printf '%s: error: %s\n' "$(basename "$0" .sh)" "$*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || die "run as root (debootstrap and chroot need it)"

# The host's own Debian mirror is the one known to be reachable from here.
host_mirror() {
    grep -hs -E '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources |
        grep -oE 'https?://[^ ]*/debian/?' | grep -v security | head -n 1 || true
}
mirror=${MIRROR:-$(host_mirror)}
mirror=${mirror:-http://deb.debian.org/debian}

need_host_packages() {
    local missing=() tool
    for tool in "$@"; do
        command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]} on the host"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

mounts=()
unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -l "${mounts[i]}" || true
    done
    mounts=()
}
trap unmount_all EXIT
mount_into_root() {
    mkdir -p "$root/proc" "$root/dev/pts"
    mount -t proc proc "$root/proc" && mounts+=("$root/proc")
    mount --bind /dev "$root/dev" && mounts+=("$root/dev")
    mount --bind /dev/pts "$root/dev/pts" && mounts+=("$root/dev/pts")
}
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@" </dev/null; }

# Makes the root unless a finished one is there; a root that a run left half
# made is made again.
make_root() {
    if [ -f "$root/.cortexa-root-ready" ]; then
        say "reusing the $suite $arch root in $root"
        return 0
    fi
    awk '{ print $2 }' /proc/mounts | grep -q "^$root/" &&
        die "something is still mounted under $root; unmount it first"
    say "debootstrap $suite ($arch) into $root from $mirror"
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase --arch="$arch" --include=ca-certificates "$suite" "$root" "$mirror"
    mount_into_root
    # A mirror that serves a fixed snapshot has Release files past their
    # validity; their signatures still hold.
    in_root apt-get -o Acquire::Check-Valid-Until=false update -qq
    in_root env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Check-Valid-Until=false \
        install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
    unmount_all
    touch "$root/.cortexa-root-ready"
}

# Runs the suite with interpreter $1 of the root (e.g. python3.14) on wheel
# $2 for processor $3 (x86_64, aarch64).
run_suite() {
    local python=$1 wheel=$2 machine=$3 version venv house work glibc platforms=() status=0
    version=$(in_root "$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])') || return 1
    glibc=$(in_root "$python" -c 'import os; print(os.confstr("CS_GNU_LIBC_VERSION").split()[1])') ||
        return 1
    venv=/root/venv-$version
    house=$root/root/wheelhouse-$version
    work=/root/cortexa
    # pip takes every manylinux tag that the root's glibc can load only when
    # each is named.
    platforms=(--platform "manylinux2014_$machine")
    for ((minor = 17; minor <= ${glibc#2.}; minor++)); do
        platforms+=(--platform "manylinux_2_${minor}_$machine")
    done
    say "Python $version: wheels of the test tools for $machine, glibc $glibc"
    rm -rf "$house"
    "$host_python" -m pip download -q --dest "$house" --only-binary=:all: \
        --python-version "$version" "${platforms[@]}" --implementation cp \
        "$wheel[test]" mypy || return 1
    say "Python $version: the suite on $(basename "$wheel")"
    rm -rf "${root:?}$venv"
    # The venv gets no pip and the host's pip installs into it: pip run by
    # an emulated interpreter took longer than the suite itself. Bytecode is
    # left for the imports to write, so that only what the suite uses is
    # compiled.
    in_root "$python" -m venv --without-pip "$venv" || return 1
    "$host_python" -m pip install -q --no-index --find-links "$house" --no-compile \
        --target "$root$venv/lib/python$version/site-packages" --only-binary=:all: \
        --python-version "$version" "${platforms[@]}" --implementation cp \
        "$wheel[test]" mypy || return 1
    local started=$SECONDS
    in_root /bin/sh -c "cd $work && $venv/bin/python -m pytest -q -p no:cacheprovider tests" || status=1
    say "Python $version: suite took $((SECONDS - started)) s"
    in_root /bin/sh -c "cd $work && $venv/bin/python -m mypy.stubtest cortexa" || status=1
    in_root /bin/sh -c "cd $work && $venv/bin/python -m mypy --strict --cache-dir /tmp/mypy examples/" ||
        status=1
    return $status
}

# Copies the committed state of the checkout into the root, for the tests,
# examples and documents that the suite reads.
copy_checkout() {
    rm -rf "$root/root/cortexa"
    mkdir -p "$root/root/cortexa"
    git -C "$repo" archive HEAD | tar -x -C "$root/root/cortexa"
    say "tests of $(git -C "$repo" rev-parse --short HEAD) copied into the root"
}
