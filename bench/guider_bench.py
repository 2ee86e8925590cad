#!/usr/bin/env python3
"""What the chain adds between a guider and its mount: an INDI client (the guider) sends a
timed guide pulse either to the telescope simulator itself or to indi_wxorvalis, which
passes it as a frame to wxorvalisd --indi, which commands the simulator. Each figure is
from the guider's command written to the simulator's property seen Busy by the same
client, on one clock; the chain's figure less the direct one is what the chain adds. A
pulse alone on its axis waits out the driver's pairing window; a pulse on each axis in
one write goes at once.

usage: guider_bench.py WXORVALISD INDI_WXORVALIS OUT.json
"""
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from bridge_bench import IndiServer, summary, wait_for

PULSES = 100
LENGTH_MS = 20
MOUNT = "Telescope Simulator"
DRIVER = "wxOrvalis Guide Port"
TAG = re.compile(rb'<(set|def)(Number|Switch)Vector\s([^>]*)>')
ATTRIBUTE = re.compile(rb'(\w+)="([^"]*)"')


class Guider:
    """One INDI client connection: writes commands, and keeps the last state of every
    property of `device` (none: it is sent nothing) with the time it was seen."""

    def __init__(self, port, device):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.buffer = b""
        self.states = {}
        self.seen = []  # (time, device, property, state), in order
        if device:
            self.sock.sendall(f'<getProperties version="1.7" device="{device}"/>\n'.encode())

    def pump(self):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("guider: the INDI server closed the connection")
                now = time.monotonic()
                self.buffer += chunk
                end = 0
                for match in TAG.finditer(self.buffer):
                    end = match.end()
                    attributes = {k.decode(): v.decode() for k, v in ATTRIBUTE.findall(match.group(3))}
                    key = (attributes.get("device"), attributes.get("name"))
                    if "state" in attributes:
                        self.states[key] = attributes["state"]
                        self.seen.append((now, key[0], key[1], attributes["state"]))
                # What follows the last whole tag may be the start of the next one.
                self.buffer = self.buffer[end:][-4096:]
        except BlockingIOError:
            pass

    def wait_seen(self, what, found, limit=10.0):
        """Reads as things arrive, so that each is timed when it came, until `found` (given
        what was seen so far) gives a result."""
        end = time.monotonic() + limit
        while True:
            self.pump()
            result = found(self.seen)
            if result is not None:
                return result
            remaining = end - time.monotonic()
            if remaining <= 0:
                raise RuntimeError("guider: timed out waiting for " + what)
            select.select([self.sock], [], [], remaining)

    def state(self, device, name):
        self.pump()
        return self.states.get((device, name))

    def send(self, text):
        self.sock.sendall(text.encode())
        return time.monotonic()


def numbers(device, name, values):
    elements = "".join(f'<oneNumber name="{k}">{v}</oneNumber>' for k, v in values)
    return f'<newNumberVector device="{device}" name="{name}">{elements}</newNumberVector>\n'


def measure(guider, mount, device, commands, label, record):
    """Times from writing `commands` to the mount's first guide property seen Busy, and
    through the chain to the frame's arrival at wxorvalisd (its record's CLOCK_MONOTONIC,
    which is Python's monotonic clock)."""
    delays = []
    arrivals = []
    guide = {(MOUNT, name) for name, _ in commands}
    if device == DRIVER:
        # In series wxorvalisd sends DE once the mount reports RA done.
        guide = {(MOUNT, "TELESCOPE_TIMED_GUIDE_NS"), (MOUNT, "TELESCOPE_TIMED_GUIDE_WE")}
    for k in range(PULSES):
        mount.pump()
        mark = len(mount.seen)
        sent = guider.send("".join(numbers(device, name, values) for name, values in commands))
        busy = mount.wait_seen(f"{label} pulse {k + 1} on the mount", lambda seen: next(
            (t for t, d, n, s in seen[mark:] if (d, n) in guide and s == "Busy"), None))
        delays.append((busy - sent) * 1000.0)
        if device == DRIVER:
            # Over once wxorvalisd has recorded it: the mount has reported both axes done.
            line = wait_for(f"{label} pulse {k + 1} recorded",
                            lambda: (open(record).read().splitlines()[k:] or [None])[0])
            arrivals.append(json.loads(line)["recv_mono_us"] / 1000.0 - sent * 1000.0)
        else:
            for name, _ in commands:
                mount.wait_seen(f"{label} pulse {k + 1} over", lambda seen: next(
                    (True for t, d, n, s in seen[mark:] if (d, n) == (MOUNT, name) and s != "Busy" and
                     any(d2 == d and n2 == n and s2 == "Busy" for _, d2, n2, s2 in seen[mark:])), None))
        time.sleep(0.05)
    return delays, arrivals


def main():
    daemon, driver, out = sys.argv[1:4]
    scratch = tempfile.mkdtemp(prefix="guider-bench-")
    indi = IndiServer(scratch, ("indi_simulator_telescope", driver))
    server = None
    try:
        record = os.path.join(scratch, "chain.jsonl")
        server = subprocess.Popen([daemon, "--port", "0", "--record", record, "--indi", f"127.0.0.1:{indi.port}",
                                   "--mount", MOUNT], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = server.stdout.readline()
        if "Server listening: port " not in first:
            raise RuntimeError("guider: wxorvalisd did not start: " + first + server.stderr.read())
        port = int(first.rsplit("port ", 1)[1].rstrip(".\n"))
        # The mount watched on a connection of its own, which the server sends nothing else:
        # behind another message just written, the server's next small one would wait for
        # this end's delayed acknowledgement, some 40 ms, and time the watcher, not the chain.
        guider = Guider(indi.port, None)
        mount = Guider(indi.port, MOUNT)
        driver_watch = Guider(indi.port, DRIVER)
        wait_for("the driver", lambda: driver_watch.state(DRIVER, "CONNECTION") is not None)
        wait_for("the mount", lambda: mount.state(MOUNT, "TELESCOPE_TIMED_GUIDE_NS") is not None)
        guider.send(f'<newTextVector device="{DRIVER}" name="DEVICE_ADDRESS"><oneText name="PORT">{port}</oneText></newTextVector>\n')
        guider.send(f'<newSwitchVector device="{DRIVER}" name="CONNECTION"><oneSwitch name="CONNECT">On</oneSwitch></newSwitchVector>\n')
        wait_for("the driver to connect", lambda: driver_watch.state(DRIVER, "TELESCOPE_TIMED_GUIDE_NS") is not None)
        north = [("TELESCOPE_TIMED_GUIDE_NS", [("TIMED_GUIDE_N", LENGTH_MS), ("TIMED_GUIDE_S", 0)])]
        both = north + [("TELESCOPE_TIMED_GUIDE_WE", [("TIMED_GUIDE_W", LENGTH_MS), ("TIMED_GUIDE_E", 0)])]
        figures = {}
        for name, device, commands in (("direct", MOUNT, north), ("chain_alone", DRIVER, north),
                                       ("direct_both", MOUNT, both), ("chain_both", DRIVER, both)):
            print(f"guider: {name}", file=sys.stderr)
            if device == DRIVER:
                open(record, "w").close()
            delays, arrivals = measure(guider, mount, device, commands, name, record)
            driver_watch.pump()
            figures[name] = summary(delays)
            if arrivals:
                figures[name + "_frame"] = summary(arrivals)
    finally:
        if server:
            server.send_signal(signal.SIGTERM)
            server.wait()
        indi.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    with open(out, "w") as f:
        json.dump({"guider": figures}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
