// The report of a whole record: its summary, the outputs' timeline, the pulses' timing,
// the guider's corrections and pulse lengths, from the data wxorvalis-report put in the
// page. Every time is 24-hour ISO in the record's own zone, whatever the browser's, as on
// the live page. The plots share one time axis and its zoom; what they draw are the
// record's columns of time, each the extremes of what happened in it.
"use strict";

const DATA = JSON.parse(document.getElementById("data").textContent);
const AXIS_COLOURS = { RA: "#d9541e", DE: "#2e8b57" };
const BAND_COLOUR = "#e3eef9";
const GAP_COLOUR = "#f7dede";
const MARK_PX = 7;
const SHOWN_GAP_S = 2; // shorter gaps are the frames' own rhythm

const summary = DATA.summary;
const columns = DATA.columns;
setZoneOffset(summary.zone);

function span(seconds) {
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return (h ? h + " h " : "") + (h || m ? m + " min " : "") + (s % 60) + " s";
}

// A series' times, written as differences, back to seconds of the wall clock.
function times(deltas) {
  let us = columns.origin_us;
  return deltas.map((d) => (us += d) / 1e6);
}
const bars = {};
const errors = {};
for (const output of OUTPUTS) {
  const bar = columns.bars[output];
  const at = times(bar.t);
  bars[output] = { at, end: at.map((t, i) => t + bar.d[i] / 1e6) };
  // The errors beside the bars, where the column's frames were carried out.
  const kept = at.map((_, i) => i).filter((i) => bar.error_lo[i] !== null);
  errors[output] = { at: kept.map((i) => at[i]), lo: kept.map((i) => bar.error_lo[i] / 1000), hi: kept.map((i) => bar.error_hi[i] / 1000) };
}
const lateness = { at: times(columns.lateness.t), lo: columns.lateness.lo, hi: columns.lateness.hi };
const marks = {};
for (const kind of Object.keys(MARK_COLOURS)) marks[kind] = { at: times(columns.marks[kind].t), n: columns.marks[kind].n };
const sums = {};
for (const axis of ["RA", "DE"]) {
  const sum = columns.sums[axis];
  let last = 0;
  const end = sum.end.map((d) => (last += d));
  sums[axis] = { at: lateness.at, lo: sum.lo.map((v, i) => end[i] + v), hi: sum.hi.map((v, i) => end[i] + v), end };
}
const nightMin = summary.first_wall_us / 1e6;
const nightMax = Math.max(nightMin + 1, summary.last_wall_us / 1e6, ...OUTPUTS.map((o) => bars[o].end.reduce((a, b) => Math.max(a, b), 0)));
const view = { min: nightMin, max: nightMax };

