// Chromium and Firefox through puppeteer-core (the DevTools protocol and
// WebDriver BiDi): the engine's own part of each page, for page.js.
"use strict";
const fs = require("fs");
const path = require("path");
const { waitingFor, onCleanUp, temporaryFolder } = require("./conventions");
const { watchPage } = require("./page");

// Where each browser is; an environment variable names another.
const CHROMIUM = process.env.CONVERSOR_CHROMIUM || "/usr/bin/chromium";
const FIREFOX = process.env.CONVERSOR_FIREFOX || "/usr/bin/firefox-esr";

// Chromium and Firefox, through puppeteer-core: headless, or windowed on
// the X display given.
async function launchPuppeteer(engine, display) {
  const puppeteer = require("puppeteer-core");
  const profile = temporaryFolder(`conversor-${engine}-`);
  let options;
  if (engine === "chromium") {
    // Nothing that talks to the network by itself, and the sandbox off only
    // where chromium refuses it (as root). Shared memory is not used for the
    // pages' data: a container's /dev/shm is small, and many pages run side
    // by side.
    const args = [display ? "--window-position=0,0" : "--headless", "--disable-gpu",
                  "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--disable-dev-shm-usage", `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0) {
      args.push("--no-sandbox");
    }
    options = { executablePath: CHROMIUM, args };
  } else {
    options = { browser: "firefox", executablePath: FIREFOX, userDataDir: profile };
  }
  if (display && engine === "firefox") {
    // Windowed, Firefox moves the focus as it does for a person: puppeteer's
    // test mode would keep every window focused and hide where keys go.
    options.extraPrefsFirefox = { "focusmanager.testmode": false };
  }
  if (display) {
    // A window of the page's usual size, its viewport the window's own.
    options.args = [...(options.args || []), ...(engine === "chromium"
      ? ["--window-size=1024,800"] : ["--width=1024", "--height=800"])];
    options.env = { ...process.env, DISPLAY: display };
  }
  // A low-vision user's minimum font size, when a test asks for one.
  const minimumFont = Number(process.env.CONVERSOR_MINIMUM_FONT_SIZE || 0);
  if (minimumFont > 0 && engine === "chromium") {
    fs.mkdirSync(path.join(profile, "Default"), { recursive: true });
    fs.writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify(
      { webkit: { webprefs: { minimum_font_size: minimumFont } } }));
  } else if (minimumFont > 0) {
    options.extraPrefsFirefox = { ...options.extraPrefsFirefox,
                                  "font.minimum-size.x-western": minimumFont,
                                  "font.minimum-size.x-unicode": minimumFont };
  }
  // Other settings of Firefox's, as preferences NAME=NUMBER apart by blanks,
  // when a test asks.
  if (engine === "firefox" && process.env.CONVERSOR_FIREFOX_PREFS) {
    const prefs = process.env.CONVERSOR_FIREFOX_PREFS.trim().split(/\s+/)
      .map((pair) => pair.split("=")).map(([name, value]) => [name, Number(value)]);
    options.extraPrefsFirefox = { ...options.extraPrefsFirefox, ...Object.fromEntries(prefs) };
  }
  waitingFor(`${engine} to start`);
  const browser = await puppeteer.launch({ ...options, headless: !display,
    defaultViewport: display ? null : { width: 1024, height: 720 } });
  // puppeteer starts the browser in a process group of its own: all of it
  // is ended at a timeout.
  onCleanUp(() => process.kill(-browser.process().pid, "SIGKILL"));

  // Firefox, to put a tab in front (a new tab, bringToFront), waits until the
  // tab that was in front is hidden, and fails with a
  // DiscardedBrowsingContextError when that tab is closed meanwhile, or swaps
  // its browsing context for the file's own as it loads. Pages side by side
  // would do these at once: so a tab is opened, brought to front and loaded,
  // or navigated, or closed, while no other is. Chromium loses nothing by it.
  let tabs = Promise.resolve();
  function oneTabAtATime(step) {
    const done = tabs.then(step);
    tabs = done.catch(() => {});
    return done;
  }

  async function open(url) {
    return oneTabAtATime(() => openNow(url));
  }

  async function openNow(url) {
    const page = await browser.newPage();
    const reported = [];
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));
    // Firefox asks a server for /favicon.ico by itself, for a page that names
    // no icon, and reports the page's policy refusing it: the policy at work,
    // no fault of the page.
    const report = (text) => {
      if (!text.includes("/favicon.ico")) {
        reported.push(text);
      }
    };
    page.on("pageerror", (e) => report(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error" || m.type() === "warn" || m.type() === "warning") {
        report(`console ${m.type() === "error" ? "error" : "warning"}: ${m.text()}`);
      }
    });
    await page.evaluateOnNewDocument(watchPage);
    // In front before the page is loaded: Firefox gives a file a browsing
    // context of its own, and the blank one that it replaces cannot be
    // brought to front any more.
    await page.bringToFront();
    await page.goto(url);
    const k = page.keyboard;
    return {
      reported,
      requests: () => requests.slice(),
      evaluate: (fn, ...args) => page.evaluate(fn, ...args),
      async typeText(text) {
        for (const c of text) {
          if (engine === "chromium" && c.charCodeAt(0) >= 0x80) {
            // puppeteer would insert such a letter as text, without a key.
            const cdp = await page.createCDPSession();
            await cdp.send("Input.dispatchKeyEvent",
                           { type: "keyDown", key: c, text: c, unmodifiedText: c });
            await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: c });
            await cdp.detach();
          } else {
            await k.press(c);
          }
        }
      },
      async chord(modifiers, key) {
        for (const m of modifiers) {
          await k.down(m);
        }
        await k.press(key);
        for (const m of [...modifiers].reverse()) {
          await k.up(m);
        }
      },
      click: (x, y, count, button) => page.mouse.click(x, y, { count, button }),
      goto: (to) => oneTabAtATime(() => page.goto(to)),
      url: () => page.url(),
      keyboard: page.keyboard,
      setViewport: (viewport) => page.setViewport(viewport),
      screenshot: (options) => page.screenshot(options),
      print: () => page.pdf(),
      cdp: engine === "chromium" ? () => page.createCDPSession() : null,
      close: () => oneTabAtATime(() => page.close()),
    };
  }
  return { open, close: () => browser.close() };
}

module.exports = { CHROMIUM, FIREFOX, launchPuppeteer };
