// The web page's figures, from the built wxorvalisd --http and Debian's headless chromium
// on loopback: how long after an output is switched on (the record's clock) the page
// has it lit (the page's clock), and the pulse on-time error with no page and with 20
// pages open, in one run, in alternating blocks so that a drift of the machine falls on both.
//
//   node bench/web_bench.js OUT.json   (NODE_PATH at puppeteer-core, WXORVALIS_DAEMON and
//                                       WXORVALIS_GUIDE at the built programs)
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Browser, Daemon, Guide, waitFor } = require("../tests/web/kit.js");

const LIT_PULSES = 60;
const ERROR_PULSE_MS = 50;
const ERROR_BLOCKS = 4; // each with no page, then with the pages
const ERROR_PULSES_PER_BLOCK = 25;
const PAGES = 20;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1], n: sorted.length };
}

function records(file) {
  return fs.readFileSync(file, "utf8").trimEnd().split("\n").map((line) => JSON.parse(line)).filter((l) => l.verdict === "ran");
}

// Each RA+ light-up in the page: when the class changed and when the next frame began,
// both by the page's clock as wall milliseconds.
async function watchLit(page) {
  await page.evaluate(() => {
    window.benchLit = [];
    const element = document.getElementById("out-RA+");
    new MutationObserver(() => {
      if (!element.classList.contains("on")) return;
      const entry = { dom: performance.timeOrigin + performance.now(), frame: null };
      window.benchLit.push(entry);
      requestAnimationFrame(() => (entry.frame = performance.timeOrigin + performance.now()));
    }).observe(element, { attributes: true, attributeFilter: ["class"] });
  });
}

async function pulses(guide, count, ra, gapMs) {
  for (let i = 0; i < count; i++) {
    guide.send(ra, 0);
    await sleep(ra + gapMs);
  }
}

async function main() {
  const out = process.argv[2];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-webbench-"));
  const record = path.join(dir, "run.jsonl");
  const daemon = new Daemon(["--http", "0", "--record", record]);
  const browser = await Browser.start();
  try {
    const ports = await daemon.ports();
    const url = `http://127.0.0.1:${ports.web}/`;
    const guide = new Guide(ports.guide);

    // Switched on to lit.
    process.stderr.write("web: switched on to lit in the page\n");
    const page = await browser.open(url);
    await waitFor("the page live", () => page.$eval("#link", (e) => e.textContent === "live"));
    await watchLit(page);
    await pulses(guide, LIT_PULSES, 100, 200);
    await waitFor("every light-up seen", () => page.evaluate((n) => window.benchLit.length >= n && window.benchLit.every((e) => e.frame), LIT_PULSES));
    const lit = await page.evaluate(() => window.benchLit);
    const ran = records(record);
    const onWallMs = ran.map((l) => (l.outputs[0].on_mono_us + l.recv_wall_us - l.recv_mono_us) / 1000);
    const toDom = lit.map((e, i) => e.dom - onWallMs[i]);
    const toFrame = lit.map((e, i) => e.frame - onWallMs[i]);
    await page.close();

    // On-time error, no page against twenty.
    const errors = { none: [], pages: [] };
    let opened = [];
    for (let block = 0; block < ERROR_BLOCKS; block++) {
      for (const kind of ["none", "pages"]) {
        process.stderr.write(`web: on-time error, block ${block + 1}/${ERROR_BLOCKS}, ${kind === "none" ? "no page" : PAGES + " pages"}\n`);
        if (kind === "pages") {
          opened = await Promise.all(Array.from({ length: PAGES }, () => browser.open(url)));
          await waitFor(PAGES + " pages open", async () => (await (await fetch(url + "status")).json()).pages === PAGES);
        }
        const before = records(record).length;
        await pulses(guide, ERROR_PULSES_PER_BLOCK, ERROR_PULSE_MS, 100);
        await waitFor("the block's lines", () => records(record).length >= before + ERROR_PULSES_PER_BLOCK);
        for (const line of records(record).slice(before))
          errors[kind].push((line.outputs[0].off_mono_us - line.outputs[0].on_mono_us) / 1000 - ERROR_PULSE_MS);
        if (kind === "pages") {
          await Promise.all(opened.map((p) => p.browserContext().close()));
          // A closed page's hang-up is seen by the server's watcher within a tenth of a second.
          await waitFor("the pages closed", async () => (await (await fetch(url + "status")).json()).pages === 0, 30000, 200);
        }
      }
    }
    const status = await (await fetch(url + "status")).json();
    await guide.close();
    const none = summary(errors.none);
    const withPages = summary(errors.pages);
    const figures = {
      web: {
        lit_dom_ms: summary(toDom),
        lit_frame_ms: summary(toFrame),
        on_error_no_page_ms: none,
        on_error_20_pages_ms: withPages,
        on_error_median_shift_ms: withPages.median - none.median,
        pages_dropped: status.pages_dropped,
      },
    };
    fs.writeFileSync(out, JSON.stringify(figures, null, 1) + "\n");
    process.stdout.write(JSON.stringify(figures, null, 1) + "\n");
  } finally {
    await browser.stop();
    await daemon.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
