// Makes docs/report.png: wxorvalis-report's page of a record the real server wrote over a
// minute of a guider that keeps correcting a drift in RA (more RA+ than RA-), with a cap
// that cuts its longest pulses, a few late frames, junk, and a reconnection after a pause.
//   NODE_PATH=build/web-node/node_modules WXORVALIS_DAEMON=build/wxorvalisd \
//   WXORVALIS_REPORT=build/wxorvalis-report node tests/web/report_screenshot.js docs/report.png
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Browser, Daemon, FrameClient } = require("./kit.js");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-report-shot-"));
  const record = path.join(dir, "night.jsonl");
  const daemon = new Daemon(["--http", "0", "--record", record, "--max-pulse", "300"]);
  let browser;
  try {
    const ports = await daemon.ports();
    // A seeded guider: the same night every time.
    let seed = 39;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (const [connection, frames] of [[1, 120], [2, 80]]) {
      const client = await FrameClient.connect(ports.guide);
      const started = Date.now();
      for (let i = 0; i < frames; i++) {
        const ra = Math.round(120 + 180 * (random() - 0.35) * 2) * (random() < 0.2 ? -1 : 1);
        const de = random() < 0.5 ? Math.round((random() - 0.5) * 160) : 0;
        const behind = random() < 0.03 ? 2500 : 0;
        client.send(100000 + Date.now() - started - behind, ra, de);
        if (connection === 1 && i === 70) client.sendBytes("junkjunkjunkjunkjunkj");
        await sleep(300 + Math.abs(ra) + Math.abs(de));
      }
      client.close();
      if (connection === 1) await sleep(6000);
    }
    await daemon.stop();
    const page = path.join(dir, "night.html");
    execFileSync(process.env.WXORVALIS_REPORT, ["night.jsonl"], { cwd: dir });
    browser = await Browser.start();
    const view = await browser.open("file://" + page);
    await view.setViewport({ width: 1000, height: 800 });
    await view.evaluate(() => window.dispatchEvent(new Event("resize")));
    await sleep(300);
    await view.screenshot({ path: process.argv[2], fullPage: true });
  } finally {
    if (browser) await browser.stop();
    await daemon.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
