"""The parts of bench/run.py: graph generator, baselines, workloads, report."""
