"""One measured figure of the harness and the clock that takes it."""

import gc
import time
from dataclasses import dataclass, field


@dataclass
class Measure:
    """cortexa's cost of one workload at one graph size, and its baselines'.

    Costs are nanoseconds per `unit` (a call, or a directed entry of the
    graph); a ratio is a baseline's cost divided by cortexa's, so above 1
    means cortexa is faster (or, for memory, smaller).
    """

    workload: str
    entries: int
    unit: str
    cortexa: float
    baselines: dict[str, float] = field(default_factory=dict)
    note: str = ""


def best_seconds(action, repeat: int) -> float:
    """The fastest of `repeat` runs, in processor time of this process: on a
    shared machine, wall time also counts the time slices of other processes,
    and more so the longer a run lasts, which would bend every slope."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.process_time()
        action()
        best = min(best, time.process_time() - start)
    return best


def best_of_each(actions: dict, repeats: dict | int) -> dict[str, float]:
    """The fastest run of each action, the actions taking turns, so that a
    change in the machine's load weighs on cortexa and its baselines alike.
    `repeats` gives the runs per action (one number for all, or per name)."""
    if isinstance(repeats, int):
        repeats = dict.fromkeys(actions, repeats)
    best = dict.fromkeys(actions, float("inf"))
    for round_ in range(max(repeats.values())):
        for name, action in actions.items():
            if round_ < repeats[name]:
                best[name] = min(best[name], best_seconds(action, 1))
    return best
