// wxorvalis-report on a record that the real wxorvalisd wrote with known frames (on time,
// late, capped, a 5 ms pulse, invalid input, a second connection, a pulse cut by the stop,
// and, through an INDI mount whose server is killed, one the mount carried out and one it
// could not): the summary equals the figures this test computes from the record itself,
// and in headless chromium from file:// the plots have their points within a pixel of
// the record's values, zoom down to one pulse, ask for nothing outside the page, and keep
// their labels apart at 360 px.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { Browser, Daemon, FrameClient, IndiServer, plotReader, waitFor } = require("./kit.js");

const COLOURS = { "RA+": [0xd9, 0x54, 0x1e], "RA-": [0x2a, 0x6f, 0xbb], "DE+": [0x2e, 0x8b, 0x57], "DE-": [0x8a, 0x6d, 0x3b] };
const MARKS = { invalid: [0, [0xc6, 0x28, 0x28]], late: [1, [0xc9, 0x8a, 0x00]], failed: [2, [0x6a, 0x1b, 0x9a]] };
const LANES = { "DE-": 3, "DE+": 4, "RA-": 5, "RA+": 6 };
const TIME_PLOTS = ["timeline", "timing", "sums"];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const plots = plotReader("report");

let dir;
let record;
let page;
let lines;
let data;

function readRecord(file) {
  return fs.readFileSync(file, "utf8").trimEnd().split("\n").map((line) => JSON.parse(line));
}

// The daemon with its record, the lines it has written awaited after each step.
async function run(args, steps) {
  const daemon = new Daemon(["--http", "0", "--record", record, ...args]);
  try {
    await steps(daemon, await daemon.ports());
  } finally {
    await daemon.stop();
  }
}
const recorded = (count) => waitFor(`${count} record lines`, () => fs.existsSync(record) && readRecord(record).length >= count, 15000);

async function makeRecord() {
  await run(["--max-pulse", "300"], async (daemon, ports) => {
    const client = await FrameClient.connect(ports.guide);
    const start = Date.now();
    // Stamps that follow the test's clock are on time; a stamp that stands still is late.
    const onTime = () => 1000 + Date.now() - start;
    client.send(1000, 60, 0);
    await recorded(1);
    client.send(onTime(), 0, -90);
    await recorded(2);
    client.send(onTime(), -500, 40); // cut to 300 ms
    await recorded(3);
    await sleep(2100);
    client.send(1000, 30, 0); // 2.1 s behind: late
    await recorded(4);
    client.send(onTime(), 5, 0);
    await recorded(5);
    // The record as far as the running server has written it.
    const sofar = execFileSync(process.env.WXORVALIS_REPORT, [record, "-o", "-"], { encoding: "utf8" });
    const sofarData = JSON.parse(/<script type="application\/json" id="data">(.*?)<\/script>/s.exec(sofar)[1]);
    assert.deepStrictEqual([sofarData.read_lines, sofarData.broken_count, sofarData.summary.ran], [5, 0, 4]);
    client.sendBytes("junkjunkjunkjunkjunkj");
    await recorded(6);
    client.close();
    const second = await FrameClient.connect(ports.guide);
    second.send(5000, 0, 120);
    await recorded(7);
    second.send(5000 + 400, -80, 0);
    await recorded(8);
    second.send(5000 + 2000, 2000, 0); // cut to 300 ms, and stopped in the middle
    await sleep(150);
    daemon.child.kill("SIGTERM");
    await daemon.exited;
    second.close();
  });
  await recorded(9);
  const indi = await IndiServer.start();
  try {
    await run(["--indi", `127.0.0.1:${indi.port}`, "--mount", IndiServer.DEVICE], async (daemon, ports) => {
      const client = await FrameClient.connect(ports.guide);
      const start = Date.now();
      client.send(1000, 200, 0);
      await recorded(10);
      await indi.kill();
      await waitFor("the server to see the mount gone", () => daemon.err.includes("lost the INDI server"), 10000);
      client.send(1000 + Date.now() - start, 150, 0);
      await recorded(11);
      client.close();
    });
  } finally {
    await indi.stop();
  }
}

