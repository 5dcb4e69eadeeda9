#!/usr/bin/env bash
# Fuzzes the document reader and writer (fuzz/document_round_trip.cpp) for
# SECONDS (default 60): builds the target with clang, libFuzzer, ASan and
# UBSan, then runs it from the seeds in fuzz/corpus, keeping the inputs it
# finds in build/fuzz/corpus. Further arguments go to libFuzzer (for
# example -jobs=2, or -runs=N). An input that crashes or fails a check is
# saved in build/fuzz/findings/ and makes the script fail.
#
#     scripts/fuzz.sh [SECONDS] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
[ $# -eq 0 ] || shift

command -v clang++ >/dev/null || {
    echo "fuzz: clang++ is missing; 'make setup' installs it" >&2
    exit 1
}
make -s -C fuzz
mkdir -p build/fuzz/corpus build/fuzz/findings
exec build/fuzz/document_round_trip -max_total_time="$seconds" -max_len=4096 -timeout=20 \
    -rss_limit_mb=2048 -dict=fuzz/document.dict -artifact_prefix=build/fuzz/findings/ \
    -print_final_stats=1 "$@" build/fuzz/corpus fuzz/corpus
