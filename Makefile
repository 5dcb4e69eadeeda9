# Entry points for developers and CI; the work is done by scripts/.
.PHONY: setup demo test bench bench-builds bench-smoke bench-scale fuzz lint format-check clean

# Install system packages and make a venv per Python >= 3.12 in .venv/.
setup:
	bash scripts/setup.sh

# Build, install into the newest Python's venv, run examples/typical_day.py.
demo:
	bash scripts/demo.sh

# Build the abi3 wheel once, test it on Python 3.12 and 3.13, then test a
# sanitizer build.
test:
	bash scripts/test.sh

# The x86-64 and arm64 manylinux_2_17 wheels into dist/, unchecked (make
# test builds and checks them).
wheels:
	bash scripts/setup.sh
	bash scripts/build_wheels.sh .venv/$$(head -n 1 .venv/pythons | cut -d' ' -f1)/bin/python

# The whole suite on the arm64 wheel in an emulated Debian 13 arm64 root, and
# on the x86-64 wheel with Python 3.14 and 3.15 of Debian unstable (as root;
# slow, so not part of make test).
arm64-check:
	bash scripts/arm64_check.sh

python-versions-check:
	bash scripts/python_versions_check.sh

# The thread tests under ThreadSanitizer, on the free-threaded interpreter
# built with it (scripts/free_threaded_python.sh --tsan; slow, not in make test).
thread-sanitizer-check:
	bash scripts/thread_sanitizer_check.sh

# Every workload against its baselines at several graph sizes; writes
# bench/RESULTS.md and its plot. SIZES=10k,100k,1m,10m picks the sizes;
# DECAY_SIZES (default 10m; empty: none) adds larger ones for decay alone;
# ONLY=decay_and_prune,... runs some workloads (report in a temp dir);
# BENCH="bench/x.py ..." runs the scripts that measure a process whole instead.
DECAY_SIZES ?= 10m
bench:
	SIZES="$(SIZES)" DECAY_SIZES="$(DECAY_SIZES)" ONLY="$(ONLY)" bash scripts/bench.sh $(BENCH)

# Two built wheels on the workloads of make bench, old / new per row and size:
# make bench-builds OLD=a.whl NEW=b.whl (SIZES default 10k,100k; ROUNDS 2).
bench-builds:
	SIZES="$(SIZES)" ROUNDS="$(ROUNDS)" bash scripts/bench_builds.sh $(OLD) $(NEW)

# The scale record, not part of CI: 1 M, 10 M and 100 M entries (about 6 GiB
# of memory and 50 GB of disk under SCALE_DATA, default /work/scale-data);
# writes the Scale section of bench/RESULTS.md. SCALE_SIZES=1m,10m picks sizes.
bench-scale:
	SCALE_SIZES="$(SCALE_SIZES)" SCALE_DATA="$(SCALE_DATA)" bash scripts/bench_scale.sh

# The smallest size only, its report in a temp dir: a check that the
# benchmarks run, not a measurement.
bench-smoke:
	bash scripts/bench.sh --smoke

# Fuzz the document reader and writer for FUZZ_SECONDS (default 60).
fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

# ruff on Python, clang-format on C++ (not part of `make test`).
lint:
	bash scripts/lint.sh

format-check: lint

clean:
	rm -rf build dist .pytest_cache .hypothesis
