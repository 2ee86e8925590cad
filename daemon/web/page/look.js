// What the live page and the night's report share: the outputs' rows and colours, the
// plots' sides, and the one time form of both, 24-hour ISO in the zone of the server that
// wrote the times (its log's offset), whatever the browser's own zone.
"use strict";

const OUTPUTS = ["RA+", "RA-", "DE+", "DE-"];
// Rows of the timeline, bottom to top: one for each kind of mark, so that marks of
// different kinds never merge, then the outputs.
const LANE_NAMES = ["invalid", "late", "not done", "DE-", "DE+", "RA-", "RA+"];
const LANE = { invalid: 0, late: 1, failed: 2, "DE-": 3, "DE+": 4, "RA-": 5, "RA+": 6 };
const COLOURS = { "RA+": "#d9541e", "RA-": "#2a6fbb", "DE+": "#2e8b57", "DE-": "#8a6d3b" };
const MARK_COLOURS = { invalid: "#c62828", late: "#c98a00", failed: "#6a1b9a" };
const LATENESS_COLOUR = "#555";
const FONT = '12px "DejaVu Sans", sans-serif';
const MIN_BAR_PX = 4; // a pulse of a few ms is still seen, at any zoom
// The plots' sides, the same on every plot, so that their time axes line up to the pixel.
const LEFT_PX = 72;
const RIGHT_PX = 68;
const LABEL_PX = 18;

// The zone the times are shown in: its offset as the log writes it, and in seconds.
const zone = { name: "+00:00", seconds: 0 };

// Takes an offset such as "+01:00"; false, the zone unchanged, for anything else.
function setZoneOffset(name) {
  const parts = /^([+-])(\d\d):(\d\d)$/.exec(name || "");
  if (!parts) return false;
  zone.name = name;
  zone.seconds = (parts[1] === "-" ? -1 : 1) * (Number(parts[2]) * 3600 + Number(parts[3]) * 60);
  return true;
}

// The zone's local time of a wall instant: the fields of UTC shifted by its offset.
function shifted(seconds) {
  return new Date(Math.round((seconds + zone.seconds) * 1000)).toISOString();
}

// "06:27:11", or with `digits` of the second.
function clock(seconds, digits = 0) {
  return shifted(seconds).slice(11, digits ? 20 + digits : 19);
}

// As the log writes it: 2026-12-26T06:27:11.814+00:00.
function instant(seconds) {
  return shifted(seconds).slice(0, 23) + zone.name;
}

function signedMs(ms) {
  const digits = Math.abs(ms) < 10 ? 3 : 1;
  return (ms >= 0 ? "+" : "") + ms.toFixed(digits) + " ms";
}

// Digits of the second that ticks `incr` seconds apart need.
function digitsFor(incr) {
  return incr >= 1 ? 0 : incr >= 0.1 ? 1 : incr >= 0.01 ? 2 : 3;
}

// uPlot's time axis in the zone's clock.
function timeAxis() {
  return {
    font: FONT,
    // Room for "06:27:11" (54 px) and a gap, and for each digit of the second the ticks
    // would need (8 px each, and the point): no two labels ever touch.
    space: (u, axis, min, max, width) => {
      const digits = digitsFor(((max - min) / width) * 62);
      return 62 + (digits ? 6 + 8 * digits : 0);
    },
    // uPlot's own steps go from 1 min to 5 min: a 3 min window on a phone would have one
    // label. The long ones are for a whole night.
    incrs: [0.001, 0.002, 0.005, 0.01, 0.02, 0.025, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600,
      900, 1800, 3600, 7200, 10800, 21600, 43200, 86400],
    values: (u, splits, axis, space, incr) => splits.map((v) => clock(v, digitsFor(incr))),
  };
}
