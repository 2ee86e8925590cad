// Makes docs/web.png: the page mid-pulse, after a few pulses have left their bars.
//   NODE_PATH=build/web-node/node_modules WXORVALIS_DAEMON=build/wxorvalisd \
//   WXORVALIS_GUIDE=build/wxorvalis-guide node tests/web/screenshot.js docs/web.png
"use strict";

const { Browser, Daemon, Guide, waitFor } = require("./kit.js");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

(async () => {
  const daemon = new Daemon(["--http", "0"]);
  const browser = await Browser.start();
  try {
    const ports = await daemon.ports();
    const page = await browser.open(`http://127.0.0.1:${ports.web}/`);
    await waitFor("the page live", () => page.$eval("#link", (e) => e.textContent === "live"));
    const guide = new Guide(ports.guide);
    for (const [ra, de] of [[4000, -1500], [-2500, 3000], [1500, 0]]) {
      guide.send(ra, de);
      await sleep(Math.abs(ra) + Math.abs(de) + 4000);
    }
    guide.send(5000, -2000);
    await sleep(2500);
    await page.screenshot({ path: process.argv[2] });
    await guide.close();
  } finally {
    await browser.stop();
    await daemon.stop();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
