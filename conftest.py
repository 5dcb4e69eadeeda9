"""Session-wide pytest hooks for every test directory."""

import os

import pytest

UNDER_SANITIZER = os.environ.get("CORTEXA_UNDER_SANITIZER") == "1"


def pytest_report_header(config):
    # Name the module under test, so a run against a stray build shows.
    try:
        import cortexa
    except ImportError as exc:  # the tests themselves report it properly
        return f"cortexa: not importable: {exc}"
    return f"cortexa: {cortexa.__file__}" + (" (under ASan + UBSan)" if UNDER_SANITIZER else "")


def pytest_collection_modifyitems(config, items):
    # AddressSanitizer pads and quarantines allocations, so memory-growth
    # measurements mean nothing under it, and it slows tests that start many
    # processes past their time bounds.
    if not UNDER_SANITIZER:
        return
    skip = pytest.mark.skip(reason="meaningless or too slow under AddressSanitizer")
    for item in items:
        if item.get_closest_marker("no_sanitizer"):
            item.add_marker(skip)
