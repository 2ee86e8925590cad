// The page of wxorvalisd --http: the outputs lit as they switch, a timeline of the last
// minutes, the counters, the connections and the newest log lines, all from /events.
"use strict";

const OUTPUTS = ["RA+", "RA-", "DE+", "DE-"];
// Rows of the timeline, bottom to top: the frames' marks, then the outputs.
const LANE = { "DE-": 1, "DE+": 2, "RA-": 3, "RA+": 4 };
const LANE_NAMES = ["frames", "DE-", "DE+", "RA-", "RA+"];
const COLOURS = { "RA+": "#d9541e", "RA-": "#2a6fbb", "DE+": "#2e8b57", "DE-": "#8a6d3b" };
const MARKS = [
  { kind: "late", colour: "#c98a00" },
  { kind: "invalid", colour: "#c62828" },
  { kind: "failed", colour: "#6a1b9a" },
];
const WINDOW_S = 180;
const KEEP_S = 600;
const LOG_LINES = 200;

const state = {
  // Bars by output and on moment (monotonic µs, the record's key): {output, on, off} in wall seconds.
  bars: new Map(),
  marks: [], // {kind, at} in wall seconds
  skewMs: 0, // the server's wall clock less this browser's
};

function serverNowS() {
  return (Date.now() + state.skewMs) / 1000;
}

function light(output, on) {
  document.getElementById("out-" + output).classList.toggle("on", on);
}

function showStatus(status) {
  for (const key of ["ran", "late", "invalid", "not_carried_out", "mode"])
    document.getElementById(key).textContent = status[key];
  document.getElementById("client").textContent = status.client.connected
    ? "connected (connection " + status.client.connection + ")"
    : "not connected";
  const hasMount = status.mount !== null;
  document.getElementById("mount-label").hidden = !hasMount;
  const mount = document.getElementById("mount");
  mount.hidden = !hasMount;
  if (hasMount) mount.textContent = (status.mount.ready ? "ready" : "not ready") + " (" + status.mount.where + ")";
  for (const output of OUTPUTS) light(output, status.outputs[output]);
}

function addLog(line) {
  const log = document.getElementById("log");
  const follow = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(line + "\n");
  while (log.childNodes.length > LOG_LINES) log.firstChild.remove();
  if (follow) log.scrollTop = log.scrollHeight;
}

function takeRecord(line) {
  const at = line.recv_wall_us / 1e6;
  if (line.verdict === "late") state.marks.push({ kind: "late", at });
  else if (line.verdict === "invalid") state.marks.push({ kind: "invalid", at });
  else if (line.carried_out === false) state.marks.push({ kind: "failed", at });
  const offsetUs = line.recv_wall_us - line.recv_mono_us;
  for (const span of line.outputs || []) {
    if (span.off_mono_us === null) continue;
    state.bars.set(span.output + "@" + span.on_mono_us, {
      output: span.output,
      on: (span.on_mono_us + offsetUs) / 1e6,
      off: (span.off_mono_us + offsetUs) / 1e6,
    });
  }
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

// The timeline is uPlot's time axis and grid: the marks are its points on the bottom
// row, the bars are filled on its canvas after each draw, one row per output (a line
// series would join two bars of a row whose gap is narrower than a pixel).
let chart = null;

function chartData() {
  const now = serverNowS();
  const since = now - KEEP_S;
  for (const [key, bar] of state.bars) if ((bar.off ?? now) < since) state.bars.delete(key);
  state.marks = state.marks.filter((mark) => mark.at >= since);
  const marks = [...state.marks].sort((a, b) => a.at - b.at);
  const data = [marks.map((mark) => mark.at)];
  for (const kind of MARKS) data.push(marks.map((mark) => (mark.kind === kind.kind ? 0 : null)));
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
    // At least a pixel: a pulse of a few ms is still seen.
    ctx.fillRect(x0, y - height / 2, Math.max(x1 - x0, devicePixelRatio), height);
  }
  ctx.restore();
}

function makeChart() {
  const element = document.getElementById("chart");
  const series = [{}];
  for (const mark of MARKS)
    series.push({
      label: mark.kind,
      stroke: mark.colour,
      fill: mark.colour,
      paths: () => null,
      points: { show: true, size: 9, stroke: mark.colour, fill: mark.colour },
    });
  chart = new uPlot(
    {
      width: Math.max(320, element.clientWidth),
      height: 190,
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: true, auto: false }, y: { auto: false, range: [-0.6, 4.6] } },
      axes: [
        {},
        { splits: () => [0, 1, 2, 3, 4], values: (u, values) => values.map((v) => LANE_NAMES[v] ?? ""), size: 60 },
      ],
      series,
      hooks: { draw: [drawBars] },
    },
    chartData(),
    element
  );
  window.addEventListener("resize", () => chart.setSize({ width: Math.max(320, element.clientWidth), height: 190 }));
}

let drawPending = false;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    const now = serverNowS();
    chart.batch(() => {
      chart.setData(chartData(), false);
      chart.setScale("x", { min: now - WINDOW_S, max: now });
    });
  });
}

function reset(status) {
  state.bars.clear();
  state.marks = [];
  state.skewMs = status.now_wall_us / 1000 - Date.now();
  document.getElementById("log").textContent = "";
  showStatus(status);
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
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
  };
}

makeChart();
// The time axis moves on even when nothing happens.
setInterval(scheduleDraw, 500);
connect();
