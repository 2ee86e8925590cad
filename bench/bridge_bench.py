#!/usr/bin/env python3
"""How long a frame waits between its reception and its first command: the built
wxorvalisd's own record, once with its switched outputs (the plain recorder) and once
bridging to Debian's telescope simulator (--indi), in serial and parallel mode. Both
times come from the server's record (CLOCK_MONOTONIC), so this script's own speed
does not count; the simulator's pulse timing, which runs on its poll timer, is not
judged.

usage: bridge_bench.py WXORVALISD OUT.json
"""
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

FRAMES = 200
LENGTH_MS = 20
DEVICE = "Telescope Simulator"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, done, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        result = done()
        if result:
            return result
        time.sleep(0.005)
    raise RuntimeError("bridge: timed out waiting for " + what)


def summary(values):
    values = sorted(values)
    n = len(values)
    return {"n": n, "median": statistics.median(values), "p99": values[min(n - 1, int(0.99 * n))],
            "max": values[-1], "min": values[0], "mean": statistics.fmean(values)}


class IndiServer:
    """indiserver with the telescope simulator (or the drivers given), its home and local
    socket its own."""

    def __init__(self, scratch, drivers=("indi_simulator_telescope",)):
        self.port = free_port()
        home = os.path.join(scratch, "indi")
        os.mkdir(home)
        self.process = subprocess.Popen(
            ["indiserver", "-p", str(self.port), "-u", os.path.join(home, "indiserver"), *drivers],
            env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)

        def accepts():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_for("indiserver", accepts)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()


def run(program, record, extra):
    """Sends FRAMES frames to one wxorvalisd and gives the receive-to-first-command times."""
    server = subprocess.Popen([program, "--port", "0", "--record", record] + extra,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = server.stdout.readline()
        if "Server listening: port " not in first:
            raise RuntimeError("bridge: wxorvalisd did not start: " + first + server.stderr.read())
        port = int(first.rsplit("port ", 1)[1].rstrip(".\n"))
        client = socket.create_connection(("127.0.0.1", port))
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        start = time.monotonic()
        waits = []
        for k in range(FRAMES):
            sign = -1 if k % 2 else 1
            stamp = 1 + int((time.monotonic() - start) * 1000)
            ra, de = sign * LENGTH_MS, -sign * LENGTH_MS
            client.sendall(f"M{stamp:08d}R{ra:05d}D{de:05d}".encode())

            def line():
                with open(record) as f:
                    lines = f.read().splitlines()
                return lines[k] if len(lines) > k else None
            entry = json.loads(wait_for("record line %d" % (k + 1), line))
            if entry["verdict"] != "ran" or not entry.get("carried_out", True) or not entry["outputs"]:
                raise RuntimeError("bridge: frame not carried out: " + json.dumps(entry))
            waits.append((entry["outputs"][0]["on_mono_us"] - entry["recv_mono_us"]) / 1000.0)
            time.sleep(0.01)
        client.close()
        return waits
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()


def main():
    program, out = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="bridge-bench-")
    figures = {}
    indi = IndiServer(scratch)
    try:
        for mode, extra in (("serial", []), ("parallel", ["--parallel"])):
            print(f"bridge: {mode}, plain recorder", file=sys.stderr)
            recorder = run(program, os.path.join(scratch, mode + "-plain.jsonl"), extra)
            print(f"bridge: {mode}, through INDI", file=sys.stderr)
            bridge = run(program, os.path.join(scratch, mode + "-indi.jsonl"),
                         extra + ["--indi", f"localhost:{indi.port}", "--mount", DEVICE])
            figures[mode] = {"recorder": summary(recorder), "bridge": summary(bridge)}
    finally:
        indi.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    with open(out, "w") as f:
        json.dump({"bridge": figures}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
