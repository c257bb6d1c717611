// The page as every check sees it, whatever the engine: the same few verbs
// (open, type, press keys and chords, click, read the screen's rows, evaluate
// a function in the page, a real copy and paste, close) over the engine's own
// part, which its launcher gives.
"use strict";
const { waitingFor, sleep } = require("./conventions");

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
    // Told each kind of input that the engine did deliver (touch, devtools,
    // print), so that an exclusion of it can be seen to be stale.
    this.delivered = () => {};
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

  // The few verbs of puppeteer's Page that the cases (cases/) use, in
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
      throw new NotDelivered(`${this.engine} has no emulation of a touch screen`, "touch");
    }
    if (viewport.hasTouch || viewport.isMobile) {
      this.delivered("touch");
    }
    return this.self.setViewport(viewport);
  }

  // The page printed, as the browser's Print command makes it: a PDF.
  async print() {
    const pdf = Buffer.from(await this.self.print());
    this.delivered("print");
    return pdf;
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
                             "an input method's composition, the browser's Paste command)",
                             "devtools");
    }
    this.delivered("devtools");
    return this.self.cdp();
  }
}

// A way of input that an engine's protocol cannot deliver; what is its kind,
// by which driver.js's UNDELIVERED declares the engines that lack it.
class NotDelivered extends Error {
  constructor(message, what) {
    super(message);
    this.what = what;
  }
}

module.exports = { Page, NotDelivered, readRows, watchPage };
