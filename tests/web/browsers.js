// The one bridge between the web checks and a browser engine: Chromium and
// Firefox through puppeteer-core (CDP and WebDriver BiDi), WebKit through a
// small client of classic W3C WebDriver (WebKitWebDriver and its MiniBrowser,
// on an Xvfb display of the run's own). A check sees the same few verbs in
// each: open a page, type, press keys and chords, click, read the screen's
// rows, evaluate a function in the page, close.
//
// The conventions are tests/harness.py's: deadline() bounds the run by
// CONVERSOR_TEST_TIMEOUT and ends it with "TIMEOUT: no answer in N s while
// waiting for X" (exit 1), waitingFor() names what is awaited, a missing
// browser or driver ends it with "SKIPPED: reason" (exit 77), and the
// program's texts come from tests/texts.json.
"use strict";
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

const SKIP = 77;
const ENGINES = ["chromium", "firefox", "webkit"];
const texts = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "texts.json"), "utf8"));

// Where each engine's programs are; an environment variable names another.
const CHROMIUM = process.env.CONVERSOR_CHROMIUM || "/usr/bin/chromium";
const FIREFOX = process.env.CONVERSOR_FIREFOX || "/usr/bin/firefox-esr";
const WEBKIT_DRIVER = process.env.CONVERSOR_WEBKIT_DRIVER || "/usr/bin/WebKitWebDriver";
const XVFB = process.env.CONVERSOR_XVFB || "/usr/bin/Xvfb";

// MiniBrowser is not on the PATH: it lies in WebKitGTK's folder of the
// machine's architecture. Null when it is not found.
function miniBrowser() {
  if (process.env.CONVERSOR_MINIBROWSER) {
    return process.env.CONVERSOR_MINIBROWSER;
  }
  for (const lib of ["/usr/lib", ...fs.readdirSync("/usr/lib").map((d) => `/usr/lib/${d}`)]) {
    for (const version of ["webkit2gtk-4.1", "webkit2gtk-4.0", "webkitgtk-6.0"]) {
      const file = path.join(lib, version, "MiniBrowser");
      if (fs.existsSync(file)) {
        return file;
      }
    }
  }
  return null;
}

// What the run is waiting for, for the message of a timeout; and what to end
// when it comes.
let waiting = "the browser";
const cleanups = [];

function waitingFor(what) {
  waiting = what;
}

function cleanUp() {
  while (cleanups.length > 0) {
    try {
      cleanups.pop()();
    } catch (e) {
      // Ending what is already gone.
    }
  }
}

function deadline(fallback = 60) {
  const seconds = Number(process.env.CONVERSOR_TEST_TIMEOUT || fallback);
  setTimeout(() => {
    console.log(`TIMEOUT: no answer in ${seconds} s while waiting for ${waiting}`);
    cleanUp();
    process.exit(1);
  }, seconds * 1000).unref();
}

function skipped(reason) {
  console.log(`SKIPPED: ${reason}`);
  cleanUp();
  process.exit(SKIP);
}

// Runs a check: true is a pass (0), false a failure (1); an exception is a
// failure that says what was awaited.
function main(check) {
  deadline();
  check().then((ok) => {
    cleanUp();
    process.exit(ok ? 0 : 1);
  }, (e) => {
    console.log(`${e.stack || e}\n(while waiting for ${waiting})`);
    cleanUp();
    process.exit(1);
  });
}

