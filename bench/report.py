#!/usr/bin/env python3
"""Merges the figures the benchmark programs wrote into one JSON object, prints them as a
table beside their floors and targets, and writes the object to a file.

usage: report.py RUN_DIR OUT.json
"""
import json
import os
import sys


def load(run_dir):
    merged = {}
    for name in ("pulse", "latency", "outside", "intake", "loggrowth", "daemon", "bridge", "guider", "web", "webpeers", "report"):
        path = os.path.join(run_dir, name + ".json")
        if os.path.exists(path):
            with open(path) as f:
                merged.update(json.load(f))
    # The same benchmark under Wayland alone writes the same key.
    path = os.path.join(run_dir, "pulse-wayland.json")
    if os.path.exists(path):
        with open(path) as f:
            merged["pulse_wayland"] = json.load(f)["pulse"]
    return merged


def verdict(ok):
    return "met" if ok else "MISSED"


def stats(s, unit="ms", digits=3):
    return f"{s['median']:.{digits}f} / {s['p99']:.{digits}f} / {s['max']:.{digits}f} {unit} (n={s['n']})"


def shift_row(targets, rows, figure, s, beside, shift):
    """The pulses' on-time error beside a run without the load: the median may move 0.05 ms."""
    ok = abs(shift) <= 0.05
    targets.append(ok)
    rows.append((figure, stats(s), beside, verdict(ok) + f" (median moved {shift:+.3f}, <= 0.05 ms)"))


