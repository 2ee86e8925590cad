// The page of wxorvalisd --http: the outputs lit as they switch, the pulse under way, the
// counters, a timeline and a timing plot of the last minutes on one time axis, and the
// newest log lines, all from /events. Every time shown is 24-hour ISO in the server's
// zone, the one its log lines carry, whatever the browser's own zone.
"use strict";

const MARKS = Object.entries(MARK_COLOURS).map(([kind, colour]) => ({ kind, colour }));
const KEEP_S = 900; // the widest window
const LOG_LINES = 200;
const SUMMARY_N = 20;
const TIP_PX = 6;

const state = {
  // By output and on moment (monotonic µs, the record's key): {output, on, off} in wall
  // seconds, with asked and measured ms once the record has it.
  bars: new Map(),
  marks: [], // {kind, at, text}
  errors: [], // carried-out outputs: {at, output, ms, asked, measured}
  lateness: [], // valid frames: {at, ms, verdict}
  skewMs: 0, // the server's wall clock less this browser's
  windowS: 180,
  live: true,
  view: null, // {min, max} while zoomed
  pulse: null,
  mount: false,
};

function serverNowS() {
  return (Date.now() + state.skewMs) / 1000;
}

function setZone(name) {
  if (setZoneOffset(name)) document.getElementById("zone").textContent = "24-hour times, server's zone UTC" + name;
}

function light(output, on) {
  document.getElementById("out-" + output).classList.toggle("on", on);
}

function showStatus(status) {
  for (const key of ["carried_out", "not_carried_out", "stopped", "capped", "late", "invalid", "mode"])
    document.getElementById(key).textContent = status[key];
  document.getElementById("client").textContent = status.client.connected
    ? "connected (connection " + status.client.connection + ")"
    : "not connected";
  state.mount = status.mount !== null;
  document.getElementById("mount-part").hidden = !state.mount;
  if (state.mount)
    document.getElementById("mount").textContent = (status.mount.ready ? "ready" : "not ready") + " (" + status.mount.where + ")";
  for (const output of OUTPUTS) light(output, status.outputs[output]);
  setZone(status.zone);
  state.pulse = status.pulse;
  showPulse();
}

function pulseWords(pulse) {
  const parts = [];
  if (pulse.ra !== 0) parts.push((pulse.ra > 0 ? "RA+ " : "RA- ") + Math.abs(pulse.ra) + " ms");
  if (pulse.de !== 0) parts.push((pulse.de > 0 ? "DE+ " : "DE- ") + Math.abs(pulse.de) + " ms");
  if (parts.length === 0) return "no output (0 ms)";
  return parts.join(pulse.mode === "parallel" ? " with " : " then ");
}

function showPulse() {
  const shown = document.getElementById("pulse");
  const pulse = state.pulse;
  shown.className = pulse ? "running" : "idle";
  if (!pulse) {
    shown.textContent = "No pulse running";
    return;
  }
  const elapsed = Math.max(0, serverNowS() - pulse.since_wall_us / 1e6);
  shown.textContent = "Pulse running: " + pulseWords(pulse) + ", " + elapsed.toFixed(1) + " s in";
}

function addLog(line) {
  const log = document.getElementById("log");
  const follow = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(line + "\n");
  while (log.childNodes.length > LOG_LINES) log.firstChild.remove();
  if (follow) log.scrollTop = log.scrollHeight;
}

function askedMs(line, output) {
  return Math.abs(output.startsWith("RA") ? line.run_ra : line.run_de);
}

function takeRecord(line) {
  const at = line.recv_wall_us / 1e6;
  const frame = "frame " + line.frame + " at " + instant(at);
  if (line.verdict === "late")
    state.marks.push({ kind: "late", at, text: "late " + frame + "\n" + line.late_ms + " ms late, RA " + line.ra + " DE " + line.de });
  else if (line.verdict === "invalid")
    state.marks.push({ kind: "invalid", at, text: "invalid input, " + frame + "\n" + line.reads + " reading(s), " + line.received_bytes + " bytes" });
  else if (line.carried_out === false)
    state.marks.push({ kind: "failed", at, text: "not carried out, " + frame + "\n" + (line.failure || "stopped") });
  if (line.late_ms !== undefined) state.lateness.push({ at, ms: line.late_ms, verdict: line.verdict, text: frame });
  const offsetUs = line.recv_wall_us - line.recv_mono_us;
  for (const span of line.outputs || []) {
    const key = span.output + "@" + span.on_mono_us;
    if (span.off_mono_us === null) {
      state.bars.delete(key);
      continue;
    }
    const asked = askedMs(line, span.output);
    const measured = (span.off_mono_us - span.on_mono_us) / 1000;
    const bar = {
      output: span.output,
      on: (span.on_mono_us + offsetUs) / 1e6,
      off: (span.off_mono_us + offsetUs) / 1e6,
      asked,
      measured,
    };
    state.bars.set(key, bar);
    if (line.carried_out) state.errors.push({ at: bar.on, output: span.output, ms: measured - asked, asked, measured });
  }
  showSummary();
  scheduleDraw();
}

