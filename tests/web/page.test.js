// The web page of wxorvalisd --http in Debian's headless chromium, judged by screenshots
// and by what its plots drew: the pad lit mid-pulse, the bar the pulse leaves, a page
// opened mid-pulse with the part already run, the page reconnecting by itself, the event stream as curl shows it,
// its times in the server's zone, its labels at 360 px, the timing plot against the
// record, and a frame the mount did not carry out counted under its own name.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Browser, Daemon, FrameClient, Guide, IndiServer, countPixels, plotReader, waitFor } = require("./kit.js");

const { drawnAt, timeLabels } = plotReader("orvalis");

const RA_PLUS_BAR = [0xd9, 0x54, 0x1e];
const DE_PLUS_BAR = [0x2e, 0x8b, 0x57];
const OUTPUTS = { "RA+": "#out-RA\\+", "RA-": "#out-RA-", "DE+": "#out-DE\\+", "DE-": "#out-DE-" };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const live = (page) => waitFor("the page to be live", () => page.$eval("#link", (e) => e.textContent === "live"));
const lit = (page, output) => page.$eval(OUTPUTS[output], (e) => e.classList.contains("on"));

// What the pad's screenshot shows: the outputs in the lit orange.
async function litOnScreen(page) {
  const shown = {};
  for (const output of Object.keys(OUTPUTS)) shown[output] = (await countPixels(page, OUTPUTS[output], "warm")) > 50;
  return shown;
}

// One server with its web page and one browser for each test, ended whatever the outcome;
// `env` is the environment each adds (TZ).
async function withServer(args, body, env = { daemon: {}, browser: {} }) {
  const daemon = new Daemon(["--http", "0", ...args], env.daemon);
  const browser = await Browser.start(env.browser);
  try {
    await body(daemon, await daemon.ports(), browser);
  } finally {
    await browser.stop();
    await daemon.stop();
  }
}

// The guide tool over one connection for `body`, closed whatever the outcome (an open one
// keeps the test runner from ending).
async function withGuide(port, body) {
  const guide = new Guide(port);
  try {
    await body(guide);
  } finally {
    await guide.close();
  }
}

test("mid-pulse the pad shows RA+ lit and the others at rest; after it the timeline holds RA+'s bar", () =>
  withServer([], async (daemon, ports, browser) => {
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await live(page);
    assert.strictEqual(await countPixels(page, "#chart", RA_PLUS_BAR, 30), 0, "a bar before any pulse");
    await withGuide(ports.guide, async (guide) => {
      guide.send(1500, 0);
      await waitFor("RA+ lit in the page", () => lit(page, "RA+"));
      assert.deepStrictEqual(await litOnScreen(page), { "RA+": true, "RA-": false, "DE+": false, "DE-": false });
      await waitFor("RA+ back at rest", () => lit(page, "RA+").then((on) => !on), 5000);
      assert.deepStrictEqual(await litOnScreen(page), { "RA+": false, "RA-": false, "DE+": false, "DE-": false });
      // 1.5 s of the 180 s window is about 7 px wide and 12 px high.
      await waitFor("RA+'s bar on the timeline", async () => (await countPixels(page, "#chart", RA_PLUS_BAR, 30)) > 40);
      assert.strictEqual(await countPixels(page, "#chart", DE_PLUS_BAR, 30), 0, "a DE+ bar without a DE+ pulse");
      assert.match(await page.$eval("#carried_out", (e) => e.textContent), /^1$/);
    });
  }));

test("a page opened during a pulse shows the output already lit", () =>
  withServer([], async (daemon, ports, browser) => {
    await withGuide(ports.guide, async (guide) => {
      // The longest DE pulse a frame holds: a browser started on two loaded cores took
      // most of 3 s to show its first page. The stop at the end cuts the pulse short.
      guide.send(0, -9999);
      await waitFor("DE- on", async () => (await (await fetch(`http://127.0.0.1:${ports.web}/status`)).json()).outputs["DE-"]);
      const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
      await live(page);
      assert.deepStrictEqual(await litOnScreen(page), { "RA+": false, "RA-": false, "DE+": false, "DE-": true });
    });
  }));

test("a page opened during a pulse draws the part of it already run too", () =>
  withServer([], async (daemon, ports, browser) => {
    await withGuide(ports.guide, async (guide) => {
      // RA+ runs first and is over when the page opens; DE- is the longest a frame holds,
      // for a browser slow to start on loaded cores. The stop at the end cuts it short.
      guide.send(1500, -9999);
      await waitFor("DE- on", async () => (await (await fetch(`http://127.0.0.1:${ports.web}/status`)).json()).outputs["DE-"], 5000);
      const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
      await live(page);
      assert.deepStrictEqual(await litOnScreen(page), { "RA+": false, "RA-": false, "DE+": false, "DE-": true });
      // 1.5 s of the 180 s window is about 7 px wide and 12 px high; drawn while DE- still
      // runs, so from what the page was sent when it opened, not from the frame's record.
      await waitFor("RA+'s bar on the timeline", async () => (await countPixels(page, "#chart", RA_PLUS_BAR, 30)) > 40, 2000);
      assert.ok(await lit(page, "DE-"), "the pulse was over before RA+'s bar was drawn");
    });
  }));

