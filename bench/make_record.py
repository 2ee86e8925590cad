#!/usr/bin/env python3
"""Writes a record of N lines in wxorvalisd's format (its fields in its order), as a fast
guider's night would make it: a frame every 100 ms on one connection after another, most
run and carried out, some late, capped, invalid or not carried out. For the report's
benchmark: a real server would take a day to write a million lines.

    make_record.py N OUT
"""
import json
import random
import sys
import time


def main():
    count, out = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(39)
    mono, wall = 5_000_000_000, 1_798_952_400_000_000  # 2027-01-03 06:00 +01:00
    connection, stamp = 1, 0
    with open(out, "w") as f:
        for frame in range(1, count + 1):
            if frame % 50_000 == 0:
                connection += 1
                stamp = 0
                mono += 30_000_000
                wall += 30_000_000
            step = 100_000 + rng.randint(0, 2000)
            mono += step
            wall += step
            stamp += 100
            seconds = wall // 1_000_000 + 3600
            when = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + ".%03d+01:00" % (wall // 1000 % 1000)
            head = '{"frame":%d,"connection":%d,"recv_mono_us":%d,"recv_wall_us":%d,"recv_wall":"%s",' % (
                frame, connection, mono, wall, when)
            kind = rng.random()
            if kind < 0.01:
                f.write(head + '"verdict":"invalid","mode":"serial","bytes":"junkjunkjunkjunkjunkj",'
                        '"partial":false,"reads":%d,"received_bytes":21}\n' % rng.randint(1, 5))
                continue
            ra = rng.choice([0, 1, -1]) * rng.randint(5, 400)
            de = rng.choice([0, 1, -1]) * rng.randint(5, 200)
            late = rng.randint(0, 30) if kind > 0.02 else rng.randint(2000, 4000)
            valid = head + '"verdict":"%s","mode":"serial","stamp":%d,"late_ms":%d,"ra":%d,"de":%d' % (
                "ran" if late < 2000 else "late", stamp, late, ra, de)
            if late >= 2000:
                f.write(valid + "}\n")
                continue
            run_ra, run_de = max(-300, min(300, ra)), de
            carried = kind < 0.995
            outputs, at = [], mono + 40
            for name, length in (("RA", run_ra), ("DE", run_de)):
                if length:
                    off = at + abs(length) * 1000 + rng.randint(-60, 120)
                    outputs.append('{"output":"%s%s","on_mono_us":%d,"off_mono_us":%d}' % (
                        name, "+" if length > 0 else "-", at, off))
                    at = off
            f.write(valid + ',"run_ra":%d,"run_de":%d,"capped":%s,"stopped":false,"carried_out":%s%s,"outputs":[%s]}\n' % (
                run_ra, run_de, json.dumps(run_ra != ra), json.dumps(carried),
                "" if carried else ',"failure":"the mount is not connected"', ",".join(outputs)))


if __name__ == "__main__":
    main()
