#!/usr/bin/env python3
"""BENCH lines from a program's JSON report (--benchmark_out), for bench/run.

usage: rows_from_report.py PROGRAM REPORT.json ROWS-FILE DECLARED

Prints the rows ROWS-FILE declares for PROGRAM (bench/rows.txt: for programs whose sources do not
declare their rows, or rows that pair runs a program reports as counters); when there are none and
the program printed no BENCH lines of its own (DECLARED is 0), one row per run, without reference.
"""
import json
import re
import sys

MODIFIER = re.compile(r"^(min_time:|min_warmup_time:|iterations:|repeats:|threads:|real_time$|manual_time$)")
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def plain(name):
    return "/".join(p for p in name.split("/") if not MODIFIER.match(p))


def number(value):
    return "-" if value is None else "%.6g" % value


def main():
    program, report, rows_file, declared = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    try:
        with open(report) as f:
            benchmarks = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        benchmarks = []
    runs, named = {}, set()
    for run in benchmarks:
        if run.get("run_type", "iteration") != "iteration":
            continue
        named.add(plain(run["name"]))
        if not run.get("error_occurred"):
            runs[plain(run["name"])] = run

    def parts(spec):
        """BENCHMARK[:COUNTER][*SCALE] -> (benchmark, counter, scale)."""
        spec, _, scale = spec.partition("*")
        name, _, counter = spec.rpartition(":") if ":" in spec else (spec, "", "")
        return name, counter, float(scale) if scale else 1.0

    def figure(spec):
        """A counter of the run, or the real time of one iteration in ms."""
        name, counter, scale = parts(spec)
        run = runs.get(name)
        if run is None:
            return None
        if counter:
            value = run.get(counter)
        else:
            value = run.get("real_time", 0) * TO_MS.get(run.get("time_unit", "ns"), 1e-6)
        return None if value is None else value * scale

    printed = 0
    try:
        with open(rows_file) as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    for line in lines:
        fields = line.split()
        if not fields or fields[0].startswith("#") or fields[0] != program or len(fields) != 6:
            continue
        _, row, ours, unit, reference, theirs = fields
        if parts(ours)[0] not in named:
            continue  # not run at all here
        ref_value = number(figure(theirs)) if reference != "-" else "-"
        print("BENCH %s %s %s %s %s" % (row, number(figure(ours)), unit, reference, ref_value))
        printed += 1
    if printed or declared:
        return
    for name, run in runs.items():
        if "bytes_per_second" in run:
            value, unit = run["bytes_per_second"] * 1e-6, "MB/s"
        elif "items_per_second" in run:
            value, unit = run["items_per_second"], "items/s"
        else:
            value, unit = run["real_time"] * TO_MS.get(run.get("time_unit", "ns"), 1e-6), "ms"
        print("BENCH %s:%s %s %s - -" % (program, name.replace(" ", "_"), number(value), unit))
    if runs:
        print("NOTE %s declares no rows; its runs are shown without references" % program)


main()
