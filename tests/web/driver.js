// The browser side of the web tests: opens conversor.html in one browser
// engine through the bridge (browser/browsers.js) and checks one thing of it.
//
// usage: node driver.js --list             the tests CTest runs (see TESTS below)
//        node driver.js --list-cases       the cases of cases/, in the same form
//        node driver.js CHECK ENGINE PAGE [ARGUMENT...]
//   ENGINE is chromium, firefox or webkit.
//   transcripts PAGE FOLDER   every NAME.in fed to the program, NAME.out expected
//   typed PAGE                dialogues as JSON on stdin, typed with key events and
//                             pasted with Ctrl+V; prints the screens as JSON
//   cases PAGE GROUP          the group's table of cases in cases/ (input,
//                             clipboard, layout, page), each on a page of its own
//   alone PAGE                the page copied alone to an empty folder runs from disk
//   served PAGE               the same, served by a plain static server
//   differential PAGE SOURCE  seeded random keys and pastes given to the page and to the
//                             native program (built from SOURCE) at a real terminal (tmux):
//                             what each program read and what the screens show must agree
//   xinput PAGE               a person's keys, clicks and pastes through the X server,
//                             in a windowed browser on an Xvfb display (xinput.js)
//   pause PAGE                the pause is a real wait that leaves the page free
//                             (chromium: its busy time comes from the DevTools protocol)
//   first-menu PAGE COUNT     prints the milliseconds from opening to the first menu
//   measure PAGE PROGRAM      prints what the page costs beside its floor, a bare page of
//                             the same terminal shown what PROGRAM writes (measure/measure.js), as JSON
//                             (chromium: the heap is read through its DevTools protocol)
//   available                 exits 0 when the engine can run here, 77 with the reason if not
//
// Exits 0 when the check holds, 1 when not, 77 (skipped) when the engine's
// browser, its driver, puppeteer-core or an X tool the check needs is
// missing. CONVERSOR_TEST_TIMEOUT (seconds) bounds the run.
"use strict";
const fs = require("fs");
const path = require("path");
const bridge = require("./browser/browsers");
const xinput = require("./xinput");
const differential = require("./differential");
const { texts, waitingFor, temporaryFolder, sleep } = bridge;

const CLEAR = "\x1b[H\x1b[2J\x1b[3J";
const MENU_PROMPT = texts.menu_prompt.trim();
const CONTINUE = texts.continue;
const PROMPT = texts.number_prompt.trim();
// The page's own line once the program has ended.
const START_AGAIN = texts.page.start_again.replace(/\.$/, "");
const HEX_255 = bridge.resultLine(255, "FF", 16);

const pageUrl = (file) => "file://" + path.resolve(file);
// The page keeps the program's writes for the tests only when asked.
const KEEP_WRITES = "?keep-writes";
const latin1 = (buffer) => buffer.toString("latin1");
// The output is compared as bytes, each a code point of a string: the menu's
// heading is looked for as its UTF-8 bytes.
const HEADING = latin1(Buffer.from(texts.menu_heading, "utf8"));

// Feeds the input's bytes and takes back exactly what the program wrote. The
// end is polled for, as every engine's protocol can.
async function runTranscript(browser, url, input, expected) {
  const page = await browser.open(url + KEEP_WRITES);
  await page.evaluate((text) => {
    window.transcriptStatus = null;
    window.conversor.feed(text);
    window.conversor.endInput();
    window.conversor.ended().then((status) => { window.transcriptStatus = { status }; });
  }, latin1(input));
  const done = await page.waitFor(() => window.transcriptStatus, [],
                                  `the end of a transcript in ${browser.engine}`, 120000);
  const output = Buffer.from(await page.evaluate(() => window.conversor.output()), "latin1");
  const problems = await page.problems();
  await page.close();

  // A terminal gets a clear before each menu; a pipe gets none, which is what
  // the transcripts hold.
  const text = latin1(output);
  const clears = text.split(CLEAR).length - 1;
  const menus = latin1(expected).split(HEADING).length - 1;
  const menusAfterClear = text.split(`${CLEAR}\n${HEADING}`).length - 1;
  const bare = Buffer.from(text.split(CLEAR).join(""), "latin1");
  if (!done || done.status !== 0) {
    problems.push(`exit status ${done ? done.status : "(not ended)"}, expected 0`);
  }
  if (clears !== menus || menusAfterClear !== menus) {
    problems.push(`${clears} clears, ${menusAfterClear} of them before a menu; expected one ` +
                  `before each of the ${menus} menus`);
  }
  if (!bare.equals(expected)) {
    let at = 0;
    while (at < bare.length && at < expected.length && bare[at] === expected[at]) {
      at += 1;
    }
    problems.push(`output differs at byte ${at}:\n  expected ` +
                  JSON.stringify(latin1(expected.subarray(Math.max(0, at - 40), at + 40))) +
                  `\n  actual   ${JSON.stringify(latin1(bare.subarray(Math.max(0, at - 40), at + 40)))}`);
  }
  return problems;
}

