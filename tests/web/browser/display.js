// A virtual X display (Xvfb) of this run's own, for the browsers that need
// one: WebKit's MiniBrowser always, the others when they run windowed.
"use strict";
const { waitingFor, child } = require("./conventions");

const XVFB = process.env.CONVERSOR_XVFB || "/usr/bin/Xvfb";

// An Xvfb display of this run's own; its name (":N").
async function startXvfb() {
  waitingFor("Xvfb to start");
  const xvfb = child(XVFB, ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                     { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        resolve(text.trim());
      }
    });
    xvfb.on("exit", (status) => reject(new Error(`Xvfb ended with status ${status}`)));
  });
  return `:${number}`;
}

module.exports = { XVFB, startXvfb };