// The figures of the summary, from the record's lines alone.
function figuresOf(lines) {
  const rank = (values, percent) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.max(1, Math.ceil((percent * sorted.length) / 100)) - 1];
  };
  const ranks = (values, unit) => values.length
    ? { count: values.length, ["median_" + unit]: rank(values, 50), ["p95_" + unit]: rank(values, 95),
        ["worst_" + unit]: values.reduce((w, v) => (Math.abs(v) >= Math.abs(w) ? v : w), 0) }
    : { count: 0 };
  const ran = lines.filter((l) => l.verdict === "ran");
  const failures = {};
  for (const l of ran.filter((l) => !l.carried_out)) failures[l.failure || "stopped"] = (failures[l.failure || "stopped"] || 0) + 1;
  let connections = 0;
  let longest = 0;
  lines.forEach((l, i) => {
    const previous = lines[i - 1];
    if (!previous || previous.connection !== l.connection || l.frame === 1) connections++;
    else longest = Math.max(longest, l.recv_mono_us - previous.recv_mono_us);
  });
  const error = {};
  for (const output of Object.keys(COLOURS)) {
    const asked = (l) => 1000 * Math.abs(output.startsWith("RA") ? l.run_ra : l.run_de);
    const values = ran.filter((l) => l.carried_out).flatMap((l) =>
      l.outputs.filter((o) => o.output === output && o.off_mono_us !== null).map((o) => o.off_mono_us - o.on_mono_us - asked(l)));
    error[output] = ranks(values, "us");
  }
  return {
    lines: lines.length,
    first_wall: lines[0].recv_wall,
    last_wall: lines[lines.length - 1].recv_wall,
    zone: lines[0].recv_wall.slice(-6),
    server_starts: lines.filter((l) => l.frame === 1).length,
    connections,
    ran: ran.length,
    late: lines.filter((l) => l.verdict === "late").length,
    invalid_lines: lines.filter((l) => l.verdict === "invalid").length,
    reads: lines.filter((l) => l.verdict === "invalid").reduce((sum, l) => sum + l.reads, 0),
    carried_out: ran.filter((l) => l.carried_out).length,
    not_carried_out: ran.filter((l) => !l.carried_out).length,
    capped: ran.filter((l) => l.capped).length,
    stopped: ran.filter((l) => l.stopped).length,
    failures: Object.entries(failures).sort().map(([why, count]) => ({ why, count })),
    longest_gap_us: longest,
    error,
    lateness: ranks(lines.filter((l) => l.late_ms !== undefined).map((l) => l.late_ms), "ms"),
  };
}

const drawn = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The width in CSS pixels of the run of `colour` on the row of `lane` through `at`.
function barWidthAt(at, lane, colour) {
  return page.evaluate(
    (at, lane, colour) => {
      const u = window.report.timeline;
      const row = u.ctx.getImageData(0, Math.round(u.valToPos(lane, "y", true)), u.ctx.canvas.width, 1).data;
      const is = (x) => row[4 * x] === colour[0] && row[4 * x + 1] === colour[1] && row[4 * x + 2] === colour[2];
      let left = Math.round(u.valToPos(at, "x", true));
      if (!is(left)) return 0;
      let right = left;
      while (is(left - 1)) left--;
      while (is(right + 1)) right++;
      return (right - left + 1) / devicePixelRatio;
    },
    at, lane, colour
  );
}

let browser;
let server;
let asked = 0;
const requests = [];

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-report-"));
  record = path.join(dir, "night.jsonl");
  await makeRecord();
  lines = readRecord(record);
  execFileSync(process.env.WXORVALIS_REPORT, [record]);
  const html = fs.readFileSync(path.join(dir, "night.html"), "utf8");
  data = JSON.parse(/<script type="application\/json" id="data">(.*?)<\/script>/s.exec(html)[1]);
  // Where a page that reached out would be heard.
  server = http.createServer((request, response) => {
    asked++;
    response.end("x");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  browser = await Browser.start();
  const context = await browser.browser.createBrowserContext();
  page = await context.newPage();
  page.on("request", (request) => requests.push(request.url()));
  await page.goto("file://" + path.join(dir, "night.html"));
  await drawn();
});