async function checkTranscripts(browser, file, folder) {
  const names = fs.readdirSync(folder).filter((f) => f.endsWith(".in")).map((f) => f.slice(0, -3))
    .sort();
  waitingFor(`the transcripts (${names.join(", ")})`);
  const url = pageUrl(file);
  // Every conversion pauses two seconds: the pages run side by side.
  const sideBySide = Number(process.env.CONVERSOR_WEB_PAGES || 12);
  const results = {};
  let next = 0;
  async function worker() {
    while (next < names.length) {
      const name = names[next++];
      const input = fs.readFileSync(path.join(folder, `${name}.in`));
      const expected = fs.readFileSync(path.join(folder, `${name}.out`));
      results[name] = await runTranscript(browser, url, input, expected);
    }
  }
  await Promise.all(Array.from({ length: sideBySide }, worker));
  let failed = 0;
  for (const name of names) {
    if (results[name].length === 0) {
      console.log(`ok      ${name}`);
    } else {
      failed += 1;
      console.log(`FAILED  ${name}\n  ${results[name].join("\n  ")}`);
    }
  }
  console.log(`transcripts in the page in ${browser.engine}: ${names.length - failed} of ` +
              `${names.length} as expected`);
  return failed === 0;
}

// The working message, two seconds, the result: and meanwhile a timer of the
// page fires on time and the browser's own busy time stays low.
async function checkPause(browser, file) {
  const page = await browser.open(pageUrl(file) + KEEP_WRITES);
  let client;
  try {
    client = await page.createCDPSession();
  } catch (e) {
    if (e instanceof bridge.NotDelivered) {
      bridge.skipped(`the main thread's busy time is read through Chromium's DevTools ` +
                     `protocol, which ${browser.engine} has not`);
    }
    throw e;
  }
  await client.send("Performance.enable");
  const busy = async () => {
    const { metrics } = await client.send("Performance.getMetrics");
    const value = (name) => metrics.find((m) => m.name === name).value;
    return { task: value("TaskDuration"), script: value("ScriptDuration") };
  };
  await page.evaluate(() => {
    window.ticks = [];
    setInterval(() => window.ticks.push(performance.now()), 50);
  });
  const before = await busy();
  waitingFor("a conversion and leaving");
  await page.evaluate(() => {
    window.conversor.feed("1\n\n10\n\n0\n\n");
    window.conversor.endInput();
  });
  const status = await page.evaluate(() => window.conversor.ended());
  const after = await busy();
  const { writes, ticks } = await page.evaluate(() => ({ writes: window.conversor.writes(),
                                                         ticks: window.ticks }));
  const at = (text) => writes.find((w) => w.text.includes(text))?.at;
  const working = at(texts.working_binary.trim());
  const result = at(texts.result_heading.trim());
  if (status !== 0 || working === undefined || result === undefined) {
    console.log(`unexpected run: status ${status}, output ${JSON.stringify(writes)}`);
    return false;
  }
  const pause = (result - working) / 1000;
  const during = ticks.filter((t) => t >= working && t <= result);
  let gap = 0;
  for (let i = 1; i < during.length; i++) {
    gap = Math.max(gap, during[i] - during[i - 1]);
  }
  const task = after.task - before.task;
  const script = after.script - before.script;
  console.log(`pause between working message and result: ${pause.toFixed(2)} s`);
  console.log(`a 50 ms timer during it: ${during.length} ticks, longest gap ${gap.toFixed(0)} ms`);
  console.log(`main thread busy during the run (CDP Performance): tasks ${task.toFixed(3)} s, ` +
              `scripts ${script.toFixed(3)} s`);
  const problems = await page.problems();
  let ok = problems.length === 0;
  for (const p of problems) {
    console.log(p);
  }
  if (pause < 1.9 || pause > 4) {
    console.log("expected a pause of about two seconds");
    ok = false;
  }
  // A busy wait stops the timer for the whole pause (no tick, a gap of two
  // seconds); a loaded machine only delays it now and then, by a second at
  // the most as seen on two busy cores.
  if (during.length < 5 || gap > 1500) {
    console.log("the timer did not keep firing through the pause: the page was not free");
    ok = false;
  }
  if (task > 1.0) {
    console.log("the main thread was busy for much of the pause: a busy wait");
    ok = false;
  }
  return ok;
}

