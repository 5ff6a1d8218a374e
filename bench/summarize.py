#!/usr/bin/env python3
"""summarize.py RESULT.json [REFERENCE]: the medians of a benchmark run as a table.

RESULT.json is what a bench binary writes with --benchmark_out=RESULT.json
--benchmark_out_format=json --benchmark_repetitions=N. A benchmark named
COLUMN/ROW... (say Load/bmp8/small, Pillow/bmp8/small) goes into the table
at row ROW, column COLUMN; REFERENCE (by default the first column seen) is
the reference column, and every other column gets a ratio
"reference / column" beside its time: below 1 the reference is faster. Counters such as psnr_db are shown after the times.
"""
import json
import re
import sys


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        data = json.load(f)
    rows, columns, extras = {}, [], {}
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time", "time_unit", "aggregate_name",
            "aggregate_unit", "family_index", "per_family_instance_index", "items_per_second",
            "bytes_per_second", "error_occurred", "error_message"}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        name = re.sub(r"/(iterations:\d+|manual_time|repeats:\d+)", "", b["run_name"])
        column, _, row = name.partition("/")
        row = row or "-"
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        if column not in columns:
            columns.append(column)
        rows.setdefault(row, {})[column] = b["real_time"] * scale
        for key, value in b.items():
            if key not in skip and isinstance(value, (int, float)):
                extras.setdefault(row, {})[f"{column}.{key}"] = value
    print(f"medians of {data['context'].get('executable', '?')}, "
          f"load average {data['context'].get('load_avg', '?')}")
    for row, times in rows.items():
        wanted = sys.argv[2] if len(sys.argv) == 3 else columns[0]
        reference = wanted if wanted in times else next(iter(times))
        parts = [f"{row:24s}", f"{reference} {times[reference]:9.2f} ms"]
        for column in columns:
            if column == reference or column not in times:
                continue
            ratio = times[reference] / times[column] if times[column] > 0 else float("nan")
            parts.append(f"{column} {times[column]:9.2f} ms ({ratio:.2f})")
        for key, value in sorted(extras.get(row, {}).items()):
            parts.append(f"{key}={value:.2f}")
        print("  ".join(parts))


if __name__ == "__main__":
    main()
