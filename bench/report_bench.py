#!/usr/bin/env python3
"""wxorvalis-report on records of 10,000 and 1,000,000 lines (made by make_record.py, in
the server's format): its time on one core and its peak memory, the page's size, and in
the same run the floor, the same file read and every line parsed by simdjson alone, and
by nlohmann-json alone (why the report reads with simdjson).

usage: report_bench.py BUILD_DIR OUT.json
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (10_000, 1_000_000)
RUNS = 3  # the best of three: the page cache warm, the machine's other work aside


def pinned(command):
    """On one core, the last, when taskset is there."""
    if shutil.which("taskset"):
        return ["taskset", "-c", str(os.cpu_count() - 1)] + command
    return command


def timed(command):
    """Seconds and peak resident memory (MB) of one run."""
    start = time.monotonic()
    process = subprocess.Popen(pinned(command), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"{command[0]} failed: {status}")
    return time.monotonic() - start, usage.ru_maxrss / 1024, out


def main():
    build, out_path = sys.argv[1], sys.argv[2]
    report = os.path.join(build, "wxorvalis-report")
    floor = os.path.join(build, "bench", "report_floor")
    figures = {}
    with tempfile.TemporaryDirectory(prefix="report-bench-") as scratch:
        for lines in SIZES:
            record = os.path.join(scratch, f"record-{lines}.jsonl")
            page = os.path.join(scratch, f"record-{lines}.html")
            subprocess.run([sys.executable, os.path.join(HERE, "make_record.py"), str(lines), record], check=True)
            runs = [timed([report, record, "-o", page]) for _ in range(RUNS)]
            simd = [timed([floor, record, "simdjson"])[0] for _ in range(RUNS)]
            plain = timed([floor, record, "nlohmann"])[0]
            figures[str(lines)] = {
                "record_mb": os.path.getsize(record) / 1e6,
                "seconds": min(r[0] for r in runs),
                "peak_mb": max(r[1] for r in runs),
                "html_mb": os.path.getsize(page) / 1e6,
                "floor_simdjson_seconds": min(simd),
                "floor_nlohmann_seconds": plain,
            }
            os.remove(record)
            print(f"report: {lines} lines: {figures[str(lines)]}", file=sys.stderr)
    with open(out_path, "w") as f:
        json.dump({"report": figures}, f, indent=2)


if __name__ == "__main__":
    main()
