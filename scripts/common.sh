# shellcheck shell=bash
# Sourced by the scripts: how they head their steps, report progress and stop
# on an error, and the Debian mirror they fetch from.

# Messages carry the script's name, for logs that interleave several scripts;
# a script may set its own before sourcing this file.
script_name=${script_name:-$(basename "$0" .sh)}

# A heading over the output of the step that follows.
step() { printf '\n=== %s\n' "$*"; }

# A progress note on stderr, which leaves stdout to what the script prints
# as its result.
say() { printf '%s: %s\n' "$script_name" "$*" >&2; }

die() {
    say "error: $*"
    exit 1
}

# The host's own Debian mirror is the one known to be reachable from here.
host_mirror() {
    grep -hs -E '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources |
        grep -oE 'https?://[^ ]*/debian/?' | grep -v security | head -n 1 || true
}