test("the page reconnects by itself after the server restarts, and shows the new server's pulses", async () => {
  const browser = await Browser.start();
  let daemon = new Daemon(["--http", "0"]);
  try {
    const { web } = await daemon.ports();
    const page = await browser.open(`http://127.0.0.1:${web}/`);
    await live(page);
    await daemon.stop();
    await waitFor("the page to say the server is away", () => page.$eval("#link", (e) => e.textContent !== "live"));
    daemon = new Daemon(["--http", String(web)]);
    const ports = await daemon.ports();
    await waitFor("the page to be live again", () => page.$eval("#link", (e) => e.textContent === "live"), 10000);
    await withGuide(ports.guide, async (guide) => {
      guide.send(1000, 0);
      await waitFor("RA+ lit after the restart", () => lit(page, "RA+"));
      assert.strictEqual((await litOnScreen(page))["RA+"], true);
    });
  } finally {
    await browser.stop();
    await daemon.stop();
  }
});

test("curl -N /events gives the record's lines, each as it is written", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-web-"));
  const record = path.join(dir, "run.jsonl");
  const daemon = new Daemon(["--http", "0", "--record", record]);
  let curl = null;
  try {
    const ports = await daemon.ports();
    curl = spawn("curl", ["-sN", `http://127.0.0.1:${ports.web}/events`]);
    let stream = "";
    curl.stdout.on("data", (d) => (stream += d));
    await waitFor("the stream's hello", () => stream.includes("event: hello"));
    await withGuide(ports.guide, async (guide) => {
      guide.send(120, -80);
      await sleep(400);
      guide.send(0, 0);
      await waitFor("two record events", () => (stream.match(/^event: record$/gm) || []).length === 2);
    });
    const records = [...stream.matchAll(/^event: record\ndata: (.*)$/gm)].map((m) => m[1]);
    assert.deepStrictEqual(records, fs.readFileSync(record, "utf8").trimEnd().split("\n"));
    const switches = [...stream.matchAll(/^event: output\ndata: (.*)$/gm)].map((m) => JSON.parse(m[1]));
    assert.deepStrictEqual(switches.map((s) => s.output + (s.on ? " on" : " off")), ["RA+ on", "RA+ off", "DE- on", "DE- off"]);
    const spans = JSON.parse(records[0]).outputs;
    assert.deepStrictEqual([switches[0].mono_us, switches[1].mono_us], [spans[0].on_mono_us, spans[0].off_mono_us]);
  } finally {
    if (curl) curl.kill();
    await daemon.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

const PLOTS = ["timeline", "timing"];

// A draw after the latest change: the page draws on the next animation frame.
const drawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

async function chooseWindow(page, seconds) {
  await page.click(`[data-window="${seconds}"]`);
  await drawn(page);
}

function readRecord(file) {
  return fs.readFileSync(file, "utf8").trimEnd().split("\n").map((line) => JSON.parse(line));
}

test("every time is 24-hour ISO in the server's zone, named on the page, whatever the browser's zone", () =>
  withServer(
    [],
    async (daemon, ports, browser) => {
      const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
      await live(page);
      await withGuide(ports.guide, async (guide) => {
        guide.send(300, 0);
        await waitFor("the pulse's record", async () => (await text(page, "#carried_out")) === "1");
      });
      assert.match(await text(page, "#zone"), /UTC\+05:30/);
      const serverClock = (seconds, digits) => new Date(Math.round((seconds + 5.5 * 3600) * 1000)).toISOString().slice(11, 19 + digits);
      for (const seconds of [30, 180, 900]) {
        await chooseWindow(page, seconds);
        for (const plot of PLOTS) {
          const labels = await timeLabels(page, plot);
          assert.ok(labels.length >= 2, `${plot}, ${seconds} s: ${labels.length} labels`);
          for (const { split, label } of labels) {
            assert.match(label, /^([01]\d|2[0-3]):[0-5]\d:[0-5]\d$/, `${plot}, ${seconds} s`);
            assert.strictEqual(label, serverClock(split, 0), `${plot}, ${seconds} s: the label of ${split}`);
          }
        }
      }
      for (const line of (await text(page, "#log")).trimEnd().split("\n"))
        assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+05:30 /);
      assert.doesNotMatch(await page.$eval("body", (e) => e.innerText), /\d\s*(am|pm)\b/i);

      // The tooltip of RA+'s bar, found on its row of the 30 s timeline.
      await chooseWindow(page, 30);
      const bar = await page.evaluate(() => {
        const u = window.orvalis.timeline;
        const y = Math.round(u.valToPos(6, "y", true));
        const row = u.ctx.getImageData(0, y, u.ctx.canvas.width, 1).data;
        for (let x = 0; x < row.length / 4; x++)
          if (row[4 * x] === 0xd9 && row[4 * x + 1] === 0x54 && row[4 * x + 2] === 0x1e) {
            const box = u.ctx.canvas.getBoundingClientRect();
            return { x: box.left + x / devicePixelRatio + 1, y: box.top + y / devicePixelRatio };
          }
        return null;
      });
      assert.ok(bar, "RA+'s bar on its row");
      await page.mouse.move(bar.x, bar.y);
      await waitFor("the bar's tooltip", () => page.$eval("#tip", (e) => !e.hidden));
      // How long it was on is the machine's to say (a loaded one sleeps past 300 ms); the form is the page's.
      assert.match(await text(page, "#tip"), /^RA\+ on at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+05:30\nasked 300 ms, on 3\d\d\.\d{3} ms/);
    },
    { daemon: { TZ: "Asia/Kolkata" }, browser: { TZ: "America/New_York" } }
  ));

test("at 360 px no two time labels touch, in any window or zoomed in, and the shortest pulse stays a few pixels wide", () =>
  withServer([], async (daemon, ports, browser) => {
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await page.setViewport({ width: 360, height: 1100 });
    await live(page);
    await withGuide(ports.guide, async (guide) => {
      guide.send(5, 0);
      await waitFor("the pulse's record", async () => (await text(page, "#carried_out")) === "1");
    });
    // A second's zoom on the narrower timing plot may fit one label only.
    const checkLabels = async (what, least = 2) => {
      for (const plot of PLOTS) {
        const labels = await timeLabels(page, plot);
        assert.ok(labels.length >= least, `${what}, ${plot}: ${labels.length} labels`);
        for (let i = 0; i < labels.length; i++) {
          assert.ok(labels[i].left >= 0 && labels[i].right <= labels[i].canvas, `${what}, ${plot}: ${labels[i].label} cut at the edge`);
          if (i > 0) assert.ok(labels[i - 1].right < labels[i].left, `${what}, ${plot}: ${labels[i - 1].label} touches ${labels[i].label}`);
        }
      }
    };
    const barPixels = () => page.evaluate(() => {
      const u = window.orvalis.timeline;
      const row = u.ctx.getImageData(0, Math.round(u.valToPos(6, "y", true)), u.ctx.canvas.width, 1).data;
      let count = 0;
      for (let x = 0; x < row.length; x += 4) if (row[x] === 0xd9 && row[x + 1] === 0x54 && row[x + 2] === 0x1e) count++;
      return count / devicePixelRatio;
    });
    for (const seconds of [30, 180, 900]) {
      await chooseWindow(page, seconds);
      await checkLabels(`${seconds} s`);
      assert.ok((await barPixels()) >= 3, `${seconds} s: the 5 ms pulse is ${await barPixels()} px wide`);
    }
    // Zoomed in to 0.6 s just before now, by dragging across the timeline.
    await chooseWindow(page, 30);
    const over = await page.$eval("#chart .u-over", (e) => {
      const box = e.getBoundingClientRect();
      return { right: box.right, width: box.width, middle: box.top + box.height / 2 };
    });
    await page.mouse.move(over.right - 4, over.middle);
    await page.mouse.down();
    await page.mouse.move(over.right - 4 - (over.width * 0.6) / 30, over.middle, { steps: 4 });
    await page.mouse.up();
    await drawn(page);
    assert.strictEqual(await page.$eval("#live", (e) => e.hidden), false, "the way back to live");
    const zoomed = await timeLabels(page, "timeline");
    assert.ok(zoomed.every(({ label }) => /^\d\d:\d\d:\d\d\.\d{1,3}$/.test(label)), JSON.stringify(zoomed.map((l) => l.label)));
    await checkLabels("zoomed in", 1);
    assert.ok(
      await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
      "the page is wider than the window"
    );
  }));

test("the timing plot has each output's on-time error and each frame's lateness where the record puts them, and its summary", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-web-"));
  const record = path.join(dir, "run.jsonl");
  return withServer(["--record", record], async (daemon, ports, browser) => {
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await live(page);
    await chooseWindow(page, 30);
    const client = await FrameClient.connect(ports.guide);
    // The client's clock stands still while the server's runs on: 400 ms late, then on
    // time again, then late past the limit, then junk.
    const steps = [[0, 1000, 60, 0], [400, 1000, 0, -90], [600, 2000, -150, 40], [2600, 2000, 30, 0]];
    for (const [after, stamp, ra, de] of steps) {
      await sleep(after);
      client.send(stamp, ra, de);
    }
    await sleep(200);
    client.sendBytes("junkjunkjunkjunkjunkj");
    await waitFor("the five record lines", () => fs.existsSync(record) && readRecord(record).length === 5, 10000);
    await waitFor("the page to count the invalid reading", async () => (await text(page, "#invalid")) === "1");
    await drawn(page);
    const lines = readRecord(record);
    assert.deepStrictEqual(lines.map((l) => l.verdict), ["ran", "ran", "ran", "late", "invalid"]);
    const colours = { "RA+": RA_PLUS_BAR, "RA-": [0x2a, 0x6f, 0xbb], "DE+": DE_PLUS_BAR, "DE-": [0x8a, 0x6d, 0x3b] };
    const errors = [];
    for (const line of lines.filter((l) => l.verdict === "ran")) {
      const wallOf = (mono) => (mono + line.recv_wall_us - line.recv_mono_us) / 1e6;
      for (const span of line.outputs) {
        const asked = Math.abs(span.output.startsWith("RA") ? line.run_ra : line.run_de);
        const error = (span.off_mono_us - span.on_mono_us) / 1000 - asked;
        errors.push(error);
        assert.ok(await drawnAt(page, "timing", wallOf(span.on_mono_us), error, "err", colours[span.output]),
          `frame ${line.frame} ${span.output}: no point at ${error} ms`);
      }
    }
    assert.strictEqual(errors.length, 4);
    for (const line of lines.filter((l) => l.late_ms !== undefined))
      assert.ok(await drawnAt(page, "timing", line.recv_wall_us / 1e6, line.late_ms, "late", [0x55, 0x55, 0x55], 6),
        `frame ${line.frame}: no point at ${line.late_ms} ms late`);
    // The client waits 400 ms, but lateness runs from when the server read the first frame,
    // which a busy machine reads a little later than it reads the next (398 ms seen).
    assert.ok(lines[1].late_ms >= 300 && lines[1].late_ms < 2000 && lines[3].late_ms >= 2000,
      JSON.stringify(lines.map((l) => l.late_ms)));
    // The late and the invalid frame, each on its own row in its own colour.
    assert.ok(await drawnAt(page, "timeline", lines[3].recv_wall_us / 1e6, 1, "y", [0xc9, 0x8a, 0x00]), "the late mark");
    assert.ok(await drawnAt(page, "timeline", lines[4].recv_wall_us / 1e6, 0, "y", [0xc6, 0x28, 0x28]), "the invalid mark");

    const worst = errors.reduce((w, e) => (Math.abs(e) > Math.abs(w) ? e : w), 0);
    const sorted = [...errors].sort((a, b) => a - b);
    const median = (sorted[1] + sorted[2]) / 2;
    // Thousandths below 10 ms, tenths from there (a loaded machine's sleep overran by 13.5 ms).
    const signed = (ms) => (ms >= 0 ? "+" : "") + ms.toFixed(Math.abs(ms) < 10 ? 3 : 1) + " ms";
    const summary = await text(page, "#summary");
    assert.ok(summary.includes(`Last 4 outputs carried out: on-time error median ${signed(median)}, worst ${signed(worst)}.`), summary);
    assert.ok(summary.includes(`worst ${Math.max(...lines.filter((l) => l.late_ms !== undefined).map((l) => l.late_ms))} ms.`), summary);
    client.close();
  }).finally(() => fs.rmSync(dir, { recursive: true, force: true }));
});

test("a frame the mount did not carry out is counted as not carried out, in the page and in /status", async () => {
  const indi = await IndiServer.start();
  try {
    await withServer(["--indi", `127.0.0.1:${indi.port}`, "--mount", IndiServer.DEVICE], async (daemon, ports, browser) => {
      const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
      await live(page);
      await withGuide(ports.guide, async (guide) => {
        guide.send(200, 0);
        await waitFor("the pulse the mount carried out", async () => (await text(page, "#carried_out")) === "1", 10000);
        await indi.kill();
        await waitFor("the server to see the mount gone", () => daemon.err.includes("lost the INDI server"), 10000);
        guide.send(150, 0);
        await waitFor("the frame the mount could not carry out", async () => (await text(page, "#not_carried_out")) === "1", 10000);
      });
      assert.strictEqual(await text(page, "#carried_out"), "1");
      const status = await (await fetch(`http://127.0.0.1:${ports.web}/status`)).json();
      assert.deepStrictEqual([status.ran, status.carried_out, status.not_carried_out], [2, 1, 1]);
      assert.match(await text(page, "#summary"), /^Last 1 outputs carried out: .*the mount's report of it done\.$/);
    });
  } finally {
    await indi.stop();
  }
});