function takeSwitch(event) {
  light(event.output, event.on);
  const offsetUs = event.wall_us - event.mono_us;
  if (event.on) {
    state.bars.set(event.output + "@" + event.mono_us, { output: event.output, on: event.wall_us / 1e6, off: null });
  } else {
    // The bar that is open on this output ends now.
    for (const bar of state.bars.values())
      if (bar.output === event.output && bar.off === null) bar.off = (event.mono_us + offsetUs) / 1e6;
  }
  scheduleDraw();
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const half = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

function worst(values) {
  return values.reduce((w, v) => (Math.abs(v) > Math.abs(w) ? v : w), 0);
}

function showSummary() {
  const errors = state.errors.slice(-SUMMARY_N).map((e) => e.ms);
  const lateness = state.lateness.slice(-SUMMARY_N).map((l) => l.ms);
  const parts = [];
  if (errors.length)
    parts.push("Last " + errors.length + " outputs carried out: on-time error median " + signedMs(median(errors)) +
      ", worst " + signedMs(worst(errors)) + ".");
  else parts.push("No pulse carried out yet.");
  if (lateness.length)
    parts.push("Last " + lateness.length + " frames: lateness median " + median(lateness) + " ms, worst " + Math.max(...lateness) + " ms.");
  if (state.mount) parts.push("Through the mount, an output's on-time runs from its guide command sent to the mount's report of it done.");
  document.getElementById("summary").textContent = parts.join(" ");
}

// Both plots share uPlot's time axis, its window and zoom. The timeline's marks are its
// points, one row for each kind; its bars are filled on the canvas after each draw, one
// row per output (a line series would join two bars of a row whose gap is narrower than
// a pixel). The timing plot has the outputs' on-time errors on the left and the frames'
// lateness on the right.
let chart = null;
let timing = null;

function prune() {
  const since = serverNowS() - KEEP_S;
  for (const [key, bar] of state.bars) if (bar.off !== null && bar.off < since) state.bars.delete(key);
  state.marks = state.marks.filter((mark) => mark.at >= since);
  state.errors = state.errors.filter((e) => e.at >= since);
  state.lateness = state.lateness.filter((l) => l.at >= since);
}

function timelineData() {
  const marks = [...state.marks].sort((a, b) => a.at - b.at);
  const data = [marks.map((mark) => mark.at)];
  for (const kind of MARKS) data.push(marks.map((mark) => (mark.kind === kind.kind ? LANE[kind.kind] : null)));
  return data;
}

function timingData() {
  const points = state.errors.map((e) => ({ at: e.at, series: 1 + OUTPUTS.indexOf(e.output), value: e.ms }));
  for (const l of state.lateness) points.push({ at: l.at, series: 1 + OUTPUTS.length, value: l.ms });
  points.sort((a, b) => a.at - b.at);
  const data = [points.map((p) => p.at)];
  for (let series = 1; series <= OUTPUTS.length + 1; series++)
    data.push(points.map((p) => (p.series === series ? p.value : null)));
  return data;
}

function drawBars(u) {
  const ctx = u.ctx;
  const now = serverNowS();
  const height = 12 * devicePixelRatio;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  for (const bar of state.bars.values()) {
    const x0 = u.valToPos(bar.on, "x", true);
    const x1 = u.valToPos(bar.off ?? now, "x", true);
    const y = u.valToPos(LANE[bar.output], "y", true);
    ctx.fillStyle = COLOURS[bar.output];
    // On whole pixels, so that a narrow bar is not smeared into a lighter one.
    let left = Math.round(x0);
    let right = Math.round(x1);
    const least = Math.round(MIN_BAR_PX * devicePixelRatio);
    if (right - left < least) {
      // Widened about its middle, and kept inside the plot: a pulse that has just ended
      // is at the live edge.
      left = Math.round((x0 + x1 - least) / 2);
      left = Math.max(Math.min(left, u.bbox.left + u.bbox.width - least), Math.min(u.bbox.left, left + least));
      right = left + least;
    }
    ctx.fillRect(left, Math.round(y - height / 2), right - left, height);
  }
  ctx.restore();
}

// The timing plot's two ranges, each holding 0 and its values in view, never narrower than
// its `least`, with their zeros at one height so that the grid reads for both.
const LEAST_MS = { err: 0.2, late: 10 };
let timingRanges = { err: [-0.1, 0.1], late: [-5, 5] };

function fitTimingRanges(min, max) {
  const spans = {};
  let zero = 0; // the height of 0, from the bottom, as a share of the plot
  for (const [scale, values] of [["err", state.errors.map((e) => [e.at, e.ms])], ["late", state.lateness.map((l) => [l.at, l.ms])]]) {
    const shown = values.filter(([at]) => at >= min && at <= max).map(([, ms]) => ms);
    const low = Math.min(0, ...shown);
    const high = Math.max(0, ...shown);
    const pad = Math.max(high - low, LEAST_MS[scale]) * 0.15;
    spans[scale] = [low - pad, high + pad];
    zero = Math.max(zero, -spans[scale][0] / (spans[scale][1] - spans[scale][0]));
  }
  for (const scale of Object.keys(spans)) {
    let [low, high] = spans[scale];
    // Lower the bottom or raise the top until 0 is at that height.
    if (-low / (high - low) < zero) low = (-zero * high) / (1 - zero);
    else high = (low * (zero - 1)) / zero;
    timingRanges[scale] = [low, high];
  }
}

function points(colour, fill, size) {
  return { paths: () => null, stroke: colour, fill, points: { show: true, size, stroke: colour, fill, width: 1.5 } };
}

function plotOptions(element, height, { hooks = {}, ...rest }) {
  return {
    width: Math.max(300, element.clientWidth),
    height,
    legend: { show: false },
    cursor: { y: false, points: { show: false }, drag: { x: true, y: false, setScale: false, dist: 4 } },
    hooks: { setSelect: [zoomFromSelection], setCursor: [showTip], ...hooks },
    ...rest,
  };
}

function makeCharts() {
  const element = document.getElementById("chart");
  const series = [{}];
  for (const mark of MARKS) series.push({ label: mark.kind, ...points(mark.colour, mark.colour, 9) });
  chart = new uPlot(
    plotOptions(element, 230, {
      scales: { x: { time: true, auto: false }, y: { auto: false, range: [-0.6, LANE_NAMES.length - 0.4] } },
      axes: [
        timeAxis(),
        { font: FONT, splits: () => LANE_NAMES.map((_, i) => i), values: (u, values) => values.map((v) => LANE_NAMES[v] ?? ""), size: LEFT_PX },
      ],
      padding: [null, RIGHT_PX, null, null],
      series,
      hooks: { draw: [drawBars] },
    }),
    timelineData(),
    element
  );
  const timingElement = document.getElementById("timing-chart");
  const timingSeries = [{}];
  for (const output of OUTPUTS) timingSeries.push({ label: output, scale: "err", ...points(COLOURS[output], COLOURS[output], 7) });
  // A frame's lateness and its first output's error share a time, and each on-time value
  // sits at the shared zero: as a ring round the error's dot, neither hides the other.
  timingSeries.push({ label: "lateness", scale: "late", ...points(LATENESS_COLOUR, "rgba(0, 0, 0, 0)", 11) });
  timing = new uPlot(
    plotOptions(timingElement, 200, {
      scales: { x: { time: true, auto: false }, err: { auto: true, range: () => timingRanges.err }, late: { auto: true, range: () => timingRanges.late } },
      axes: [
        timeAxis(),
        { scale: "err", font: FONT, labelFont: FONT, label: "on-time error, ms", labelSize: LABEL_PX, size: LEFT_PX - LABEL_PX },
        {
          scale: "late", side: 1, font: FONT, labelFont: FONT, label: "lateness, ms", labelSize: LABEL_PX, size: RIGHT_PX - LABEL_PX,
          grid: { show: false }, values: (u, splits) => splits.map((v) => String(Math.round(v * 1000) / 1000)),
        },
      ],
      series: timingSeries,
    }),
    timingData(),
    timingElement
  );
  for (const u of [chart, timing]) u.over.addEventListener("dblclick", () => goLive());
  window.addEventListener("resize", () => {
    chart.setSize({ width: Math.max(300, element.clientWidth), height: 230 });
    timing.setSize({ width: Math.max(300, timingElement.clientWidth), height: 200 });
  });
}

function zoomFromSelection(u) {
  if (u.select.width < 4) return;
  const min = u.posToVal(u.select.left, "x");
  const max = u.posToVal(u.select.left + u.select.width, "x");
  u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
  state.live = false;
  state.view = { min, max: Math.max(max, min + 0.01) };
  document.getElementById("live").hidden = false;
  scheduleDraw();
}

function goLive() {
  state.live = true;
  state.view = null;
  document.getElementById("live").hidden = true;
  scheduleDraw();
}

function chooseWindow(seconds) {
  state.windowS = seconds;
  for (const button of document.querySelectorAll("[data-window]"))
    button.classList.toggle("chosen", Number(button.dataset.window) === seconds);
  goLive();
}

let drawPending = false;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    prune();
    const now = serverNowS();
    const view = state.live ? { min: now - state.windowS, max: now } : state.view;
    chart.batch(() => {
      chart.setData(timelineData(), false);
      chart.setScale("x", view);
    });
    fitTimingRanges(view.min, view.max);
    timing.batch(() => {
      timing.setData(timingData(), false);
      timing.setScale("x", view);
    });
  });
}

