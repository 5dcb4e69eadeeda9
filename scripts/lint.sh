#!/usr/bin/env bash
# Style checks: ruff on the Python files, clang-format on the C++ files.
# Runs every check and fails at the end if any of them failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export PIP_DISABLE_PIP_VERSION_CHECK=1

bash scripts/setup.sh
newest=$(tail -n 1 .venv/pythons | awk '{ print $1 }')
py=.venv/$newest/bin/python
"$py" -m pip install -q ruff

status=0
printf '\n=== ruff check\n'
"$py" -m ruff check . || status=1
printf '\n=== ruff format --check\n'
"$py" -m ruff format --check . || status=1

printf '\n=== clang-format\n'
if command -v clang-format >/dev/null; then
    mapfile -t sources < <(find src tests -type f \
        \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
    if [ ${#sources[@]} -gt 0 ]; then
        clang-format --dry-run --Werror "${sources[@]}" || status=1
    fi
    echo "${#sources[@]} C++ files checked"
else
    echo "clang-format not installed (apt-get install clang-format): C++ not checked"
fi
exit $status