function temporaryFolder(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// Key names as puppeteer gives them, in WebDriver's codes.
const WEBDRIVER_KEYS = {
  Enter: "\uE007", Backspace: "\uE003", Tab: "\uE004", Escape: "\uE00C", Insert: "\uE016",
  Shift: "\uE008", Control: "\uE009", Alt: "\uE00A", Meta: "\uE03D",
  ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015",
};

// The screen's rows as the page shows them.
function readRows() {
  return Array.from(document.querySelectorAll(".xterm-rows > div"),
                    (row) => row.textContent.replace(/\u00a0/g, " ").trimEnd());
}

// What a page reports as wrong, gathered in the page itself, where no
// protocol tells it: errors, rejected promises, console errors and warnings,
// and breaches of its policy.
function watchPage() {
  if (window.pageProblems) {
    return;
  }
  window.pageProblems = [];
  window.policyViolations = [];
  window.addEventListener("error", (e) => window.pageProblems.push(`page error: ${e.message}`));
  window.addEventListener("unhandledrejection",
                          (e) => window.pageProblems.push(`page error: ${e.reason}`));
  document.addEventListener("securitypolicyviolation",
    (e) => window.policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  for (const type of ["error", "warn"]) {
    const original = console[type].bind(console);
    console[type] = (...args) => {
      window.pageProblems.push(`console ${type === "warn" ? "warning" : type}: ${args.join(" ")}`);
      original(...args);
    };
  }
}

// A page in any engine. The engine's own part is `self`: evaluate,
// typeText, chord, keyboard, click, goto, url, setViewport, screenshot,
// requests, close, and cdp in Chromium.
class Page {
  constructor(engine, self) {
    this.engine = engine;
    this.self = self;
  }

  evaluate(fn, ...args) {
    return this.self.evaluate(fn, ...args);
  }

  rows() {
    return this.evaluate(readRows);
  }

  // Polls fn in the page until it returns something true; returns it, or null
  // after `ms` milliseconds.
  async waitFor(fn, args, what, ms = 10000) {
    waitingFor(what);
    const end = Date.now() + ms;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value || Date.now() > end) {
        return value || null;
      }
      await sleep(20);
    }
  }

  // Waits until a row shows text (and, with gone, no row shows that); says
  // what the screen shows when it does not come.
  async waitForText(text, what, ms = 10000, gone = null) {
    const holds = (t, g) => {
      const rows = Array.from(document.querySelectorAll(".xterm-rows > div"),
                              (row) => row.textContent.replace(/\u00a0/g, " "));
      return rows.some((r) => r.includes(t)) && !(g && rows.some((r) => r.includes(g)));
    };
    if (await this.waitFor(holds, [text, gone], what || `${JSON.stringify(text)} on the screen`,
                           ms)) {
      return true;
    }
    const rows = await this.rows();
    while (rows.length > 0 && rows[rows.length - 1] === "") {
      rows.pop();
    }
    console.log(`${this.engine}: no ${JSON.stringify(text)} on the screen; it shows:\n` +
                rows.join("\n"));
    return false;
  }

  // Typed text, one key event per character; letters beyond ASCII (ñ, é)
  // come as the keys of a keyboard that has them.
  type(text) {
    return this.self.typeText(text);
  }

  // One key by name (Enter, Backspace, Tab, Insert, a character).
  press(key) {
    return this.self.chord([], key);
  }

  // A key with modifiers held: chord(["Control"], "v"), chord(["Shift"], "Insert").
  chord(modifiers, key) {
    return this.self.chord(modifiers, key);
  }

  // The clipboard filled by a real copy, as a user makes one: Ctrl+C in a
  // field of the page, whose copy event gives exactly the text (an empty
  // one too, which no selection can hold); then the focus back where it was.
  // The field is out of the page's flow: in it, it would take a line from the
  // terminal, and the terminal's resize clear a selection.
  async copy(text) {
    await this.evaluate((t) => {
      window.focusBeforeCopy = document.activeElement;
      const field = document.createElement("textarea");
      field.id = "clipboard-source";
      field.style.cssText = "position: fixed; top: 0; left: 0; width: 1px; height: 1px; opacity: 0";
      field.value = t || " ";
      field.addEventListener("copy", (e) => {
        e.clipboardData.setData("text/plain", t);
        e.preventDefault();
      });
      document.body.append(field);
      field.focus();
      field.select();
    }, text);
    await this.chord(["Control"], "c");
    await this.evaluate(() => {
      document.getElementById("clipboard-source").remove();
      (window.focusBeforeCopy || document.querySelector(".xterm-helper-textarea")).focus();
    });
  }

  // What the clipboard holds, read by a real paste (Ctrl+V) into a field of
  // the page.
  async clipboardText() {
    await this.evaluate(() => {
      window.focusBeforeCopy = document.activeElement;
      window.pastedText = null;
      const field = document.createElement("textarea");
      field.id = "clipboard-reader";
      field.style.cssText = "position: fixed; top: 0; left: 0; width: 1px; height: 1px; opacity: 0";
      field.addEventListener("paste", (e) => {
        window.pastedText = e.clipboardData.getData("text/plain");
        e.preventDefault();
      });
      document.body.append(field);
      field.focus();
    });
    await this.chord(["Control"], "v");
    const text = await this.waitFor(() => window.pastedText !== null && [window.pastedText], [],
                                    "the clipboard's text", 2000);
    await this.evaluate(() => {
      document.getElementById("clipboard-reader").remove();
      (window.focusBeforeCopy || document.querySelector(".xterm-helper-textarea")).focus();
    });
    return text ? text[0] : null;
  }

  // What the page reported as wrong since it was opened.
  async problems() {
    const own = await this.evaluate(() => window.pageProblems || []);
    return [...(this.self.reported || []), ...own];
  }

  // The addresses the page asked for, its own among them.
  requests() {
    return this.self.requests();
  }

  close() {
    return this.self.close();
  }

  // The few verbs of puppeteer's Page that the cases of cases.js use, in
  // every engine: keyboard, mouse, goto, url, focus, waitForFunction,
  // setViewport, screenshot; createCDPSession only in Chromium.
  get keyboard() {
    return this.self.keyboard;
  }

  get mouse() {
    return { click: (x, y, options = {}) => this.self.click(x, y, options.count || 1,
                                                             options.button || "left") };
  }

  goto(url) {
    return this.self.goto(url);
  }

  url() {
    return this.self.url();
  }

  focus(selector) {
    return this.evaluate((s) => document.querySelector(s).focus(), selector);
  }

  async waitForFunction(fn, options = {}, ...args) {
    const value = await this.waitFor(fn, args, `a condition in the page in ${this.engine}`,
                                     options.timeout || 10000);
    if (!value) {
      throw new Error(`the condition did not hold in ${options.timeout || 10000} ms`);
    }
    return value;
  }

  // A touch screen is emulated by Chromium's DevTools protocol alone: the
  // other engines would give a mouse's page at a phone's size.
  setViewport(viewport) {
    if ((viewport.hasTouch || viewport.isMobile) && !this.self.cdp) {
      throw new NotDelivered(`${this.engine} has no emulation of a touch screen`);
    }
    return this.self.setViewport(viewport);
  }

  // The page printed, as the browser's Print command makes it: a PDF.
  async print() {
    return Buffer.from(await this.self.print());
  }

  screenshot(options) {
    return this.self.screenshot(options);
  }

  bringToFront() {
    return Promise.resolve();
  }

  // Chromium's DevTools protocol, for what only it can do.
  createCDPSession() {
    if (!this.self.cdp) {
      throw new NotDelivered("only Chromium's DevTools protocol sends it (text without keys, " +
                             "an input method's composition, the browser's Paste command)");
    }
    return this.self.cdp();
  }
}

