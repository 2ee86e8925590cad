// Makes docs/web.png: the page mid-pulse, after a few pulses, a late frame and junk have
// left their bars, marks and timing points.
//   NODE_PATH=build/web-node/node_modules WXORVALIS_DAEMON=build/wxorvalisd \
//   WXORVALIS_GUIDE=build/wxorvalis-guide node tests/web/screenshot.js docs/web.png
"use strict";

const { Browser, Daemon, FrameClient, waitFor } = require("./kit.js");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

(async () => {
  const daemon = new Daemon(["--http", "0"]);
  const browser = await Browser.start();
  try {
    const ports = await daemon.ports();
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await page.setViewport({ width: 900, height: 1010 });
    await waitFor("the page live", () => page.$eval("#link", (e) => e.textContent === "live"));
    const client = await FrameClient.connect(ports.guide);
    const started = Date.now();
    // Stamped by the client's clock, here this one's; `behind` ms late on purpose.
    const send = (ra, de, behind = 0) => client.send(100000 + Date.now() - started - behind, ra, de);
    for (const [ra, de] of [[4000, -1500], [-2500, 3000], [1500, 0], [300, -300], [800, 0]]) {
      send(ra, de);
      await sleep(Math.abs(ra) + Math.abs(de) + 2500);
    }
    send(600, 0, 2500);
    await sleep(1500);
    client.sendBytes("junkjunkjunkjunkjunkj");
    await sleep(1500);
    send(5000, -2000);
    await sleep(2500);
    await page.screenshot({ path: process.argv[2] });
    client.close();
  } finally {
    await browser.stop();
    await daemon.stop();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
