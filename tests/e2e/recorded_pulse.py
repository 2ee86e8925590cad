"""Reads a pulse out of weston's recording of it: which arrows each recorded frame shows on,
and when. Prints when each arrow was first shown on, from the first frame that shows any;
with --together A,B fails unless that first frame shows exactly A and B.

Only first appearances are read: in a recording of weston's x11 backend a frame after a
change sometimes shows the old pixels again where screenshots of the same moments do not,
so how long an arrow stays on is not read from it.

usage: recorded_pulse.py CAPTURE.wcap FRAMES_DIR [--together right,up]
FRAMES_DIR holds the recording's frames as wcap-decode --all writes them. Exits with 3 when
no recorded frame shows an arrow on: the recording holds no pulse to judge.
"""
import argparse
import os
import struct
import sys

import arrows

NO_PULSE = 3


def frame_times(path):
    """The compositor's time (ms) of each recorded frame, in order."""
    with open(path, "rb") as f:
        data = f.read()
    at, times = 16, []  # past the header: magic, format, width, height
    while at < len(data):
        msecs, nrects = struct.unpack_from("<2I", data, at)
        at += 8
        times.append(msecs)
        rects = [struct.unpack_from("<4i", data, at + 16 * k) for k in range(nrects)]
        at += 16 * nrects
        for x1, y1, x2, y2 in rects:
            count, i = (x2 - x1) * (y2 - y1), 0
            # Run-length coded: each word's top byte says how many pixels it stands for.
            while i < count:
                length = data[at + 3]
                i += length + 1 if length < 0xE0 else 1 << (length - 0xE0 + 7)
                at += 4
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("capture")
    parser.add_argument("frames")
    parser.add_argument("--together")
    args = parser.parse_args()
    times = frame_times(args.capture)
    shown = []
    for n, ms in enumerate(times):
        orange, blue = arrows.colours(os.path.join(args.frames, f"wcap-frame-{n}.png"), True)
        lit = arrows.lit_arrows(orange, blue)[0] if orange else set()
        shown.append((ms, lit))
    first = next(((ms, lit) for ms, lit in shown if lit), None)
    if first is None:
        print("no recorded frame shows an arrow on", file=sys.stderr)
        sys.exit(NO_PULSE)
    for name in ("right", "left", "up", "down"):
        on = next((ms for ms, lit in shown if name in lit), None)
        if on is not None:
            print(f"{name}: first shown on {on - first[0]} ms after the first frame with an arrow on")
    if args.together and first[1] != set(args.together.split(",")):
        sys.exit(f"the first frame with an arrow on shows {','.join(sorted(first[1]))}, not {args.together}")


if __name__ == "__main__":
    main()