// Copied alone into an empty folder and opened from disk (or served from that
// folder), the page runs a conversion typed by the user, and asks for nothing
// outside itself; its policy refuses a connection even when one is tried.
async function checkAlone(browser, file, served) {
  const folder = temporaryFolder("conversor-alone-");
  const copy = path.join(folder, "conversor.html");
  fs.copyFileSync(file, copy);
  let url = pageUrl(copy);
  if (served) {
    url = await serve(folder);
  }
  const opened = await browser.open(url);
  const typedOk = await typeConversion(opened);
  const tried = await opened.evaluate(async () => {
    try {
      await fetch("http://127.0.0.1:9/");
      return "a connection was allowed";
    } catch (e) {
      return "refused";
    }
  });
  // The violation's event comes a moment after the refusal in some engines.
  await opened.waitFor(() => window.policyViolations.length > 0, [], "the policy's report", 2000);
  // Firefox may ask a server for /favicon.ico by itself; the page's policy
  // refuses it, which is the policy at work and no request of the page's own.
  const browsersOwn = (text) => text.includes("/favicon.ico");
  const violations = (await opened.evaluate(() => window.policyViolations))
    .filter((v) => !browsersOwn(v));
  const lang = await opened.evaluate(() => document.documentElement.lang);
  const title = await opened.evaluate(() => document.title);
  console.log(`page: lang=${lang}, title ${JSON.stringify(title)}`);
  const pageProblems = await checkPage(opened, fs.readFileSync(file, "utf8"));
  const requests = await opened.requests();
  // The icon is inline, a data: address in the page itself: Firefox reports
  // reading it as a request, though nothing leaves the page.
  const icon = await opened.evaluate(() => document.querySelector('link[rel="icon"]')?.href || "");
  const shown = (r) => (r.startsWith("data:") ? `${r.slice(0, 40)}...` : r);
  console.log(`requests: ${JSON.stringify(requests.map(shown))}`);
  console.log(`fetch from the page: ${tried}; policy violations: ${JSON.stringify(violations)}`);
  let ok = typedOk;
  const outside = requests.filter((r) => r !== url && r !== icon && !browsersOwn(r));
  if (outside.length > 0) {
    console.log(`requests outside the page: ${outside.map(shown).join(" ")}`);
    ok = false;
  }
  if (tried !== "refused" || !violations.some((v) => v.startsWith("connect-src"))) {
    console.log("the page's policy did not refuse the connection");
    ok = false;
  }
  // The only violation is the connection tried on purpose.
  if (violations.length !== 1) {
    console.log("the page broke its own policy");
    ok = false;
  }
  if (lang !== "es" || !/Conversor/.test(title)) {
    console.log("the page is not in Spanish");
    ok = false;
  }
  for (const p of pageProblems) {
    console.log(p);
    ok = false;
  }
  // The browsers' own report of the refused connection is no fault of the page.
  for (const p of (await opened.problems())
    .filter((p) => !p.includes("127.0.0.1:9") && !browsersOwn(p))) {
    console.log(p);
    ok = false;
  }
  return ok;
}