// The first index whose time is at or after `t`.
function firstFrom(at, t) {
  let lo = 0;
  let hi = at.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function showFacts() {
  document.getElementById("record").textContent = DATA.record;
  document.getElementById("zone").textContent = "24-hour times, the record's zone UTC" + zone.name;
  document.getElementById("made").textContent = "Made by wxorvalis-report " + DATA.version + " from " + DATA.record +
    ". Plots by uPlot (MIT).";
  const night = document.getElementById("span");
  night.textContent = summary.lines
    ? "From " + summary.first_wall + " to " + summary.last_wall + " (" + span(summary.last_wall_us / 1e6 - nightMin) + "), " +
      summary.lines + " lines" + (summary.server_starts > 1 ? ", the server started " + summary.server_starts + " times" : "") + "."
    : "The record has no lines.";
  const counters = [
    ["connections", summary.connections],
    ["ran", summary.ran],
    ["carried out", summary.carried_out],
    ["not carried out", summary.not_carried_out],
    ["stopped", summary.stopped],
    ["capped", summary.capped],
    ["late", summary.late],
    ["invalid readings", summary.reads],
    ["invalid lines", summary.invalid_lines],
  ];
  const list = document.getElementById("counters");
  for (const [words, n] of counters) {
    const item = document.createElement("li");
    const count = document.createElement("span");
    count.className = "n";
    count.id = "n-" + words.replace(/ /g, "_");
    count.textContent = n;
    item.append(count, " " + words);
    list.append(item);
  }
  document.getElementById("failures").textContent = summary.failures.length
    ? "Not carried out: " + summary.failures.map((f) => f.count + " × " + f.why).join("; ") + "."
    : "";
  const gap = summary.longest_gap;
  document.getElementById("gap").textContent = gap
    ? "Longest gap between frames while a client was connected: " + (gap.us / 1e6).toFixed(3) + " s, after " +
      instant(gap.from_wall_us / 1e6) + " (connection " + gap.connection + ")."
    : "";
  if (DATA.broken_count) {
    const broken = document.getElementById("broken");
    broken.hidden = false;
    const listed = DATA.broken.map((b) => "line " + b.line + " (" + b.why + ")").join(", ");
    broken.textContent = DATA.broken_count + " of " + DATA.read_lines + " lines skipped: " + listed +
      (DATA.broken_count > DATA.broken.length ? ", and " + (DATA.broken_count - DATA.broken.length) + " more" : "") + ".";
  }
  const body = document.querySelector("#ranks tbody");
  const row = (name, ranks, unit, scale, format) => {
    const cells = [name, ranks.count];
    if (ranks.count) for (const key of ["median_", "p95_", "worst_"]) cells.push(format(ranks[key + unit] / scale));
    else cells.push("", "", "");
    const tr = document.createElement("tr");
    for (const cell of cells) {
      const td = document.createElement("td");
      td.textContent = cell;
      tr.append(td);
    }
    body.append(tr);
  };
  for (const output of OUTPUTS) row(output + " error", summary.error[output], "us", 1000, signedMs);
  row("lateness", summary.lateness, "ms", 1, (v) => v + " ms");
}

// The connections and the long gaps behind every time plot.
function drawBands(u) {
  const ctx = u.ctx;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  const fill = (from, to, colour) => {
    const left = Math.round(u.valToPos(from, "x", true));
    const right = Math.max(left + 1, Math.round(u.valToPos(to, "x", true)));
    ctx.fillStyle = colour;
    ctx.fillRect(left, u.bbox.top, right - left, u.bbox.height);
  };
  for (const [from, to] of summary.bands) fill(from / 1e6, to / 1e6, BAND_COLOUR);
  for (const [from, to, us] of summary.gaps) if (us / 1e6 >= SHOWN_GAP_S) fill(from / 1e6, to / 1e6, GAP_COLOUR);
  ctx.restore();
}

function clipped(u, draw) {
  const ctx = u.ctx;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
  ctx.clip();
  draw(ctx);
  ctx.restore();
}

// On whole pixels, at least MIN_BAR_PX wide, widened about the middle.
function barEdges(x0, x1) {
  let left = Math.round(x0);
  let right = Math.round(x1);
  const least = Math.round(MIN_BAR_PX * devicePixelRatio);
  if (right - left < least) {
    left = Math.round((x0 + x1 - least) / 2);
    right = left + least;
  }
  return [left, right];
}

function drawTimeline(u) {
  const min = u.scales.x.min;
  const max = u.scales.x.max;
  clipped(u, (ctx) => {
    const height = Math.round(12 * devicePixelRatio);
    for (const output of OUTPUTS) {
      const { at, end } = bars[output];
      const y = Math.round(u.valToPos(LANE[output], "y", true) - height / 2);
      ctx.fillStyle = COLOURS[output];
      // A bar that began before the view may reach into it: the longest pulse is 100 s.
      for (let i = firstFrom(at, min - 100); i < at.length && at[i] <= max; i++) {
        if (end[i] < min) continue;
        const [left, right] = barEdges(u.valToPos(at[i], "x", true), u.valToPos(end[i], "x", true));
        ctx.fillRect(left, y, right - left, height);
      }
    }
    const size = Math.round(MARK_PX * devicePixelRatio);
    for (const [kind, colour] of Object.entries(MARK_COLOURS)) {
      const { at } = marks[kind];
      const y = Math.round(u.valToPos(LANE[kind], "y", true) - size / 2);
      ctx.fillStyle = colour;
      for (let i = firstFrom(at, min); i < at.length && at[i] <= max; i++)
        ctx.fillRect(Math.round(u.valToPos(at[i], "x", true) - size / 2), y, size, size);
    }
  });
}

// A column's least and most as a dot each, joined when they differ.
function drawExtremes(u, ctx, series, scale, colour, ring) {
  const { at, lo, hi } = series;
  const r = (ring ? 4 : 3) * devicePixelRatio;
  ctx.strokeStyle = colour;
  ctx.fillStyle = colour;
  ctx.lineWidth = 1.5 * devicePixelRatio;
  for (let i = firstFrom(at, u.scales.x.min); i < at.length && at[i] <= u.scales.x.max; i++) {
    const x = u.valToPos(at[i], "x", true);
    const y0 = u.valToPos(lo[i], scale, true);
    const y1 = u.valToPos(hi[i], scale, true);
    ctx.beginPath();
    if (y0 !== y1) {
      ctx.moveTo(x, y0);
      ctx.lineTo(x, y1);
      ctx.stroke();
      ctx.beginPath();
    }
    for (const y of y0 === y1 ? [y0] : [y0, y1]) {
      ctx.moveTo(x + r, y);
      ctx.arc(x, y, r, 0, 2 * Math.PI);
    }
    if (ring) ctx.stroke();
    else ctx.fill();
  }
}

function drawTiming(u) {
  clipped(u, (ctx) => {
    // The rings first: the errors' dots stay seen where a frame's lateness sits on them.
    drawExtremes(u, ctx, lateness, "late", LATENESS_COLOUR, true);
    for (const output of OUTPUTS) drawExtremes(u, ctx, errors[output], "err", COLOURS[output], false);
  });
}

function drawSums(u) {
  clipped(u, (ctx) => {
    for (const axis of ["RA", "DE"]) {
      const { at, lo, hi, end } = sums[axis];
      ctx.strokeStyle = AXIS_COLOURS[axis];
      ctx.lineWidth = 1.5 * devicePixelRatio;
      ctx.beginPath();
      const first = Math.max(0, firstFrom(at, u.scales.x.min) - 1);
      for (let i = first; i < at.length; i++) {
        const x = u.valToPos(at[i], "x", true);
        if (i === first) ctx.moveTo(x, u.valToPos(lo[i], "y", true));
        ctx.lineTo(x, u.valToPos(lo[i], "y", true));
        ctx.lineTo(x, u.valToPos(hi[i], "y", true));
        ctx.lineTo(x, u.valToPos(end[i], "y", true));
        if (at[i] > u.scales.x.max) break;
      }
      ctx.stroke();
    }
  });
}

// The least and most of the columns in view, 0 included, padded.
function rangeOf(list, min, max, least) {
  let low = 0;
  let high = 0;
  for (const series of list)
    for (let i = firstFrom(series.at, min); i < series.at.length && series.at[i] <= max; i++) {
      low = Math.min(low, series.lo[i]);
      high = Math.max(high, series.hi[i]);
    }
  const pad = Math.max(high - low, least) * 0.15;
  return [low - pad, high + pad];
}

const plots = [];

function plotOptions(element, height, options) {
  return {
    width: Math.max(300, element.clientWidth),
    height,
    legend: { show: false },
    cursor: { y: false, points: { show: false }, drag: { x: true, y: false, setScale: false, dist: 4 } },
    hooks: { setSelect: [zoomFromSelection], ...options.hooks },
    scales: { x: { time: true, auto: false, range: () => [view.min, view.max] }, ...options.scales },
    axes: [timeAxis(), ...options.axes],
    series: [{}, { show: false, ...(options.firstScale ? { scale: options.firstScale } : {}) }],
    padding: [null, RIGHT_PX, null, null],
  };
}

function makePlots() {
  const empty = [[nightMin, nightMax], [null, null]];
  const timelineElement = document.getElementById("chart");
  const timeline = new uPlot(
    plotOptions(timelineElement, 230, {
      scales: { y: { auto: false, range: [-0.6, LANE_NAMES.length - 0.4] } },
      axes: [{ font: FONT, splits: () => LANE_NAMES.map((_, i) => i), values: (u, values) => values.map((v) => LANE_NAMES[v] ?? ""), size: LEFT_PX }],
      hooks: { drawClear: [drawBands], draw: [drawTimeline] },
    }),
    empty,
    timelineElement
  );
  const timingElement = document.getElementById("timing-chart");
  const timing = new uPlot(
    {
      ...plotOptions(timingElement, 220, {
        scales: {
          err: { auto: false, range: () => rangeOf(OUTPUTS.map((o) => errors[o]), view.min, view.max, 0.2) },
          late: { auto: false, range: () => rangeOf([lateness], view.min, view.max, 10) },
        },
        axes: [
          { scale: "err", font: FONT, labelFont: FONT, label: "on-time error, ms", labelSize: LABEL_PX, size: LEFT_PX - LABEL_PX },
          { scale: "late", side: 1, font: FONT, labelFont: FONT, label: "lateness, ms", labelSize: LABEL_PX, size: RIGHT_PX - LABEL_PX, grid: { show: false } },
        ],
        hooks: { drawClear: [drawBands], draw: [drawTiming] },
        firstScale: "err",
      }),
      padding: [null, null, null, null],
    },
    [[nightMin, nightMax], [null, null], [null, null]].slice(0, 2),
    timingElement
  );
  const sumsElement = document.getElementById("sums-chart");
  const sumPlot = new uPlot(
    plotOptions(sumsElement, 200, {
      scales: { y: { auto: false, range: () => rangeOf([sums.RA, sums.DE], view.min, view.max, 10) } },
      axes: [{ font: FONT, labelFont: FONT, label: "sum asked, s", labelSize: LABEL_PX, size: LEFT_PX - LABEL_PX,
        values: (u, splits) => splits.map((v) => String(Math.round(v) / 1000)) }],
      hooks: { drawClear: [drawBands], draw: [drawSums] },
    }),
    empty,
    sumsElement
  );
  plots.push(timeline, timing, sumPlot);
  for (const u of plots) u.over.addEventListener("dblclick", () => zoomTo(nightMin, nightMax));
  const lengths = makeLengths();
  window.addEventListener("resize", () => {
    for (const u of [...plots, lengths]) u.setSize({ width: Math.max(300, u.root.parentElement.clientWidth), height: u.height });
  });
  return { timeline, timing, sums: sumPlot, lengths };
}

// The guider's pulse lengths per direction: each bucket's four counts side by side.
function makeLengths() {
  const width = DATA.lengths.width_ms;
  const counts = DATA.lengths.counts;
  const buckets = counts["RA+"].length;
  const element = document.getElementById("lengths-chart");
  const most = Math.max(1, ...OUTPUTS.flatMap((o) => counts[o]));
  document.getElementById("lengths-keys").textContent = "Pulse lengths asked, per direction, in buckets of " + width +
    " ms: " + OUTPUTS.map((o) => o + " " + counts[o].reduce((a, b) => a + b, 0)).join(", ") + ".";
  const draw = (u) =>
    clipped(u, (ctx) => {
      const slot = (u.valToPos(width, "x", true) - u.valToPos(0, "x", true)) / (OUTPUTS.length + 1);
      OUTPUTS.forEach((output, k) => {
        ctx.fillStyle = COLOURS[output];
        counts[output].forEach((n, b) => {
          if (!n) return;
          const left = Math.round(u.valToPos(b * width, "x", true) + (k + 0.5) * slot);
          const top = Math.round(u.valToPos(n, "y", true));
          ctx.fillRect(left, top, Math.max(1, Math.round(slot)), Math.round(u.valToPos(0, "y", true)) - top);
        });
      });
    });
  return new uPlot(
    {
      width: Math.max(300, element.clientWidth),
      height: 180,
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: false, auto: false, range: [0, width * buckets] }, y: { auto: false, range: [0, most * 1.1] } },
      axes: [
        { font: FONT, labelFont: FONT, label: "pulse length, ms", labelSize: LABEL_PX, space: 60 },
        { font: FONT, labelFont: FONT, label: "pulses", labelSize: LABEL_PX, size: LEFT_PX - LABEL_PX },
      ],
      series: [{}, { show: false }],
      padding: [null, RIGHT_PX, null, null],
      hooks: { draw: [draw] },
    },
    [[0, width * buckets], [null, null]],
    element
  );
}

function zoomTo(min, max) {
  view.min = min;
  view.max = Math.max(max, min + 0.005);
  for (const u of plots) u.setScale("x", { min: view.min, max: view.max });
}

function zoomFromSelection(u) {
  if (u.select.width < 4) return;
  const min = u.posToVal(u.select.left, "x");
  const max = u.posToVal(u.select.left + u.select.width, "x");
  u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
  zoomTo(min, max);
}

showFacts();
const made = makePlots();
document.getElementById("whole").addEventListener("click", () => zoomTo(nightMin, nightMax));
// For a reader in the browser's console, and the report's tests: the plots, the data as
// drawn, and the zoom.
window.report = { ...made, drawn: { bars, errors, lateness, marks, sums }, zoomTo, view };
