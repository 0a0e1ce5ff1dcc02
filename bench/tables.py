#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
"""The tables of bench/README.md from tembrel-bench's JSON output.

    ../bench/tembrel-bench --benchmark_filter='Gesture/|ProcessStartUp|ModeMemory|ModeRecordCount|TypingDu' \
        --benchmark_out=run.json --benchmark_out_format=json
    python3 ../../bench/tables.py run.json
"""
import json
import sys

MODES = ("wal", "rollback", "server")


def one(v, unit):
    if v >= 100:
        return f"{v:,.0f}{unit}"
    if v >= 10:
        return f"{v:.1f}{unit}"
    return f"{v:.2f}{unit}"


def fmt(values, unit=" ms"):
    """One figure, or the range of several runs' figures."""
    if not values:
        return "-"
    lo, hi = min(values), max(values)
    if hi <= lo * 1.05 + 0.005:
        return one(hi, unit)
    return f"{one(lo, '')}-{one(hi, unit)}"


def yes(c, key):
    values = c.get(key)
    if not values:
        return "-"
    met = sum(1 for v in values if v)
    if met == len(values):
        return "yes"
    return "no" if met == 0 else f"in {met} run{'s' if met > 1 else ''} of {len(values)}"


def ratio(c, key):
    values = c.get(key)
    if not values:
        return "-"
    lo, hi = min(values), max(values)
    return f"{hi:.2f}" if hi - lo < 0.005 else f"{lo:.2f}-{hi:.2f}"


def gestures(runs):
    print("| gesture | WAL file | rollback-journal file | x WAL (<= 1.5) | server | x WAL (<= 2) "
          "| SQLite's first screen + paint | WAL x that (<= 2 x + 5 ms) |")
    print("|---|---|---|---|---|---|---|---|")
    for name, c in runs:
        if not name.startswith("Gesture/"):
            continue
        g = name.split("/")[1]
        print(f"| {g} | {fmt(c.get('wal_ms'))} | {fmt(c.get('rollback_ms'))} | {ratio(c, 'rollback_vs_wal')} "
              f"{yes(c, 'rollback_met')} | {fmt(c.get('server_ms'))} | {ratio(c, 'server_vs_wal')} {yes(c, 'server_met')} "
              f"| {fmt(c['sqlite_ms'])} + {fmt(c['paint_ms'])} | {ratio(c, 'wal_vs_sqlite')} {yes(c, 'wal_met')} |")
    print()
    print("| gesture | longest busy stretch after (<= 16 ms): WAL / rollback / server "
          "| gesture's handler: WAL / rollback / server | CPU in the 2 s after, net: WAL / rollback / server |")
    print("|---|---|---|---|")
    for name, c in runs:
        if not name.startswith("Gesture/"):
            continue
        g = name.split("/")[1]
        busy = " / ".join(f"{fmt(c.get(m + '_busy_ms'), '')} {yes(c, m + '_met_busy')}" for m in MODES if m + "_ms" in c)
        handler = " / ".join(fmt(c.get(m + "_handler_ms"), "") for m in MODES if m + "_ms" in c)
        cpu = " / ".join(fmt(c.get(m + "_cpu2s_ms"), "") for m in MODES if m + "_ms" in c)
        print(f"| {g} | {busy} ms | {handler} ms | {cpu} ms |")
    print()


def others(runs):
    for name, c in runs:
        if name.startswith("ProcessStartUp/"):
            print("| start-up from the process's start | empty window + count(*) | WAL file | rollback-journal file "
                  "| x WAL (<= 1.5) | server | x WAL (<= 2) | busy after: WAL / rollback / server | CPU 2 s after |")
            print("|---|---|---|---|---|---|---|---|---|")
            busy = " / ".join(fmt(c.get(m + "_busy_ms"), "") for m in MODES if m + "_ms" in c)
            cpu = " / ".join(fmt(c.get(m + "_cpu2s_ms"), "") for m in MODES if m + "_ms" in c)
            print(f"| {name.split('/')[1]} rows | {fmt(c['empty_ms'])} | {fmt(c['wal_ms'])} | {fmt(c['rollback_ms'])} "
                  f"| {ratio(c, 'rollback_vs_wal')} {yes(c, 'rollback_met')} | {fmt(c.get('server_ms'))} "
                  f"| {ratio(c, 'server_vs_wal')} {yes(c, 'server_met')} | {busy} ms | {cpu} ms |")
            print()
        elif name.startswith("ModeMemory/"):
            print(f"| peak resident memory, whole process (compact snapshot: {fmt(c['compact_bytes_row'], ' B/row')}; "
                  f"empty window {fmt(c['empty_window_mb'], ' MB')}) | open | browsed to the end | filtered "
                  "| target (half of before) | met |")
            print("|---|---|---|---|---|---|")
            targets = {"wal": "92.5 MB", "rollback": "156 MB", "server": "312.5 MB"}
            for m in MODES:
                if m + "_open_mb" not in c:
                    continue
                cells = " | ".join(f"{fmt(c[m + '_' + s + '_mb'], ' MB')} ({ratio(c, m + '_' + s + '_vs_compact')})"
                                   for s in ("open", "browsed", "filtered"))
                print(f"| {m} | {cells} | {targets[m]} | {yes(c, m + '_met')} |")
            print()
        elif name.startswith("ModeRecordCount/"):
            print("| RecordCount of a fresh query | Tembrel | the engine's count(*) | ratio (<= 1.3) "
                  "| the program's other threads meanwhile | machine's busy cores |")
            print("|---|---|---|---|---|---|")
            for m in MODES:
                if m + "_ms" in c:
                    print(f"| {m} | {fmt(c[m + '_ms'])} | {fmt(c[m + '_count_ms'])} | {ratio(c, m + '_ratio')} "
                          f"{yes(c, m + '_met')} | {fmt(c.get(m + '_leftover_cpu_ms', 0))} "
                          f"| {fmt(c.get(m + '_machine_busy_cores', 0), '')} |")
            print()
        elif name.startswith("LockWait/TypingDu"):
            print("| \"Du\" typed under another program's BEGIN EXCLUSIVE | to the busy box | waits (<= 1) "
                  "| longest turn (<= 50 ms) | grid and memo kept | met |")
            print("|---|---|---|---|---|---|")
            print(f"| {name.split('/')[2]} rows, rollback journal | {fmt(c['to_box_ms'])} | {fmt(c['waits'], '')} "
                  f"| {fmt(c['worst_gap_ms'])} | {yes(c, 'grid_kept')} | {yes(c, 'met')} |")
            print()


def main():
    # Several runs' files: each figure becomes the range of its runs.
    runs = {}
    for path in sys.argv[1:]:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if "error_occurred" in b:
                print(f"{path}: {b['name']}: {b.get('error_message')}", file=sys.stderr)
                continue
            counters = runs.setdefault(b["name"].split("/iterations")[0], {})
            for key, value in b.items():
                if isinstance(value, (int, float)) and not isinstance(value, bool):
                    counters.setdefault(key, []).append(value)
    ordered = list(runs.items())
    gestures(ordered)
    others(ordered)


if __name__ == "__main__":
    main()