def main():
    run_dir, out = sys.argv[1], sys.argv[2]
    figures = load(run_dir)
    targets = []
    rows = []

    pulse = figures.get("pulse")
    if pulse:
        rows.append(("Switch alone, on", stats(pulse["switch_on_ms"]), "", ""))
        rows.append(("Switch alone, off", stats(pulse["switch_off_ms"]), "", ""))
        for length in ("10", "20", "50", "150", "1000"):
            if length not in pulse:
                continue
            floor = pulse[length]["floor"]
            for mode in ("serial", "parallel"):
                s = pulse[length][mode]
                ok = s["median"] <= floor["median"] + 0.3 and s["p99"] <= 1.0
                targets.append(ok)
                rows.append((f"Pulse error {length} ms {mode}", stats(s),
                             "sleep " + stats(floor), verdict(ok) + " (median <= floor+0.3, p99 <= 1)"))

    # Wayland alone: each moment of a pulse waits for a compositor frame, so the X11 target
    # does not apply; the figures stand beside the sleep floor of the same run.
    wayland = figures.get("pulse_wayland")
    if wayland:
        rows.append(("Wayland alone: switch alone, on", stats(wayland["switch_on_ms"]), "", ""))
        for length in ("10", "20", "50", "150", "1000"):
            if length not in wayland:
                continue
            for mode in ("serial", "parallel"):
                rows.append((f"Wayland alone: pulse error {length} ms {mode}", stats(wayland[length][mode]),
                             "sleep " + stats(wayland[length]["floor"]), ""))

    # The headless server's on-times as its own record gives them, against the same target.
    daemon = figures.get("daemon")
    if daemon:
        for length in ("10", "20", "50", "150", "1000"):
            if length not in daemon:
                continue
            floor = daemon[length]["floor"]
            for mode in ("serial", "parallel"):
                s = daemon[length][mode]
                ok = s["median"] <= floor["median"] + 0.3 and s["p99"] <= 1.0
                targets.append(ok)
                window = pulse[length][mode]["median"] if pulse and length in pulse else None
                rows.append((f"wxorvalisd recorded error {length} ms {mode}", stats(s),
                             "sleep " + stats(floor) + (f"; window median {window:.3f}" if window is not None else ""),
                             verdict(ok) + " (median <= floor+0.3, p99 <= 1)"))

    latency = figures.get("latency")
    if latency:
        s, floor = latency["shown"], latency["floor"]
        ok = s["median"] <= 0.5 and s["p99"] <= 1.0 and s["median"] <= 2 * floor["median"]
        targets.append(ok)
        rows.append(("Frame to output shown", stats(s), "recv " + stats(floor),
                     verdict(ok) + " (median <= 0.5, p99 <= 1, median <= 2x floor)"))
        rows.append(("  of which write to handler", stats(latency["to_handler"]), "", ""))

    outside = figures.get("outside")
    if outside:
        for length in ("10", "20", "50", "150", "1000"):
            if length not in outside:
                continue
            for mode in ("serial", "parallel"):
                s, floor = outside[length][mode]["program"], outside[length][mode]["floor"]
                excess = s["median"] - floor["median"]
                outside[length][mode]["excess_median_ms"] = excess
                ok = excess <= 0.15
                targets.append(ok)
                rows.append((f"Seen on-time error {length} ms {mode}", stats(s),
                             "bare drawer " + stats(floor), verdict(ok) + f" (excess {excess:+.3f} <= 0.15)"))
        for mode in ("serial", "parallel"):
            s, floor = outside["to_first_seen"][mode]["program"], outside["to_first_seen"][mode]["floor"]
            excess = s["median"] - floor["median"]
            outside["to_first_seen"][mode]["excess_median_ms"] = excess
            ok = excess <= 0.3
            targets.append(ok)
            rows.append((f"Frame to first output seen, {mode}", stats(s), "draw to seen " + stats(floor),
                         verdict(ok) + f" (excess {excess:+.3f} <= 0.3)"))

    intake = figures.get("intake")
    if intake:
        rate, floor = intake["frames_per_s"], intake["floor_frames_per_s"]
        ok = rate["median"] >= 100000
        targets.append(ok)
        rows.append(("Intake, frames/s", f"{rate['median']:.0f} (min {rate['min']:.0f}, n={rate['n']} bursts)",
                     f"recv {floor['median']:.0f}", verdict(ok) + " (>= 100k/s)"))
        rows.append(("  input handler call", stats(intake["input_call_ms"]),
                     f"{intake['input_calls_per_burst']['median']:.0f} calls a burst", ""))

    growth = figures.get("loggrowth")
    if growth:
        points = [k for k in ("1000", "10000", "100000", "500000") if k in growth]
        for k in points:
            g = growth[k]
            rows.append((f"Per frame at {int(k) // 1000}k lines",
                         f"wall {g['wall_ms_per_frame']:.3f}, CPU {g['cpu_ms_per_frame']:.3f} ms; cycle "
                         + stats(g["cycle_ms"]),
                         f"handler {g['handler_ms']['median']:.3f} ms, RSS {g['rss'] / 1e6:.1f} MB", ""))
        if "1000" in growth and "500000" in growth:
            first, last = growth["1000"], growth["500000"]
            wall = last["wall_ms_per_frame"] / first["wall_ms_per_frame"]
            cpu = last["cpu_ms_per_frame"] / first["cpu_ms_per_frame"]
            per_line = (last["rss"] - first["rss"]) / (last["lines"] - first["lines"])
            growth["ratio_wall_500k_to_1k"] = wall
            growth["ratio_cpu_500k_to_1k"] = cpu
            growth["rss_bytes_per_line"] = per_line
            ok = wall <= 1.25 and cpu <= 1.25
            targets.append(ok)
            rows.append(("Cost 500k / 1k lines", f"wall {wall:.2f}x, CPU {cpu:.2f}x", "", verdict(ok) + " (<= 1.25x)"))
            ok = per_line <= 250
            targets.append(ok)
            rows.append(("RSS growth", f"{per_line:.0f} bytes a line", "", verdict(ok) + " (<= 250)"))
        rows.append(("Log lines at the end", str(growth.get("log_lines_at_end", "?")), "", ""))

    bridge = figures.get("bridge")
    if bridge:
        for mode in ("serial", "parallel"):
            if mode in bridge:
                rows.append((f"Frame to first command, INDI bridge, {mode}", stats(bridge[mode]["bridge"]),
                             "recorder " + stats(bridge[mode]["recorder"]), ""))

    guider = figures.get("guider")
    if guider:
        for case, label in (("alone", "alone on its axis"), ("both", "one on each axis")):
            chain, direct = guider["chain_" + case], guider["direct" + ("_both" if case == "both" else "")]
            rows.append((f"Guider to mount, through indi_wxorvalis and wxorvalisd, {label}", stats(chain),
                         "direct " + stats(direct), f"adds {chain['median'] - direct['median']:.3f} ms (median)"))
            rows.append((f"Guider to frame at wxorvalisd, {label}", stats(guider["chain_" + case + "_frame"]), "", ""))

    web = figures.get("web")
    if web:
        s = web["lit_frame_ms"]
        ok = s["median"] <= 16.7
        targets.append(ok)
        rows.append(("Switched on to lit in the page, next frame", stats(s), "class set " + stats(web["lit_dom_ms"]),
                     verdict(ok) + " (median <= 16.7 ms)"))
        shift_row(targets, rows, "wxorvalisd on-time error, 20 pages", web["on_error_20_pages_ms"],
                  "no page " + stats(web["on_error_no_page_ms"]), web["on_error_median_shift_ms"])

    peers = figures.get("webpeers")
    if peers:
        s = peers["status_ms_peers"]
        ok = s["median"] <= 50 and peers["status_unanswered_peers"] == 0
        targets.append(ok)
        rows.append(("/status with 200 slow + 200 idle peers", stats(s), "no peer " + stats(peers["status_ms_no_peers"]),
                     verdict(ok) + " (median <= 50 ms, every one answered)"))
        shift_row(targets, rows, "wxorvalisd on-time error, those peers", peers["on_error_ms_peers"],
                  "no peer " + stats(peers["on_error_ms_no_peers"]), peers["on_error_median_shift_ms"])
        rows.append(("Server memory per slow / idle peer", f"{peers['rss_kb_per_slow_peer']:.1f} / "
                     f"{peers['rss_kb_per_idle_peer']:.1f} kB", "", ""))

    report = figures.get("report")
    if report:
        for lines, r in report.items():
            floor = f"parse alone {r['floor_simdjson_seconds']:.2f} s (nlohmann-json {r['floor_nlohmann_seconds']:.2f} s)"
            ok = int(lines) < 1_000_000 or (r["seconds"] <= 3 and r["html_mb"] <= 10 and r["peak_mb"] <= 200)
            targets.append(ok)
            rows.append((f"wxorvalis-report, {int(lines):,} lines ({r['record_mb']:.0f} MB)",
                         f"{r['seconds']:.2f} s, peak {r['peak_mb']:.0f} MB, page {r['html_mb']:.1f} MB", floor,
                         verdict(ok) + (" (<= 3 s on one core, <= 10 MB)" if int(lines) >= 1_000_000 else "")))

    figures["targets_met"] = sum(targets)
    figures["targets_missed"] = len(targets) - sum(targets)
    widths = [max(len(r[i]) for r in rows) for i in range(4)] if rows else [0] * 4
    header = ("Figure", "median / p99 / max", "floor", "target")
    widths = [max(w, len(h)) for w, h in zip(widths, header)]
    for r in [header] + [tuple("-" * w for w in widths)] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    with open(out, "w") as f:
        json.dump(figures, f, indent=1)
        f.write("\n")
    print(f"\nFigures as JSON: {out}")


if __name__ == "__main__":
    main()