// What lies under the pointer: a bar or mark on the timeline, a point on the timing plot.
function tipAt(u, left, top) {
  const tolerance = ((u.scales.x.max - u.scales.x.min) / (u.bbox.width / devicePixelRatio)) * TIP_PX;
  const at = u.posToVal(left, "x");
  if (u === chart) {
    const lane = LANE_NAMES[Math.round(u.posToVal(top, "y"))];
    if (OUTPUTS.includes(lane)) {
      for (const bar of state.bars.values())
        if (bar.output === lane && bar.on - tolerance <= at && at <= (bar.off ?? serverNowS()) + tolerance)
          return lane + " on at " + instant(bar.on) +
            (bar.asked === undefined ? "\non now" : "\nasked " + bar.asked + " ms, on " + bar.measured.toFixed(3) + " ms (" + signedMs(bar.measured - bar.asked) + ")");
      return null;
    }
    const kind = lane === "not done" ? "failed" : lane;
    const near = state.marks.filter((m) => m.kind === kind && Math.abs(m.at - at) <= tolerance);
    return near.length ? near.map((m) => m.text).join("\n") : null;
  }
  let best = null;
  const consider = (x, value, scale, text) => {
    const dx = u.valToPos(x, "x") - left;
    const dy = u.valToPos(value, scale) - top;
    const distance = Math.hypot(dx, dy);
    if (distance <= TIP_PX && (!best || distance < best.distance)) best = { distance, text };
  };
  for (const e of state.errors)
    consider(e.at, e.ms, "err", e.output + " on at " + instant(e.at) + "\nasked " + e.asked + " ms, on " + e.measured.toFixed(3) + " ms: " + signedMs(e.ms));
  for (const l of state.lateness) consider(l.at, l.ms, "late", l.text + "\n" + l.ms + " ms late" + (l.verdict === "late" ? " (dropped)" : ""));
  return best && best.text;
}

