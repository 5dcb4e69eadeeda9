# shellcheck shell=bash
# Sourced by demo.sh and bench.sh: prepares the machine, builds cortexa and
# installs it, with any packages given as arguments, into the venv of the
# newest Python found. Leaves that venv's interpreter in $py.
export PIP_DISABLE_PIP_VERSION_CHECK=1
bash scripts/setup.sh
newest=$(tail -n 1 .venv/pythons | awk '{ print $1 }')
py=.venv/$newest/bin/python
printf '\n=== build cortexa and install it into %s (compiling takes a minute or two)\n' \
    ".venv/$newest"
"$py" -m pip install -q . "$@"
