// The one bridge between the web checks and a browser engine: Chromium and
// Firefox through puppeteer-core (CDP and WebDriver BiDi), WebKit through a
// small client of classic W3C WebDriver (WebKitWebDriver and its MiniBrowser,
// on an Xvfb display of the run's own). A check sees the same few verbs in
// each: open a page, type, press keys and chords, click, read the screen's
// rows, evaluate a function in the page, close.
//
// The rooms: conventions.js (tests/harness.py's conventions), page.js (the
// page every check sees), puppeteer-launcher.js and webkit-launcher.js (each
// engine's launcher), webdriver.js (the WebDriver client), display.js (Xvfb).
"use strict";
const fs = require("fs");
const conventions = require("./conventions");
const { Page, NotDelivered } = require("./page");
const { CHROMIUM, FIREFOX, launchPuppeteer } = require("./puppeteer-launcher");
const { WEBKIT_DRIVER, miniBrowser, launchWebKit } = require("./webkit-launcher");
const { XVFB, startXvfb } = require("./display");
const { skipped, waitingFor } = conventions;

const ENGINES = ["chromium", "firefox", "webkit"];

// Why an engine cannot run here, or null when it can. The engine is one of
// ENGINES.
function unavailable(engine) {
  if (engine !== "webkit") {
    try {
      require.resolve("puppeteer-core");
    } catch (e) {
      return "puppeteer-core not found (npm ci in web/, or the web build)";
    }
  }
  const need = {
    chromium: [[CHROMIUM, "chromium"]],
    firefox: [[FIREFOX, "firefox-esr"]],
    webkit: [[WEBKIT_DRIVER, "webkit2gtk-driver"],
             [miniBrowser() || "WebKitGTK's MiniBrowser", "webkit2gtk-driver"],
             [XVFB, "xvfb"]],
  }[engine];
  for (const [file, debian] of need) {
    if (!fs.existsSync(file)) {
      return `${file} not found (apt-get install ${debian})`;
    }
  }
  return null;
}

// A browser of the engine, or a skip when it is not installed: headless (but
// for WebKit), or windowed on the X display given. Each page it opens waits
// for the program to have started in it.
async function launch(engine, display = null) {
  if (!ENGINES.includes(engine)) {
    throw new Error(`no such browser engine: ${engine} (one of ${ENGINES.join(", ")})`);
  }
  const why = unavailable(engine);
  if (why) {
    skipped(why);
  }
  const browser = engine === "webkit" ? await launchWebKit(display)
    : await launchPuppeteer(engine, display);
  return {
    engine,
    async open(url) {
      waitingFor(`the page in ${engine}`);
      const page = new Page(engine, await browser.open(url));
      await page.waitFor(() => window.conversor !== undefined, [], `the program in ${engine}`);
      return page;
    },
    close: () => browser.close(),
  };
}


module.exports = { ...conventions, ENGINES, launch, unavailable, NotDelivered, startXvfb, XVFB };