// A plain static server of the folder on a port of the loopback: the file
// as it is, with a content type and no other header.
function serve(folder, name = "conversor.html") {
  const http = require("http");
  const server = http.createServer((request, response) => {
    const name = path.join(folder, path.basename(new URL(request.url, "http://x").pathname));
    if (fs.existsSync(name) && fs.statSync(name).isFile()) {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(fs.readFileSync(name));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  server.unref();
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () =>
    resolve(`http://127.0.0.1:${server.address().port}/${name}`)));
}

// What the page is besides the program: the terminal fills the window and
// follows its size; the screen's text is in the page for screen readers; the
// terminal library's notice and the quiet line with name, version and license
// are there.
async function checkPage(page, source) {
  const problems = [];
  const fills = () => page.evaluate(() => {
    const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
    return { cols: window.conversor.size.cols, width: screen.width, window: window.innerWidth,
             height: screen.height, windowHeight: window.innerHeight };
  });
  const wide = await fills();
  await page.setViewport({ width: 640, height: 480 });
  await page.waitFor((cols) => window.conversor.size.cols < cols, [wide.cols],
                     "the terminal to follow the window's new size", 5000);
  const narrow = await fills();
  console.log(`terminal: ${JSON.stringify(wide)}, then ${JSON.stringify(narrow)}`);
  for (const f of [wide, narrow]) {
    if (f.width < f.window * 0.9 || f.height < f.windowHeight * 0.8) {
      problems.push("the terminal does not fill the window");
    }
  }
  if (narrow.cols >= wide.cols) {
    problems.push("the terminal did not follow the window's size");
  }
  // The accessibility tree follows the screen a moment later (after the
  // resize above, more so on a loaded machine): it is given five seconds.
  const read = await page.waitFor(
    (hex) => document.querySelector(".xterm-accessibility-tree")?.textContent?.includes(hex),
    [HEX_255], "the screen's text in the accessibility tree", 5000);
  if (!read) {
    problems.push("the screen's text is not in the page's accessibility tree");
  }
  if (!source.includes("Copyright (c) 2017-2019, The xterm.js authors") ||
      !source.includes("Permission is hereby granted")) {
    problems.push("the terminal library's license notice is not in the page");
  }
  const line = await page.evaluate(() => [document.querySelector("footer").textContent,
                                          document.documentElement.dataset.version]);
  console.log(`quiet line: ${JSON.stringify(line[0].trim())}`);
  if (!/^\d+\.\d+\.\d+$/.test(line[1]) || !line[0].includes(`conversor ${line[1]}`) ||
      !line[0].includes("MIT")) {
    problems.push("the quiet line does not give the name, version and license");
  }
  return problems;
}

async function typeConversion(page) {
  if (!await page.waitForText(MENU_PROMPT)) {
    return false;
  }
  await page.type("3");
  await page.press("Enter");
  if (!await page.waitForText(CONTINUE)) {
    return false;
  }
  await page.press("Enter");
  if (!await page.waitForText(PROMPT)) {
    return false;
  }
  await page.type("255");
  await page.press("Enter");
  return page.waitForText(HEX_255, "the result");
}

// Key names as tmux gives them: "Enter", "BSpace", "C-d"; anything else is
// text typed as it is, one key event per character.
async function press(page, key) {
  if (key === "Enter") {
    await page.press("Enter");
  } else if (key === "BSpace") {
    await page.press("Backspace");
  } else if (key === "C-d") {
    await page.chord(["Control"], "d");
  } else {
    await page.type(key);
  }
}

// A paste as a user makes one: the text copied for real to the clipboard,
// then Ctrl+V (or the chord given) in the terminal.
async function paste(page, text, chord = [["Control"], "v"]) {
  await page.copy(text);
  await page.chord(...chord);
}

const shows = (lines, step) => lines.some((l) => l.includes(step.wait)) &&
  !(step.gone && lines.some((l) => l.includes(step.gone)));

// Dialogues as JSON on stdin: {cols, rows, dialogues: {NAME: [step...]}}; a
// step is {wait, gone, keys, paste}: wait until the screen shows `wait` (and
// no longer `gone`), take the screen, then paste the text with Ctrl+V or type
// the keys. Prints {NAME: [screen...]}. After each dialogue the program has
// ended, and Enter must start it again without a reload.
async function typed(browser, file) {
  const { cols, rows, dialogues } = JSON.parse(fs.readFileSync(0, "utf8"));
  const url = pageUrl(file);
  const screens = {};
  let ok = true;
  // One at a time: key events go to the page in front, with the focus.
  for (const [name, steps] of Object.entries(dialogues)) {
    if (!await typeDialogue(browser, url, name, steps, cols, rows, screens)) {
      ok = false;
    }
  }
  console.log("SCREENS " + JSON.stringify(screens));
  return ok;
}

async function typeDialogue(browser, url, name, steps, cols, rows, screens) {
  let ok = true;
  const page = await browser.open(url);
  await page.evaluate((c, r) => window.conversor.fixSize(c, r), cols, rows);
  screens[name] = [];
  for (const step of steps) {
    waitingFor(`${JSON.stringify(step.wait)} on the screen in ${name}`);
    const deadline = Date.now() + 10000;
    let lines = await page.rows();
    while (!shows(lines, step) && Date.now() < deadline) {
      await sleep(20);
      lines = await page.rows();
    }
    screens[name].push(lines);
    if (!shows(lines, step)) {
      console.log(`${name}: no ${JSON.stringify(step.wait)}; the screen:\n${lines.join("\n")}`);
      return false;
    }
    if (step.paste) {
      await paste(page, step.paste);
    }
    for (const key of step.keys || []) {
      await press(page, key);
    }
  }
  if (!await page.waitForText(START_AGAIN, `the end of ${name}`)) {
    return false;
  }
  await page.press("Enter");
  await page.waitFor(() => window.conversor.runs === 1 && window.conversor.running, [],
                     `a new start after ${name}`);
  if (!await page.waitForText(MENU_PROMPT, `the menu again after ${name}`)) {
    ok = false;
  }
  for (const p of await page.problems()) {
    console.log(`${name}: ${p}`);
    ok = false;
  }
  await page.close();
  return ok;
}

// What an engine's protocol cannot deliver, by the kind of NotDelivered that
// the bridge throws (browser/page.js, browser/webdriver.js): a case that meets it in an engine
// named here is left out of that engine with this reason; anywhere else it
// fails, so that no case drops out unseen.
const CDP_ONLY = "only Chromium's DevTools protocol sends text without keys, an input " +
                 "method's composition and the browser's Paste command";
const UNDELIVERED = {
  devtools: { firefox: CDP_ONLY, webkit: CDP_ONLY },
  touch: Object.fromEntries(["firefox", "webkit"].map((e) => [e,
    "only Chromium's DevTools protocol emulates a touch screen"])),
  print: { webkit: "WebKitWebDriver has no Print command" },
};

// The cases of one group of cases/ on a page of its own opened at
// the program's first menu, one at a time (key events go to the page in
// front). The page is served on the loopback, as from a web site. A case that
// needs a way of input the engine's protocol cannot deliver (Chromium's
// DevTools protocol, for text without keys and input methods) is left out
// with its reason, as are those whose table leaves them out of the engine
// (leftOut), with theirs.
// CONVERSOR_SCREENSHOTS, when set, names a folder for the screenshots that
// the cases take.
async function checkCases(browser, file, group) {
  const cases = require("./cases").GROUPS[group];
  if (!cases) {
    console.log(`no such group of cases: ${group}`);
    return false;
  }
  const url = await serve(path.dirname(path.resolve(file)), path.basename(file));
  const shots = process.env.CONVERSOR_SCREENSHOTS;
  const tools = {
    screen: (page) => page.rows(),
    waitForText: (page, text, what) => page.waitForText(text, what),
    paste: (page, text) => paste(page, text),
    shoot: (page, name) => shots ? page.screenshot({
      path: path.join(shots, `${name}-${browser.engine}.png`) }) : null,
  };
  let failed = 0;
  let ran = 0;
  // The tools that some case needed and did not find: with them the test is
  // skipped, not passed, once every other case has run.
  const missingTools = new Set();
  let notRun = 0;
  for (const c of cases) {
    const why = (c.leftOut || {})[browser.engine];
    if (why) {
      console.log(`left out ${c.name}: ${why}`);
      continue;
    }
    waitingFor(`the case ${c.name} in ${browser.engine}`);
    const page = await browser.open(url);
    // An engine that delivers what UNDELIVERED says it cannot makes that
    // exclusion stale: the case fails until it goes.
    const stale = new Set();
    page.delivered = (what) => {
      if ((UNDELIVERED[what] || {})[browser.engine]) {
        stale.add(`${browser.engine} delivered ${what}, which driver.js's UNDELIVERED ` +
                  "says it cannot: that exclusion is stale");
      }
    };
    let found;
    if (!await page.waitForText(MENU_PROMPT, "the first menu")) {
      found = ["no first menu"];
    } else {
      try {
        found = await c.run(page, tools);
      } catch (e) {
        const undelivered = e instanceof bridge.NotDelivered &&
          (UNDELIVERED[e.what] || {})[browser.engine];
        if (undelivered) {
          console.log(`left out ${c.name}: ${undelivered} (${e.message})`);
          await page.close();
          continue;
        }
        if (e instanceof bridge.NotDelivered) {
          found = [`${e.message}: not delivered in ${browser.engine}, which driver.js's ` +
                   `UNDELIVERED does not declare for ${e.what}`];
        } else if (e instanceof bridge.ToolMissing) {
          console.log(`not run  ${c.name}: ${e.message}`);
          missingTools.add(e.message);
          notRun += 1;
          await page.close();
          continue;
        } else {
          found = [`${e.stack || e}`];
        }
      }
    }
    found.push(...stale, ...await page.problems());
    ran += 1;
    if (found.length === 0) {
      console.log(`ok       ${c.name}`);
    } else {
      failed += 1;
      console.log(`FAILED   ${c.name}\n  ${found.join("\n  ")}`);
    }
    await page.close();
  }
  console.log(`${group} in ${browser.engine}: ${ran - failed} of ${ran} cases hold, ` +
              `${cases.length - ran - notRun} left out, ${notRun} not run`);
  if (failed === 0 && missingTools.size > 0) {
    await browser.close();
    bridge.skipped([...missingTools].join("; "));
  }
  return failed === 0 && ran > 0;
}

async function firstMenu(browser, file, count) {
  const url = pageUrl(file);
  const times = [];
  for (let i = 0; i < count; i++) {
    const started = Date.now();
    const page = await browser.open(url);
    await page.waitForText(MENU_PROMPT, "the first menu");
    times.push(Date.now() - started);
    await page.close();
  }
  console.log(JSON.stringify(times));
  return true;
}

// Each check: how it runs, and whether it needs a windowed browser on an X
// display of its own (why it cannot have one here, or null).
const CHECKS = {
  transcripts: (browser, file, folder) => checkTranscripts(browser, file, folder),
  typed: (browser, file) => typed(browser, file),
  cases: (browser, file, group) => checkCases(browser, file, group),
  alone: (browser, file) => checkAlone(browser, file, false),
  served: (browser, file) => checkAlone(browser, file, true),
  pause: (browser, file) => checkPause(browser, file),
  xinput: (browser, file, display) => xinput.check(browser, display, file),
  differential: (browser, file, source) => differential.check(browser, file, source),
  "first-menu": (browser, file, count) => firstMenu(browser, file, Number(count || 5)),
  async measure(browser, file, program) {
    waitingFor("the page's figures beside its floor");
    console.log(JSON.stringify(await require("./measure/measure").measure((url) => browser.open(url),
                                                                      pageUrl(file), program)));
    return true;
  },
};
const WINDOWED = { xinput: xinput.unavailable };
// What a check needs beyond its browser: why it cannot run here, or null.
const NEEDS = { differential: differential.unavailable };

// The tests CTest runs, each a check in the engines it names, declared here
// and nowhere else: CMake reads them from `node driver.js --list` when it
// configures. A test left out of an engine says why. In a command, @PAGE@,
// @TRANSCRIPTS@, @SOURCE@ and @DRIVER@ stand for the build's page, the
// transcripts' folder, the source tree and this file; "python" for Python 3
// (without it those tests are not declared).
const EVERY_ENGINE = bridge.ENGINES;
// What a group of cases/ needs beyond a test of 240 s in every engine.
const GROUP_TESTS = {
  large_text: { timeout: 120, environment: ["CONVERSOR_MINIMUM_FONT_SIZE=20"],
                leftOut: { webkit: "MiniBrowser has no setting of a minimum font size" } },
  // Forced colours and less motion as Firefox's own preferences; elsewhere
  // the settings group emulates them.
  preferences: { timeout: 120,
                 environment: ["CONVERSOR_FIREFOX_PREFS=ui.prefersReducedMotion=1 " +
                               "browser.display.document_color_use=2"],
                 leftOut: Object.fromEntries(["chromium", "webkit"].map((e) => [e,
                   "these are Firefox's preferences, which the settings group emulates here"])) },
};
const TESTS = [
  // Every transcript, its input fed to the program in the page: the output
  // must be NAME.out byte for byte apart from one clear before each menu, and
  // the exit status 0. The pages run side by side, each conversion pausing
  // two seconds.
  { name: "transcripts", timeout: 240, command: ["transcripts", "@PAGE@", "@TRANSCRIPTS@"] },
  // The groups of cases/, each a test: every way text arrives, in and out
  // of screen-reader mode, and Tab; copy and paste through the browser's
  // clipboard, with real keys; phone, tablet and desktop screens; what screen
  // readers are told, the page's words and the bounded log of writes.
  // The settings a person has (forced colours, less motion, print, focus),
  // each where the engine can emulate or set it; and a minimum font size of
  // 20 px, set in the browser's profile.
  ...Object.keys(require("./cases").GROUPS).map((group) => (
    { name: group, timeout: 240, command: ["cases", "@PAGE@", group], ...GROUP_TESTS[group] })),
  // Copied alone to an empty folder and opened from disk: one conversion,
  // typed, and no request outside the page.
  { name: "alone", timeout: 60, command: ["alone", "@PAGE@"] },
  // The same, served by a plain static server with no special header.
  { name: "served", timeout: 60, command: ["served", "@PAGE@"] },
  // Dialogues typed with key events and pasted with Ctrl+V, beside the
  // native program in tmux.
  { name: "typed", timeout: 180,
    run: ["python", "@SOURCE@/tests/web/typed_test.py", "@SOURCE@", "@PAGE@", "@DRIVER@"] },
  // A person's keys, clicks, drags and pastes through the X server, in a
  // windowed browser on an Xvfb display of the test's own (xinput.js): the
  // engines' tests run side by side.
  { name: "xinput", timeout: 300, command: ["xinput", "@PAGE@"] },
  // Seeded random keys, pastes, resizes and clicks beside the terminal,
  // given to the page and to the native program at a real terminal (tmux,
  // under strace) in cooked mode: the bytes each program read and the
  // screens must agree (differential.js). The kernel's side is the same for
  // every engine, and so is the page's line; the engines' own ways of
  // delivering keys are the other tests'.
  { name: "differential", timeout: 240, command: ["differential", "@PAGE@", "@SOURCE@"],
    leftOut: Object.fromEntries(["firefox", "webkit"].map((e) => [e,
      "the page is set beside the kernel's line discipline in Chromium, and how this engine " +
      "delivers keys and pastes is its input and clipboard tests'"])) },
  // A real two-second wait, through which the page stays free; alone, so
  // that the other pages' browsers do not take the processors it measures
  // the page's freedom on.
  // The published site, served over http://127.0.0.1 by site.js's own
  // server (declared only where the build makes the site): after a first
  // visit, a reload with the network off shows the menu and a conversion
  // works; the next version's site at the same address replaces it once
  // visited online; served at an origin's root, it leaves the origin's other
  // addresses to the server; two copies on one origin keep each its own; and
  // installable, with its manifest as Chromium reads it.
  ...["offline", "update", "root", "copies"].map((c) => (
    { name: `site.${c}`, timeout: c === "copies" ? 150 : 90, runner: "site.js",
      command: [c, "@SITE@", "@SITE_NEXT@"] })),
  { name: "site.installable", timeout: 60, runner: "site.js",
    command: ["installable", "@SITE@", "@SITE_NEXT@"],
    leftOut: Object.fromEntries(["firefox", "webkit"].map((e) => [e,
      "installability and the manifest as read come from Chromium's DevTools protocol alone"])) },
  { name: "pause", timeout: 60, serial: true, command: ["pause", "@PAGE@"],
    leftOut: Object.fromEntries(["firefox", "webkit"].map((e) => [e,
      "the page's busy time comes from Chromium's DevTools protocol (Performance metrics), " +
      "which this engine's protocol does not give"])) },
];

// One line a test, in the listing form every table of tests prints
// (tests/harness.py's row, read by cmake/tests.cmake): name, time limit,
// labels, flags, environment ("-" for none), where (web, or web=WHY where the
// engine leaves it out), then the command's words; tab-separated. An
// exclusion that names no engine, group or case fails the listing, so that a
// stale one cannot stand.
function list(cases = false) {
  const problems = [];
  const engines = (leftOut, what) => {
    for (const e of Object.keys(leftOut || {})) {
      if (!EVERY_ENGINE.includes(e)) {
        problems.push(`${what} is left out of ${e}, which is no engine (${EVERY_ENGINE.join(", ")})`);
      }
    }
  };
  const groups = require("./cases").GROUPS;
  for (const g of Object.keys(GROUP_TESTS)) {
    if (!groups[g]) {
      problems.push(`GROUP_TESTS names ${g}, which is no group of cases/`);
    }
  }
  for (const [g, cases] of Object.entries(groups)) {
    const names = cases.map((c) => c.name);
    for (const c of cases) {
      engines(c.leftOut, `the case ${g}/${c.name}`);
      if (names.indexOf(c.name) !== names.lastIndexOf(c.name)) {
        problems.push(`the case ${g}/${c.name} is declared twice`);
      }
    }
  }
  for (const t of TESTS) {
    engines(t.leftOut, `the test ${t.name}`);
  }
  for (const [what, leftOut] of Object.entries(UNDELIVERED)) {
    engines(leftOut, `what is not delivered as ${what}`);
  }
  const lines = [];
  for (const engine of EVERY_ENGINE) {
    for (const t of TESTS) {
      const name = `web.${t.name}.${engine}`;
      const why = (t.leftOut || {})[engine];
      const runner = t.runner ? `@SOURCE@/tests/web/${t.runner}` : "@DRIVER@";
      const command = t.run ? [...t.run, engine]
        : ["node", runner, t.command[0], engine, ...t.command.slice(1)];
      lines.push([name, t.timeout, "program,web", t.serial ? "serial" : "-",
                  (t.environment || ["-"]).join(","), why ? `web=${why}` : "web",
                  ...command.map((w) => ({ node: "@NODE@", python: "@PYTHON@" }[w] || w))]
        .join("\t"));
    }
  }
  // CMake reads the listing as a list, which a semicolon would split.
  for (const line of lines) {
    if (/[;|]/.test(line.split("\t").slice(6).join("")) || line.includes(";")) {
      problems.push(`a semicolon or a bar in the listing: ${line}`);
    }
  }
  // The cases, in the same form (not CTest's tests: each runs within its
  // group's test), and what is left out at run time where it is needed.
  const caseLines = [];
  for (const engine of EVERY_ENGINE) {
    for (const [g, group] of Object.entries(groups)) {
      const test = TESTS.find((t) => t.name === g);
      for (const c of group) {
        const why = (c.leftOut || {})[engine];
        caseLines.push([`web.${g}.${engine}:${c.name}`, test.timeout, "case", "-", "-",
                        why ? `web=${why}` : "web", "within", `web.${g}.${engine}`].join("\t"));
      }
    }
    for (const [what, leftOut] of Object.entries(UNDELIVERED)) {
      if (leftOut[engine]) {
        caseLines.push(`# ${engine} leaves out a case that needs ${what}: ${leftOut[engine]}`);
      }
    }
  }
  if (problems.length > 0) {
    console.log(problems.join("\n"));
    return false;
  }
  console.log((cases ? caseLines : lines).join("\n"));
  return true;
}

// Run by hand, a check has the time limit of its test in CTest, less the ten
// seconds that CTest leaves it to stop its children.
if (!process.env.CONVERSOR_TEST_TIMEOUT) {
  const [check, , , argument] = process.argv.slice(2);
  const test = TESTS.find((t) => t.command && t.command[0] === check && !t.runner &&
                          (check !== "cases" || t.command[2] === argument));
  if (test) {
    process.env.CONVERSOR_TEST_TIMEOUT = String(test.timeout - 10);
  }
}

bridge.main(async () => {
  if (process.argv[2] === "--list" || process.argv[2] === "--list-cases") {
    return list(process.argv[2] === "--list-cases");
  }
  const [check, engine, file, ...rest] = process.argv.slice(2);
  if (!bridge.ENGINES.includes(engine)) {
    console.log(`no such browser engine: ${engine} (one of ${bridge.ENGINES.join(", ")})`);
    return false;
  }
  if (check === "available") {
    const why = bridge.unavailable(engine);
    if (why) {
      bridge.skipped(why);
    }
    return true;
  }
  if (!CHECKS[check]) {
    console.log(`no such check: ${check} (one of ${Object.keys(CHECKS).join(", ")})`);
    return false;
  }
  if (!fs.existsSync(file || "")) {
    console.log(`no page at ${file}`);
    return false;
  }
  const needs = NEEDS[check] && NEEDS[check]();
  if (needs) {
    bridge.skipped(needs);
  }
  let display = null;
  if (WINDOWED[check]) {
    const why = WINDOWED[check]() || bridge.unavailable(engine);
    if (why) {
      bridge.skipped(why);
    }
    display = await bridge.startXvfb();
    rest.unshift(display);
  }
  const browser = await bridge.launch(engine, display);
  try {
    return await CHECKS[check](browser, file, ...rest);
  } finally {
    await browser.close();
  }
});