function showTip(u) {
  const tip = document.getElementById("tip");
  const { left, top } = u.cursor;
  const text = left >= 0 && top >= 0 ? tipAt(u, left, top) : null;
  tip.hidden = !text;
  if (!text) return;
  tip.textContent = text;
  const box = u.over.getBoundingClientRect();
  tip.style.left = Math.min(box.left + left + 12, window.innerWidth - tip.offsetWidth - 4) + "px";
  tip.style.top = box.top + top + 14 + "px";
}

function reset(status) {
  state.bars.clear();
  state.marks = [];
  state.errors = [];
  state.lateness = [];
  state.skewMs = status.now_wall_us / 1000 - Date.now();
  document.getElementById("log").textContent = "";
  showStatus(status);
  showSummary();
}

function setLink(live) {
  const link = document.getElementById("link");
  link.textContent = live ? "live" : "not reachable, retrying";
  link.className = "state " + (live ? "on" : "off");
}

// The browser reconnects by itself after a lost stream; a stream it gave up on (the server
// answered something other than events) is opened anew after a pause.
function connect() {
  const events = new EventSource("/events");
  events.addEventListener("hello", (e) => {
    setLink(true);
    reset(JSON.parse(e.data));
  });
  events.addEventListener("status", (e) => showStatus(JSON.parse(e.data)));
  events.addEventListener("record", (e) => takeRecord(JSON.parse(e.data)));
  events.addEventListener("output", (e) => takeSwitch(JSON.parse(e.data)));
  events.addEventListener("log", (e) => addLog(JSON.parse(e.data).line));
  events.onerror = () => {
    setLink(false);
    // What is on cannot be known while the server is away.
    for (const output of OUTPUTS) light(output, false);
    state.pulse = null;
    showPulse();
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
  };
}

for (const button of document.querySelectorAll("[data-window]"))
  button.addEventListener("click", () => chooseWindow(Number(button.dataset.window)));
document.getElementById("live").addEventListener("click", goLive);
makeCharts();
// For a reader in the browser's console, and the page's tests: the two plots.
window.orvalis = { timeline: chart, timing };
// The time axis moves on even when nothing happens, and so does a running pulse's time.
setInterval(scheduleDraw, 500);
setInterval(() => state.pulse && showPulse(), 100);
connect();