// A way of input that an engine's protocol cannot deliver.
class NotDelivered extends Error {}

// puppeteer's names of the mouse's buttons, in WebDriver's numbers.
const BUTTONS = { left: 0, middle: 1, right: 2 };

// puppeteer's key names ("KeyC", "Digit3", "Enter") as a WebDriver key.
function webDriverKey(key) {
  const m = /^(?:Key|Digit)(.)$/.exec(key);
  if (m) {
    return m[1].toLowerCase();
  }
  return WEBDRIVER_KEYS[key] || key;
}

// Chromium and Firefox, through puppeteer-core.
async function launchPuppeteer(engine) {
  const puppeteer = require("puppeteer-core");
  const profile = temporaryFolder(`conversor-${engine}-`);
  let options;
  if (engine === "chromium") {
    // Nothing that talks to the network by itself, and the sandbox off only
    // where chromium refuses it (as root). Shared memory is not used for the
    // pages' data: a container's /dev/shm is small, and many pages run side
    // by side.
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--disable-dev-shm-usage", `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0) {
      args.push("--no-sandbox");
    }
    options = { executablePath: CHROMIUM, args };
  } else {
    options = { browser: "firefox", executablePath: FIREFOX, userDataDir: profile };
  }
  // A low-vision user's minimum font size, when a test asks for one.
  const minimumFont = Number(process.env.CONVERSOR_MINIMUM_FONT_SIZE || 0);
  if (minimumFont > 0 && engine === "chromium") {
    fs.mkdirSync(path.join(profile, "Default"), { recursive: true });
    fs.writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify(
      { webkit: { webprefs: { minimum_font_size: minimumFont } } }));
  } else if (minimumFont > 0) {
    options.extraPrefsFirefox = { "font.minimum-size.x-western": minimumFont,
                                  "font.minimum-size.x-unicode": minimumFont };
  }
  // Other settings of Firefox's, as preferences in JSON, when a test asks.
  if (engine === "firefox" && process.env.CONVERSOR_FIREFOX_PREFS) {
    options.extraPrefsFirefox = { ...options.extraPrefsFirefox,
                                  ...JSON.parse(process.env.CONVERSOR_FIREFOX_PREFS) };
  }
  waitingFor(`${engine} to start`);
  const browser = await puppeteer.launch({ ...options, headless: true,
                                           defaultViewport: { width: 1024, height: 720 } });
  // puppeteer starts the browser in a process group of its own: all of it
  // is ended at a timeout.
  cleanups.push(() => process.kill(-browser.process().pid, "SIGKILL"));

  async function open(url) {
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
      goto: (to) => page.goto(to),
      url: () => page.url(),
      keyboard: page.keyboard,
      setViewport: (viewport) => page.setViewport(viewport),
      screenshot: (options) => page.screenshot(options),
      print: () => page.pdf(),
      cdp: engine === "chromium" ? () => page.createCDPSession() : null,
      close: () => page.close(),
    };
  }
  return { open, close: () => browser.close() };
}

