"""bench/RESULTS.md and its plot: the figures of one run, with where they come from."""

import dataclasses
import json
import os
import subprocess
from collections import defaultdict

import numpy

from harness.measure import Measure

# The operations whose growth the plot shows.
PLOTTED = (
    "add_association, random existing pairs",
    "add_association, random new pairs",
    "spread_activation, repeated calls",
    "decay_and_prune",
    "detect_clusters",
    "to_json_str",
    "save_to_json",
    "load_from_json",
)
FLAT = 0.1  # slopes within this of 0 count as a constant cost per unit

# Sections written by other benchmarks (`make bench-scale`), kept when
# `make bench` writes the rest of the file.
KEPT_SECTIONS = ("Scale",)


def commit() -> str:
    try:
        return subprocess.run(
            [
                "git",
                "-C",
                os.path.dirname(os.path.abspath(__file__)),
                "describe",
                "--always",
                "--dirty",
            ],
            capture_output=True,
            text=True,
            check=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def sections(text: str) -> dict[str, str]:
    """The "## " sections of a report, by title, each with its heading."""
    found, title = {}, None
    for line in text.splitlines(keepends=True):
        if line.startswith("## "):
            title = line[3:].strip()
            found[title] = ""
        if title is not None:
            found[title] += line
    return found


def replace_section(path: str, title: str, lines: list[str]) -> None:
    """Writes section `title` of the report at `path`, in place of its old
    text or at the end, leaving the rest as it is."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        text = "# Benchmark results\n"
    new = "\n".join([f"## {title}", "", *lines, ""]) + "\n"
    old = sections(text).get(title)
    text = text.replace(old, new) if old else text.rstrip("\n") + "\n\n" + new
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def size_label(entries: int) -> str:
    for factor, suffix in ((1_000_000, "M"), (1_000, "K")):
        if entries >= factor:
            return f"{entries / factor:g} {suffix}"
    return str(entries)


def figure(value: float) -> str:
    return f"{value:,.0f}" if value >= 100 else f"{value:.3g}"


def ratio(value: float) -> str:
    return f"{value:.1f}×" if value >= 1 else f"{value:.2g}×"


def by_workload(measures: list[Measure]) -> dict[str, list[Measure]]:
    grouped = defaultdict(list)
    for m in measures:
        grouped[m.workload].append(m)
    return grouped


def slope(rows: list[Measure]) -> float | None:
    """Exponent s of cost per unit ~ entries ** s, fitted over the sizes run."""
    if len({m.entries for m in rows}) < 2:
        return None
    x = numpy.log([m.entries for m in rows])
    y = numpy.log([m.cortexa for m in rows])
    return float(numpy.polyfit(x, y, 1)[0])


def workload_table(rows: list[Measure]) -> list[str]:
    unit = rows[0].unit
    names = list(rows[0].baselines)
    header = ["graph (directed entries)", f"cortexa, ns/{unit}"]
    for name in names:
        header += [f"{name}, ns/{unit}", "ratio"]
    header.append("note")
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for m in sorted(rows, key=lambda m: m.entries):
        cells = [size_label(m.entries), figure(m.cortexa)]
        for name in names:
            cells += [figure(m.baselines[name]), ratio(m.baselines[name] / m.cortexa)]
        cells.append(m.note)
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def growth_table(grouped: dict[str, list[Measure]]) -> list[str]:
    lines = [
        "| operation | slope s | reading |",
        "|---|---|---|",
    ]
    for workload in PLOTTED:
        rows = grouped.get(workload)
        s = slope(rows) if rows else None
        if s is None:
            continue
        unit = rows[0].unit
        if abs(s) <= FLAT:
            reading = f"constant per {unit}: linear in the work touched"
        elif s > 0:
            reading = f"cost per {unit} grows as entries^{s:.2f}"
        else:
            reading = f"cost per {unit} falls as the graph grows (fixed costs spread out)"
        lines.append(f"| {workload} | {s:+.2f} | {reading} |")
    return lines


def memory_table(memory: dict[str, dict[str, float]], entries: int) -> list[str]:
    modes = list(next(iter(memory.values())))
    ours = [m for m in modes if m.startswith("cortexa")]
    theirs = [m for m in modes if not m.startswith("cortexa")]
    header = (
        ["graph"]
        + [f"{m}, B/entry" for m in modes]
        + [
            f"ratio, {a.split(', ')[1]} / {b.split(', ')[1]}"
            for a, b in zip(theirs, ours, strict=True)
        ]
    )
    lines = [
        f"{size_label(entries)} directed entries per graph, each store built in a fresh process;"
        " bytes of resident-set growth per directed entry, beyond the UTF-8 bytes of the names.",
        "",
        "| " + " | ".join(header) + " |",
        "|" + "---|" * len(header),
    ]
    for graph, figures in memory.items():
        cells = [graph] + [f"{figures[m]:.1f}" for m in modes]
        cells += [ratio(figures[b] / figures[a]) for a, b in zip(ours, theirs, strict=True)]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def plot(grouped: dict[str, list[Measure]], path: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib import pyplot

    figure_, axes = pyplot.subplots(figsize=(9, 6), dpi=110)
    for workload in PLOTTED:
        rows = sorted(grouped.get(workload, []), key=lambda m: m.entries)
        if not rows:
            continue
        s = slope(rows)
        label = workload if s is None else f"{workload} (slope {s:+.2f})"
        axes.plot([m.entries for m in rows], [m.cortexa for m in rows], marker="o", label=label)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("graph size, directed entries")
    axes.set_ylabel("ns per directed entry touched (add_association: per call)")
    axes.set_title("cortexa: time per entry against graph size (flat = linear cost)")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize=8)
    figure_.tight_layout()
    figure_.savefig(path)
    pyplot.close(figure_)


def write(path, plot_path, measures, memory, memory_entries, context: list[str]) -> None:
    grouped = by_workload(measures)
    lines = ["# Benchmark results", "", *context, ""]
    lines += [
        "Costs are nanoseconds per call (add_association) or per directed entry touched,"
        " the fastest of several runs, in processor time of the benchmark process (wall"
        " time would count other processes' time slices on a shared machine; waiting for"
        " the disk, as in a save's fsync, is left out on both sides). A ratio is the"
        " baseline's cost divided by cortexa's: above 1, cortexa is faster. The"
        " baselines ran in the same process on the same data, so the ratios hold even"
        " though the absolute figures drift with the machine's load.",
        "",
    ]
    for workload, rows in grouped.items():
        lines += [f"## {workload}", "", *workload_table(rows), ""]
    if memory:
        lines += ["## Memory", "", *memory_table(memory, memory_entries), ""]
    if any(workload in grouped for workload in PLOTTED):
        plot(grouped, plot_path)
        rel = os.path.relpath(plot_path, os.path.dirname(os.path.abspath(path)))
        lines += ["## How each cost grows", "", f"![time per entry against graph size]({rel})", ""]
    if any(slope(rows) is not None for rows in grouped.values()):
        lines += [
            "The slope s is the exponent of cost per unit ~ entries^s, fitted over the"
            f" sizes run (log-log). |s| <= {FLAT} means a constant cost per entry touched,"
            " i.e. total time linear in the work touched; a positive s shows a cost per entry"
            " that rises as the graph outgrows the caches.",
            "",
            *growth_table(grouped),
            "",
        ]
    try:
        with open(path, encoding="utf-8") as f:
            kept = sections(f.read())
    except FileNotFoundError:
        kept = {}
    text = "\n".join(lines)
    for title in KEPT_SECTIONS:
        if title in kept:
            text = text.rstrip("\n") + "\n\n" + kept[title]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_json(path: str, measures: list[Measure], memory: dict[str, dict[str, float]]) -> None:
    """The figures of a run unrounded, for comparing runs (bench/compare_builds.py)."""
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"measures": [dataclasses.asdict(m) for m in measures], "memory": memory}, f)
