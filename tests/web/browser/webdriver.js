// Our own small client of classic W3C WebDriver (the current
// selenium-webdriver and webdriverio need a newer node than Debian's): a
// session of a driver already listening, each page a window of its own, and
// the engine's own part of each page, for page.js.
"use strict";
const fs = require("fs");
const { waitingFor, sleep } = require("./conventions");
const { watchPage, NotDelivered } = require("./page");

// Key names as puppeteer gives them, in WebDriver's codes.
const WEBDRIVER_KEYS = {
  Enter: "\uE007", Backspace: "\uE003", Tab: "\uE004", Escape: "\uE00C", Insert: "\uE016",
  Shift: "\uE008", Control: "\uE009", Alt: "\uE00A", Meta: "\uE03D",
  ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015",
  Home: "\uE011", End: "\uE010", Delete: "\uE017", F1: "\uE031",
};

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

// A session of the driver at base (http://127.0.0.1:PORT) with the
// capabilities given; its pages are opened by open(url).
async function session(base, capabilities) {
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
  waitingFor("the driver's browser to start");
  const { sessionId } = await call("POST", "/session", { capabilities });
  const s = `/session/${sessionId}`;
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
          throw new NotDelivered(`WebKitWebDriver does not print the page: ${e.message}`, "print");
        }
      },
      close: () => here("/window", undefined, "DELETE"),
    };
  }
  return { open, close: () => call("DELETE", s) };
  return { open, close: () => call("DELETE", s) };
}

module.exports = { session };