// WebKit: WebKitWebDriver drives MiniBrowser over classic WebDriver, on an
// Xvfb display of this run's own (MiniBrowser has no headless mode).
function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A child in a process group of its own, ended with all it started (the
// driver's browser) when the run ends.
function child(command, args, options) {
  const proc = spawn(command, args, { detached: true, ...options });
  cleanups.push(() => process.kill(-proc.pid, "SIGKILL"));
  return proc;
}

async function launchWebKit() {
  waitingFor("Xvfb to start");
  const xvfb = child(XVFB, ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                     { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        resolve(text.trim());
      }
    });
    xvfb.on("exit", (status) => reject(new Error(`Xvfb ended with status ${status}`)));
  });
  const port = await freePort();
  waitingFor("WebKitWebDriver to start");
  child(WEBKIT_DRIVER, [`--port=${port}`],
        { env: { ...process.env, DISPLAY: `:${display}` }, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;

  async function call(method, where, body) {
    const response = await fetch(base + where, {
      method, headers: { "Content-Type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`WebDriver ${method} ${where}: ${JSON.stringify(answer.value)}`);
    }
    return answer.value;
  }
  for (;;) {
    try {
      await call("GET", "/status");
      break;
    } catch (e) {
      await sleep(50);
    }
  }
  waitingFor("MiniBrowser to start");
  const session = await call("POST", "/session", { capabilities: { alwaysMatch: {
    "webkitgtk:browserOptions": { binary: miniBrowser(), args: ["--automation"] } } } });
  const s = `/session/${session.sessionId}`;
  // The session drives one window at a time: each page is a window of its
  // own (a background tab's timers would be slowed), and a page's commands
  // wait their turn and go to its window. The first window stays, blank, so
  // that closing the last page leaves the session.
  const first = await call("GET", `${s}/window`);
  let current = first;
  let turn = Promise.resolve();
  function inWindow(handle, what) {
    const run = turn.then(async () => {
      if (handle !== current) {
        await call("POST", `${s}/window`, { handle });
        current = handle;
      }
      return what();
    });
    turn = run.catch(() => {});
    return run;
  }

  async function open(url) {
    const { handle } = await inWindow(first, () => call("POST", `${s}/window/new`,
                                                         { type: "window" }));
    const here = (where, body, method = "POST") => inWindow(handle,
                                                            () => call(method, `${s}${where}`, body));
    const evaluate = (fn, ...args) => here("/execute/sync", {
      script: `return (${fn.toString()}).apply(null, arguments);`, args });
    const keys = (list) => here("/actions", { actions: [{ type: "key", id: "keys",
      actions: list.map(([type, key]) => ({ type, value: WEBDRIVER_KEYS[key] || key })) }] });
    await here("/window/rect", { width: 1024, height: 720 });
    await here("/url", { url });
    let address = url;
    // Once the page has loaded: classic WebDriver runs no script before a
    // page's own, so that an error of its start shows only as a program that
    // does not start.
    await evaluate(watchPage);
    return {
      requests: () => evaluate(() => [location.href,
        ...performance.getEntriesByType("resource").map((e) => e.name)]),
      evaluate,
      typeText: (text) => keys(Array.from(text).flatMap((c) => [["keyDown", c], ["keyUp", c]])),
      chord: (modifiers, key) => keys([...modifiers.map((m) => ["keyDown", m]),
                                       ["keyDown", key], ["keyUp", key],
                                       ...[...modifiers].reverse().map((m) => ["keyUp", m])]),
      click: (x, y, count, button) => here("/actions", { actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
                  ...Array.from({ length: count }).flatMap(() => [
                    { type: "pointerDown", button: BUTTONS[button] },
                    { type: "pointerUp", button: BUTTONS[button] }])] }] }),
      async goto(to) {
        await here("/url", { url: to });
        address = to;
        await evaluate(watchPage);
      },
      // As puppeteer's, at once: the address last gone to.
      url: () => address,
      // The window's size such that its viewport is the one asked for.
      async setViewport({ width, height }) {
        const frame = await evaluate(() => [window.outerWidth - window.innerWidth,
                                            window.outerHeight - window.innerHeight]);
        await here("/window/rect", { width: width + frame[0], height: height + frame[1] });
      },
      // Keys held down stay down from one command to the next, as
      // WebDriver keeps its input state.
      keyboard: {
        down: (key) => keys([["keyDown", webDriverKey(key)]]),
        up: (key) => keys([["keyUp", webDriverKey(key)]]),
        press: (key) => keys([["keyDown", webDriverKey(key)], ["keyUp", webDriverKey(key)]]),
        type: (text) => keys(Array.from(text).flatMap((c) => [["keyDown", c], ["keyUp", c]])),
      },
      async screenshot(options) {
        fs.writeFileSync(options.path, Buffer.from(await here("/screenshot", undefined, "GET"),
                                                   "base64"));
      },
      async print() {
        try {
          return Buffer.from(await here("/print", {}), "base64");
        } catch (e) {
          throw new NotDelivered(`WebKitWebDriver does not print the page: ${e.message}`);
        }
      },
      close: () => here("/window", undefined, "DELETE"),
    };
  }
  return { open, close: () => call("DELETE", s) };
}

// A browser of the engine, or a skip when it is not installed. Each page it
// opens waits for the program to have started in it.
async function launch(engine) {
  if (!ENGINES.includes(engine)) {
    throw new Error(`no such browser engine: ${engine} (one of ${ENGINES.join(", ")})`);
  }
  const why = unavailable(engine);
  if (why) {
    skipped(why);
  }
  const browser = engine === "webkit" ? await launchWebKit() : await launchPuppeteer(engine);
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

module.exports = { SKIP, ENGINES, texts, launch, unavailable, deadline, waitingFor, skipped, main,
                   temporaryFolder, sleep, NotDelivered };
