// What the web page's browser tests and benchmark share: the built server and guide tool
// as child processes, a client writing frames of its own stamps, Debian's indiserver with
// its simulated mount, Debian's chromium in a process group of its own driven through
// puppeteer-core, and the pixels of a screenshot counted in the browser.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require("puppeteer-core");

const CHROMIUM = process.env.WXORVALIS_CHROMIUM || "/usr/bin/chromium";

function waitFor(what, check, limitMs = 10000, everyMs = 10) {
  const deadline = Date.now() + limitMs;
  return new Promise((resolve, reject) => {
    const poll = async () => {
      let value;
      try {
        value = await check();
      } catch (error) {
        value = undefined;
      }
      if (value) return resolve(value);
      if (Date.now() > deadline) return reject(new Error("timed out waiting for " + what));
      setTimeout(poll, everyMs);
    };
    poll();
  });
}

/// The built wxorvalisd, its stdout read as it comes; `env` adds to the environment (TZ).
class Daemon {
  constructor(args, env = {}) {
    this.out = "";
    this.err = "";
    this.child = spawn(process.env.WXORVALIS_DAEMON, ["--port", "0", ...args], {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, ...env },
    });
    this.child.stdout.on("data", (d) => (this.out += d));
    this.child.stderr.on("data", (d) => (this.err += d));
    this.exited = new Promise((resolve) => this.child.on("exit", resolve));
  }
  async ports() {
    await waitFor("the server's web page line; stderr: " + this.err, () => /Web page: http:\/\/[\d.]+:\d+\//.test(this.out));
    return {
      guide: Number(/Server listening: port (\d+)/.exec(this.out)[1]),
      web: Number(/Web page: http:\/\/[\d.]+:(\d+)\//.exec(this.out)[1]),
    };
  }
  async stop() {
    if (this.child.exitCode === null) this.child.kill("SIGTERM");
    return this.exited;
  }
}

/// The built guide tool over one connection: each Send writes one frame at once.
class Guide {
  constructor(port) {
    this.child = spawn(process.env.WXORVALIS_GUIDE, ["--port", String(port), "--stdin"], { stdio: ["pipe", "ignore", "inherit"] });
    this.exited = new Promise((resolve) => this.child.on("exit", resolve));
  }
  send(ra, de) {
    this.child.stdin.write(ra + " " + de + "\n");
  }
  async close() {
    this.child.stdin.end();
    return this.exited;
  }
}

// The frame's bytes, as the server reads them: M, 8 stamp digits, R and D with 5 characters
// each, a negative length's sign before its zero-padded digits (-0040).
function frameBytes(stamp, ra, de) {
  const field = (v) => (v < 0 ? "-" + String(-v).padStart(4, "0") : String(v).padStart(5, "0"));
  return "M" + String(stamp).padStart(8, "0") + "R" + field(ra) + "D" + field(de);
}

/// One connection to the guide port that writes frames stamped as the test says, or any bytes.
class FrameClient {
  static async connect(port) {
    const self = new FrameClient();
    self.socket = net.connect(port, "127.0.0.1");
    await new Promise((resolve, reject) => self.socket.once("connect", resolve).once("error", reject));
    return self;
  }
  send(stamp, ra, de) {
    this.socket.write(frameBytes(stamp, ra, de));
  }
  sendBytes(bytes) {
    this.socket.write(bytes);
  }
  close() {
    this.socket.end();
  }
}

/// Debian's indiserver with the simulated mount, on a loopback port of its own, in a
/// process group with its driver and with a home of its own for the driver's settings.
class IndiServer {
  static DEVICE = "Telescope Simulator";
  static async start() {
    const self = new IndiServer();
    self.home = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-indi-"));
    // A port free when asked may be taken by another test before the server binds it:
    // then the server exits, and another port is tried.
    for (let attempt = 1; ; attempt++) {
      self.port = await freePort();
      // -u: every indiserver binds one abstract local socket for the whole machine otherwise.
      self.child = spawn("indiserver", ["-p", String(self.port), "-u", self.home + "/indiserver", "indi_simulator_telescope"], {
        detached: true,
        stdio: "ignore",
        env: { ...process.env, HOME: self.home },
      });
      const exited = new Promise((resolve) => self.child.once("exit", () => resolve("exited")));
      const accepting = waitFor("indiserver to accept connections", () => new Promise((resolve) => {
        const probe = net.connect(self.port, "127.0.0.1", () => {
          probe.end();
          resolve(true);
        }).on("error", () => resolve(false));
      }), 20000);
      accepting.catch(() => {}); // given up on once the server has exited
      if ((await Promise.race([accepting, exited])) !== "exited") {
        // The one that answered may be another test's, on the port this one could not bind.
        await new Promise((resolve) => setTimeout(resolve, 300));
        if (self.child.exitCode === null && self.child.signalCode === null) return self;
      }
      if (attempt === 3) throw new Error("indiserver exited at start three times");
    }
  }
  // At once, as a crash would.
  async kill() {
    await endGroup(this.child);
  }
  async stop() {
    await this.kill();
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function endGroup(child) {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch (error) {
    // Already gone.
  }
  await waitFor("a process group to end", () => {
    try {
      process.kill(-child.pid, 0);
      return false;
    } catch (error) {
      return true;
    }
  });
}

/// Headless chromium in its own process group (its helpers outlive the browser process);
/// `env` adds to its environment (TZ).
class Browser {
  static async start(env = {}) {
    const self = new Browser();
    self.profile = fs.mkdtempSync(path.join(os.tmpdir(), "wxorvalis-chromium-"));
    self.child = spawn(
      CHROMIUM,
      ["--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0", "--no-first-run",
       "--user-data-dir=" + self.profile, "about:blank"],
      { detached: true, stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, ...env } }
    );
    let err = "";
    self.child.stderr.on("data", (d) => (err += d));
    const endpoint = await waitFor("chromium's DevTools endpoint; stderr: " + err, () => /DevTools listening on (ws:\S+)/.exec(err), 20000);
    self.browser = await puppeteer.connect({ browserWSEndpoint: endpoint[1], defaultViewport: { width: 900, height: 700 } });
    return self;
  }
  // A page of its own browser context, so that each has its own connections (a browser
  // opens at most six to one host, and an event stream holds one).
  async open(url) {
    const context = await this.browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(url);
    return page;
  }
  async stop() {
    try {
      await this.browser.close();
    } catch (error) {
      // The group is ended below either way.
    }
    await endGroup(this.child);
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// Pixels of a colour in the element's part of a real screenshot of the page, counted by
// the browser's own PNG decoder: `colour` is [r, g, b] (within `tolerance` a channel), or
// "warm" (the pad's lit orange) or "cool" (its blue at rest).
// The decoding runs in a blank page of the same browser: the page under test allows no
// data: pictures.
async function countPixels(page, selector, colour, tolerance = 40) {
  const element = await page.$(selector);
  const shot = await element.screenshot({ encoding: "base64" });
  const blank = await page.browser().newPage();
  try {
    return await blank.evaluate(
    async (data, colour, tol) => {
      const image = new Image();
      image.src = "data:image/png;base64," + data;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      const matches =
        colour === "warm" ? (r, g, b) => r - b > 80 :
        colour === "cool" ? (r, g, b) => b - r > 80 :
        (r, g, b) => Math.abs(r - colour[0]) <= tol && Math.abs(g - colour[1]) <= tol && Math.abs(b - colour[2]) <= tol;
      let count = 0;
      for (let i = 0; i < pixels.length; i += 4) if (matches(pixels[i], pixels[i + 1], pixels[i + 2])) count++;
      return count;
    },
      shot,
      colour,
      tolerance
    );
  } finally {
    await blank.close();
  }
}

// What a page's uPlot plots drew, for a page that hands them out as `window[global][plot]`:
// whether a pixel of `colour` lies within `reach` of where a plot puts (at, value), and
// each label of its time axis with its box, in CSS pixels of the canvas.
function plotReader(global) {
  const drawnAt = (page, plot, at, value, scale, colour, reach = 1) =>
    page.evaluate(
      (global, plot, at, value, scale, colour, reach) => {
        const u = window[global][plot];
        const x = Math.round(u.valToPos(at, "x", true));
        const y = Math.round(u.valToPos(value, scale, true));
        const pixels = u.ctx.getImageData(x - reach, y - reach, 2 * reach + 1, 2 * reach + 1).data;
        for (let i = 0; i < pixels.length; i += 4)
          if (Math.abs(pixels[i] - colour[0]) < 24 && Math.abs(pixels[i + 1] - colour[1]) < 24 && Math.abs(pixels[i + 2] - colour[2]) < 24) return true;
        return false;
      },
      global, plot, at, value, scale, colour, reach
    );
  const timeLabels = (page, plot) =>
    page.evaluate(
      (global, plot) => {
        const u = window[global][plot];
        const axis = u.axes[0];
        const context = document.createElement("canvas").getContext("2d");
        context.font = axis.font[0];
        return axis._splits.map((split, i) => {
          const centre = u.bbox.left / devicePixelRatio + u.valToPos(split, "x");
          const width = context.measureText(axis._values[i]).width;
          return { split, label: axis._values[i], left: centre - width / 2, right: centre + width / 2, canvas: u.width };
        });
      },
      global, plot
    );
  return { drawnAt, timeLabels };
}

module.exports = { Browser, Daemon, FrameClient, Guide, IndiServer, countPixels, plotReader, waitFor };
