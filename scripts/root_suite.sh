# shellcheck shell=bash
# Sourced by the scripts that work in a Debian root made with debootstrap
# (arm64_check.sh, python_versions_check.sh, debian13_check.sh): mounts the
# root's system folders for the run and unmounts them at exit; makes a root
# once and keeps it for later runs, and runs the whole test suite, the stub
# check and mypy on an installed wheel inside it, with one virtual
# environment per Python. Wheels of the test tools are downloaded on the host
# for the root's Python and processor, since pip inside the root does not
# reach the package index the way the host does.
#
# The caller sets repo (the checkout) and root (the root's folder), and for
# make_root also suite (the Debian suite), arch (Debian's name of the
# processor) and packages (what the root needs beyond a minimal system).
# shellcheck disable=SC2154 # those are the caller's

# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"
[ "$(id -u)" -eq 0 ] || die "run as root (debootstrap and chroot need it)"

# A heading that names the script.
named_step() { step "$script_name: $*"; }

mirror=${MIRROR:-$(host_mirror)}
mirror=${mirror:-http://deb.debian.org/debian}

# Prints the absolute path of the wheel to test: $2 if given, else the wheel
# for processor $1 in dist/; when there is none, stops and names $3 as the way
# to make one.
wheel_to_test() {
    local machine=$1 given=$2 how=$3 found wheel
    found=("$repo"/dist/cortexa_memory-*_"$machine".whl)
    wheel=${given:-${found[0]}}
    [ -f "$wheel" ] || die "no $machine wheel given nor in dist/ ($how)"
    realpath "$wheel"
}

# Prints the interpreter of the newest venv that scripts/setup.sh made: it
# fetches and installs the wheels for the root.
host_venv_python() {
    local version python
    version=$(tail -n 1 "$repo/.venv/pythons" 2>/dev/null | awk '{ print $1 }')
    python=$repo/.venv/$version/bin/python
    [ -x "$python" ] || die "no venv in .venv/ (run scripts/setup.sh)"
    echo "$python"
}

need_host_packages() {
    local missing=() tool
    for tool in "$@"; do
        command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    named_step "installing ${missing[*]} on the host"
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
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        "$@" </dev/null
}

# Stops before the root is made afresh while anything is mounted in it: the
# rm -rf would go through a left-over bind mount of /dev into the host's.
refuse_mounted_root() {
    ! awk '{ print $2 }' /proc/mounts | grep -q "^$root/" ||
        die "something is still mounted under $root; unmount it first"
}

# Makes the root unless a finished one is there; a root that a run left half
# made is made again.
make_root() {
    if [ -f "$root/.cortexa-root-ready" ]; then
        named_step "reusing the $suite $arch root in $root"
        return 0
    fi
    refuse_mounted_root
    named_step "debootstrap $suite ($arch) into $root from $mirror"
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase --arch="$arch" --include=ca-certificates \
        "$suite" "$root" "$mirror"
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
# $2 for processor $3 (x86_64, aarch64), with the NAME=VALUE settings of
# the caller's array suite_environment, if any.
run_suite() {
    local python=$1 wheel=$2 machine=$3 version venv house work glibc platforms=() status=0
    version=$(in_root "$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])') || return 1
    glibc=$(in_root "$python" -c \
        'import os; print(os.confstr("CS_GNU_LIBC_VERSION").split()[1])') || return 1
    venv=/root/venv-$version
    house=$root/root/wheelhouse-$version
    work=/root/cortexa
    # pip takes every manylinux tag that the root's glibc can load only when
    # each is named.
    platforms=(--platform "manylinux2014_$machine")
    for ((minor = 17; minor <= ${glibc#2.}; minor++)); do
        platforms+=(--platform "manylinux_2_${minor}_$machine")
    done
    named_step "Python $version: wheels of the test tools for $machine, glibc $glibc"
    rm -rf "$house"
    "$host_python" -m pip download -q --dest "$house" --only-binary=:all: \
        --python-version "$version" "${platforms[@]}" --implementation cp \
        "${wheel}[test]" mypy || return 1
    named_step "Python $version: the suite on $(basename "$wheel")"
    rm -rf "${root:?}$venv"
    # The venv gets no pip and the host's pip installs into it: pip run by
    # an emulated interpreter took longer than the suite itself. Bytecode is
    # left for the imports to write, so that only what the suite uses is
    # compiled.
    in_root "$python" -m venv --without-pip "$venv" || return 1
    "$host_python" -m pip install -q --no-index --find-links "$house" --no-compile \
        --target "$root$venv/lib/python$version/site-packages" --only-binary=:all: \
        --python-version "$version" "${platforms[@]}" --implementation cp \
        "${wheel}[test]" mypy || return 1
    local started=$SECONDS
    in_root /usr/bin/env ${suite_environment[@]+"${suite_environment[@]}"} /bin/sh -c \
        "cd $work && $venv/bin/python -m pytest -q -p no:cacheprovider tests" || status=1
    named_step "Python $version: suite took $((SECONDS - started)) s"
    in_root /bin/sh -c "cd $work && $venv/bin/python -m mypy.stubtest cortexa" || status=1
    in_root /bin/sh -c \
        "cd $work && $venv/bin/python -m mypy --strict --cache-dir /tmp/mypy examples/" || status=1
    return $status
}

# Copies the committed state of the checkout into the root, for the tests,
# examples and documents that the suite reads.
copy_checkout() {
    rm -rf "$root/root/cortexa"
    mkdir -p "$root/root/cortexa"
    git -C "$repo" archive HEAD | tar -x -C "$root/root/cortexa"
    named_step "tests of $(git -C "$repo" rev-parse --short HEAD) copied into the root"
}
