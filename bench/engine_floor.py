#!/usr/bin/python3
"""The program's first paint and hidden memory against WebKitGTK's floor.

Run under a window manager, a D-Bus session and Xvfb, for example:

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/engine_floor.py --marlovent build/marlovent \\
      --frames build/tests/marlovent-screen-frames --items 100000 --rounds 3

The floor is bench/bare_webkit_window.c: a bare GTK window with a web view
on a one-line page, built here with cc. Each round measures, in turn, our
start to the first list painted (with the steps of bench/first_list_paint.py),
the bare window's start to its page painted, our memory per process with the
window hidden after a show (bench/process_memory.py), and the bare window's
hidden. Then the medians, ours less the floor, and the load average first
and last. --before names another build (the one before a change), measured
in the same rounds as "before". At a high load the wall-clock rows mostly measure the wait for a
processor, so compare the rows of one run only.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_list_paint  # noqa: E402
import process_memory  # noqa: E402
from compare_figures import bare_first_paint, bare_memory, build_bare  # noqa: E402
from process_figures import load, make_history  # noqa: E402


def median_row(values):
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--before", help="another build of the program, measured in the same rounds")
    parser.add_argument("--frames", required=True, help="marlovent-screen-frames of the build")
    parser.add_argument("--items", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--paint-seconds", type=float, default=12)
    parser.add_argument("--list-dark-pixels", type=int, default=3000)
    parser.add_argument("--memory-settle", type=float, default=10, help="seconds hidden before weighing")
    parser.add_argument("--only", default="paint,memory")
    options = parser.parse_args()
    only = set(options.only.split(","))

    folder = tempfile.mkdtemp(prefix="marlovent-floor-")
    rows = {}

    def note(row, value):
        if value is not None:
            rows.setdefault(row, []).append(value)

    try:
        options.bare = build_bare(folder)
        print(f"load {' '.join(load())} items {options.items}", flush=True)
        template = make_history(options.marlovent, options.items, folder)
        builds = [("ours", options.marlovent)] + ([("before", options.before)] if options.before else [])
        for round_index in range(options.rounds):
            print(f"round {round_index} load {' '.join(load())}", flush=True)
            # The build that starts first in a round often paints hundreds of
            # ms sooner than the one started right after it: each goes first
            # in every other round.
            in_turn = builds if round_index % 2 == 0 else builds[::-1]
            if "paint" in only:
                for who, marlovent in in_turn:
                    paint = SimpleNamespace(marlovent=marlovent, frames=options.frames, seconds=options.paint_seconds,
                                            list_dark_pixels=options.list_dark_pixels)
                    figures = first_list_paint.round_figures(paint, template, folder)
                    for name, value in figures.items():
                        note(f"{who} {name} ms", value)
                    steps = ", ".join(f"{name} {value:.0f}" for name, value in figures.items() if value is not None)
                    print(f"  {who} (ms from start): {steps}", flush=True)
                bare = bare_first_paint(options, folder)
                note("bare painted ms", bare)
                print(f"  bare painted: {'never' if bare is None else f'{bare:.0f} ms'}", flush=True)
            if "memory" in only:
                for who, marlovent in in_turn:
                    memory = SimpleNamespace(marlovent=marlovent, never_shown=False, shown=2,
                                             settle=options.memory_settle)
                    parts = process_memory.measure(memory, template, folder, {})
                    for name, (rss, pss) in parts.items():
                        note(f"{who} PSS {name} MB", pss)
                        note(f"{who} RSS {name} MB", rss)
                    note(f"{who} PSS MB", sum(pss for _, pss in parts.values()))
                    note(f"{who} RSS MB", sum(rss for rss, _ in parts.values()))
                    text = "  ".join(f"{name} {rss:.0f}/{pss:.0f}" for name, (rss, pss) in sorted(parts.items()))
                    print(f"  {who} hidden RSS/PSS MB: {text}", flush=True)
                rss, pss = bare_memory(options, folder)
                note("bare PSS MB", pss)
                note("bare RSS MB", rss)
                print(f"  bare hidden: RSS {rss:.0f} MB, PSS {pss:.0f} MB", flush=True)
        print(f"medians (load {' '.join(load())}):", flush=True)
        for row, values in rows.items():
            print(f"  {row}: {median_row(values):.0f} ({len(values)} rounds)", flush=True)
        for who, _ in builds:
            for row in ("painted ms", "PSS MB", "RSS MB"):
                ours, bare = rows.get(f"{who} {row}"), rows.get(f"bare {row}")
                if ours and bare:
                    print(f"  {who} {row} less the floor: {median_row(ours) - median_row(bare):.0f}", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
