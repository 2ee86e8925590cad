// The web page of wxorvalisd --http in Debian's headless chromium, judged by screenshots:
// the pad lit mid-pulse, the bar the pulse leaves, a page opened mid-pulse, the page
// reconnecting by itself, and the event stream as curl shows it.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Browser, Daemon, Guide, countPixels, waitFor } = require("./kit.js");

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

// One server with its web page and one browser for each test, ended whatever the outcome.
async function withServer(args, body) {
  const daemon = new Daemon(["--http", "0", ...args]);
  const browser = await Browser.start();
  try {
    await body(daemon, await daemon.ports(), browser);
  } finally {
    await browser.stop();
    await daemon.stop();
  }
}

test("mid-pulse the pad shows RA+ lit and the others at rest; after it the timeline holds RA+'s bar", () =>
  withServer([], async (daemon, ports, browser) => {
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await live(page);
    assert.strictEqual(await countPixels(page, "#chart", RA_PLUS_BAR, 30), 0, "a bar before any pulse");
    const guide = new Guide(ports.guide);
    guide.send(1500, 0);
    await waitFor("RA+ lit in the page", () => lit(page, "RA+"));
    assert.deepStrictEqual(await litOnScreen(page), { "RA+": true, "RA-": false, "DE+": false, "DE-": false });
    await waitFor("RA+ back at rest", () => lit(page, "RA+").then((on) => !on), 5000);
    assert.deepStrictEqual(await litOnScreen(page), { "RA+": false, "RA-": false, "DE+": false, "DE-": false });
    // 1.5 s of the 180 s window is about 7 px wide and 12 px high.
    await waitFor("RA+'s bar on the timeline", async () => (await countPixels(page, "#chart", RA_PLUS_BAR, 30)) > 40);
    assert.strictEqual(await countPixels(page, "#chart", DE_PLUS_BAR, 30), 0, "a DE+ bar without a DE+ pulse");
    assert.match(await page.$eval("#ran", (e) => e.textContent), /^1$/);
    await guide.close();
  }));

test("a page opened during a pulse shows the output already lit", () =>
  withServer([], async (daemon, ports, browser) => {
    const guide = new Guide(ports.guide);
    guide.send(0, -3000);
    await waitFor("DE- on", async () => (await (await fetch(`http://127.0.0.1:${ports.web}/status`)).json()).outputs["DE-"]);
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await live(page);
    assert.deepStrictEqual(await litOnScreen(page), { "RA+": false, "RA-": false, "DE+": false, "DE-": true });
    await guide.close();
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
    const guide = new Guide(ports.guide);
    guide.send(1000, 0);
    await waitFor("RA+ lit after the restart", () => lit(page, "RA+"));
    assert.strictEqual((await litOnScreen(page))["RA+"], true);
    await guide.close();
  } finally {
    await browser.stop();
    await daemon.stop();
  }
});

test("curl -N /events gives the record's lines, each as it is written", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-web-"));
  const record = path.join(dir, "run.jsonl");
  const daemon = new Daemon(["--http", "0", "--record", record]);
  try {
    const ports = await daemon.ports();
    const curl = spawn("curl", ["-sN", `http://127.0.0.1:${ports.web}/events`]);
    let stream = "";
    curl.stdout.on("data", (d) => (stream += d));
    await waitFor("the stream's hello", () => stream.includes("event: hello"));
    const guide = new Guide(ports.guide);
    guide.send(120, -80);
    await sleep(400);
    guide.send(0, 0);
    await waitFor("two record events", () => (stream.match(/^event: record$/gm) || []).length === 2);
    await guide.close();
    const records = [...stream.matchAll(/^event: record\ndata: (.*)$/gm)].map((m) => m[1]);
    assert.deepStrictEqual(records, fs.readFileSync(record, "utf8").trimEnd().split("\n"));
    const switches = [...stream.matchAll(/^event: output\ndata: (.*)$/gm)].map((m) => JSON.parse(m[1]));
    assert.deepStrictEqual(switches.map((s) => s.output + (s.on ? " on" : " off")), ["RA+ on", "RA+ off", "DE- on", "DE- off"]);
    const spans = JSON.parse(records[0]).outputs;
    assert.deepStrictEqual([switches[0].mono_us, switches[1].mono_us], [spans[0].on_mono_us, spans[0].off_mono_us]);
    curl.kill();
  } finally {
    await daemon.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