after(async () => {
  if (browser) await browser.stop();
  if (server) server.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test("the record holds the known frames", () => {
  assert.deepStrictEqual(lines.map((l) => l.verdict),
    ["ran", "ran", "ran", "late", "ran", "invalid", "ran", "ran", "ran", "ran", "ran"], JSON.stringify(lines));
  assert.ok(lines[2].capped && lines[8].capped && lines[8].stopped, "capped, and stopped mid-pulse");
  assert.ok(lines[9].carried_out && !lines[10].carried_out && lines[10].failure, "the mount's last frame not carried out");
});

test("the summary's figures are those of the record, computed apart", () => {
  const expected = figuresOf(lines);
  const summary = data.summary;
  const { longest_gap_us, ...figures } = expected;
  const shown = {};
  for (const key of Object.keys(figures)) shown[key] = summary[key];
  assert.deepStrictEqual(shown, figures);
  assert.strictEqual(summary.longest_gap.us, longest_gap_us);
  assert.strictEqual(data.broken_count, 0);
  assert.strictEqual(summary.server_starts, 2);
  assert.strictEqual(summary.connections, 3);
  // The same record on standard input, the page on standard output: the same figures.
  const piped = execFileSync(process.env.WXORVALIS_REPORT, ["-"], { input: fs.readFileSync(record), encoding: "utf8" });
  const pipedData = JSON.parse(/<script type="application\/json" id="data">(.*?)<\/script>/s.exec(piped)[1]);
  assert.strictEqual(pipedData.record, "standard input");
  assert.deepStrictEqual(pipedData.summary, summary);
  assert.deepStrictEqual(pipedData.columns, data.columns);
});

test("the page says the summary in the record's zone, 24-hour, and names the zone", async () => {
  const text = (selector) => page.$eval(selector, (e) => e.textContent);
  assert.strictEqual(await text("#zone"), "24-hour times, the record's zone UTC" + lines[0].recv_wall.slice(-6));
  assert.match(await text("#span"), new RegExp("^From " + lines[0].recv_wall.replace(/[+.]/g, "\\$&") + " to "));
  for (const [id, figure] of [["carried_out", "carried_out"], ["not_carried_out", "not_carried_out"], ["capped", "capped"],
    ["stopped", "stopped"], ["late", "late"], ["invalid_readings", "reads"], ["connections", "connections"]])
    assert.strictEqual(await text("#n-" + id), String(data.summary[figure]), id);
  for (const label of await plots.timeLabels(page, "timeline")) assert.match(label.label, /^([01]\d|2[0-3]):[0-5]\d:[0-5]\d(\.\d+)?$/);
});

test("the plots have a point, a bar or a mark within a pixel of each of the record's values", async () => {
  await page.click("#whole");
  await drawn();
  let bars = 0;
  const errors = [];
  for (const line of lines) {
    const at = line.recv_wall_us / 1e6;
    if (line.late_ms !== undefined)
      assert.ok(await plots.drawnAt(page, "timing", at, line.late_ms, "late", [0x55, 0x55, 0x55], 5), `frame ${line.frame}: lateness ${line.late_ms}`);
    const kind = line.verdict === "late" ? "late" : line.verdict === "invalid" ? "invalid" : line.carried_out === false ? "failed" : null;
    if (kind) assert.ok(await plots.drawnAt(page, "timeline", at, MARKS[kind][0], "y", MARKS[kind][1]), `frame ${line.frame}: ${kind} mark`);
    for (const span of line.outputs || []) {
      if (span.off_mono_us === null) continue;
      const on = (span.on_mono_us + line.recv_wall_us - line.recv_mono_us) / 1e6;
      const off = (span.off_mono_us + line.recv_wall_us - line.recv_mono_us) / 1e6;
      assert.ok(await plots.drawnAt(page, "timeline", (on + off) / 2, LANES[span.output], "y", COLOURS[span.output]), `frame ${line.frame}: ${span.output} bar`);
      bars++;
      if (!line.carried_out) continue;
      const error = (span.off_mono_us - span.on_mono_us) / 1000 - Math.abs(span.output.startsWith("RA") ? line.run_ra : line.run_de);
      errors.push({ frame: line.frame, output: span.output, on, error });
    }
  }
  // Each point in a view of its own half second: over the whole record a frame a few ms
  // after another (a new client's first) shares its pixel, and the later one's dot is on top.
  for (const { frame, output, on, error } of errors) {
    await page.evaluate((on) => window.report.zoomTo(on - 0.25, on + 0.25), on);
    await drawn();
    assert.ok(await plots.drawnAt(page, "timing", on, error, "err", COLOURS[output]), `frame ${frame}: ${output} error ${error} ms`);
  }
  await page.click("#whole");
  await drawn();
  assert.ok(bars >= 9, `${bars} bars`);
  // The running sum of RA after the last frame, at its time.
  const raSum = lines.filter((l) => l.ra !== undefined).reduce((sum, l) => sum + l.ra, 0);
  const last = lines.filter((l) => l.ra !== undefined).pop();
  assert.ok(await plots.drawnAt(page, "sums", last.recv_wall_us / 1e6, raSum, "y", COLOURS["RA+"], 2), `RA's sum ${raSum}`);
});

test("dragging across the timeline zooms every time plot in, down to a single 5 ms pulse a few pixels wide", async () => {
  const pulse = lines[4];
  const span = pulse.outputs[0];
  const on = (span.on_mono_us + pulse.recv_wall_us - pulse.recv_mono_us) / 1e6;
  // From the whole night in two drags: to the pulse's second, then to 40 ms round it.
  for (const [from, to] of [[on - 0.5, on + 0.5], [on - 0.02, on + 0.02]]) {
    const box = await page.$eval("#chart .u-over", (e) => {
      const b = e.getBoundingClientRect();
      return { left: b.left, top: b.top, height: b.height };
    });
    const x = (t) => page.evaluate((t) => window.report.timeline.valToPos(t, "x"), t);
    await page.mouse.move(box.left + (await x(from)), box.top + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.left + (await x(to)), box.top + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await drawn();
  }
  // Where the drag ended, to the pixel of the view before it (1 s over the plot).
  const plotWidth = await page.evaluate(() => window.report.timeline.bbox.width / devicePixelRatio);
  const pixel = 1 / plotWidth;
  const { min, max } = await page.evaluate(() => window.report.timeline.scales.x);
  assert.ok(Math.abs(min - (on - 0.02)) <= 2 * pixel && Math.abs(max - (on + 0.02)) <= 2 * pixel, JSON.stringify({ min, max, on }));
  for (const plot of TIME_PLOTS) {
    const scale = await page.evaluate((plot) => window.report[plot].scales.x, plot);
    assert.deepStrictEqual([scale.min, scale.max], [min, max], plot);
  }
  // 5 ms of the view, in whole pixels.
  const width = await barWidthAt(on + 0.0025, LANES["RA+"], COLOURS["RA+"]);
  const expected = ((span.off_mono_us - span.on_mono_us) / 1e6 / (max - min)) * plotWidth;
  assert.ok(Math.abs(width - expected) <= 1.5, `the 5 ms bar is ${width} px, not ${expected}`);
  for (const { label } of await plots.timeLabels(page, "timeline")) assert.match(label, /^\d\d:\d\d:\d\d\.\d{1,3}$/);
  await page.click("#whole");
  await drawn();
  assert.ok(await barWidthAt(on + 0.0025, LANES["RA+"], COLOURS["RA+"]) >= 4, "the 5 ms pulse over the whole night");
});

test("at 360 px no two time labels touch, over the whole night or zoomed in, and the page is no wider", async () => {
  await page.setViewport({ width: 360, height: 1400 });
  await page.evaluate(() => window.dispatchEvent(new Event("resize")));
  for (const [what, zoom] of [["whole night", null], ["zoomed in", 0.3], ["zoomed in far", 0.01]]) {
    if (zoom) await page.evaluate((zoom) => window.report.zoomTo(window.report.view.min, window.report.view.min + zoom), zoom);
    await drawn();
    for (const plot of TIME_PLOTS) {
      const labels = await plots.timeLabels(page, plot);
      assert.ok(labels.length >= 1, `${what}, ${plot}: no labels`);
      for (let i = 0; i < labels.length; i++) {
        assert.ok(labels[i].left >= 0 && labels[i].right <= labels[i].canvas, `${what}, ${plot}: ${labels[i].label} cut at the edge`);
        if (i > 0) assert.ok(labels[i - 1].right < labels[i].left, `${what}, ${plot}: ${labels[i - 1].label} touches ${labels[i].label}`);
      }
    }
  }
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth), "wider than the window");
  await page.setViewport({ width: 900, height: 700 });
});

test("the page asks for nothing outside itself, and its policy lets nothing out", async () => {
  const own = "file://" + path.join(dir, "night.html");
  assert.deepStrictEqual(requests.filter((url) => url !== own && !url.startsWith("data:")), []);
  const where = `http://127.0.0.1:${server.address().port}/`;
  const blocked = await page.evaluate(async (where) => {
    const tries = [];
    tries.push(fetch(where).then(() => "fetched", () => "refused"));
    const image = new Image();
    tries.push(new Promise((resolve) => {
      image.onload = () => resolve("loaded");
      image.onerror = () => resolve("refused");
      image.src = where + "picture.png";
    }));
    const script = document.createElement("script");
    tries.push(new Promise((resolve) => {
      script.onload = () => resolve("loaded");
      script.onerror = () => resolve("refused");
      script.src = where + "script.js";
      document.body.append(script);
    }));
    return Promise.all(tries);
  }, where);
  assert.deepStrictEqual(blocked, ["refused", "refused", "refused"]);
  await sleep(200);
  assert.strictEqual(asked, 0, "the test's server was asked");
});

test("a record of nothing but a kill's partial line still makes a page, which says so and names the line", async () => {
  const broken = path.join(dir, "broken.jsonl");
  fs.writeFileSync(broken, '{"frame":1,"connection":1,"recv_mo');
  execFileSync(process.env.WXORVALIS_REPORT, [broken], { stdio: "ignore" });
  const context = await browser.browser.createBrowserContext();
  const other = await context.newPage();
  const errors = [];
  other.on("pageerror", (error) => errors.push(String(error)));
  await other.goto("file://" + path.join(dir, "broken.html"));
  assert.deepStrictEqual(errors, []);
  assert.strictEqual(await other.$eval("#span", (e) => e.textContent), "The record has no lines.");
  assert.match(await other.$eval("#broken", (e) => e.textContent), /^1 of 1 lines skipped: line 1 \(not complete \(no line end\)\)\.$/);
  await context.close();
});
