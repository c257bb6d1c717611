// The browser side of the web tests: opens conversor.html in Debian's
// chromium, headless, through puppeteer-core, and checks one thing of it.
//
// usage: node driver.js CHECK PAGE [ARGUMENT...]
//   transcripts PAGE FOLDER   every NAME.in fed to the program, NAME.out expected
//   pause PAGE                the pause is a real wait that leaves the page free
//   alone PAGE                the page copied alone to an empty folder runs from disk
//   served PAGE               the same, served by a plain static server
//   typed PAGE                dialogues as JSON on stdin, typed with key events;
//                             prints the screens as JSON
//   first-menu PAGE COUNT     prints the milliseconds from opening to the first menu
//   cases PAGE GROUP          the group's table of cases in cases.js (input,
//                             clipboard, layout, page), each on a page of its own
//   measure PAGE              prints what big input costs the page (measure.js), as JSON
//
// Exits 0 when the check holds, 1 when not, 77 (skipped) when chromium or
// puppeteer-core is missing. CONVERSOR_TEST_TIMEOUT (seconds) bounds the run.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

const SKIP = 77;
const CHROMIUM = process.env.CONVERSOR_CHROMIUM || "/usr/bin/chromium";
const CLEAR = "\x1b[H\x1b[2J\x1b[3J";
const MENU_PROMPT = "Elija una opción:";

let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (e) {
  console.log("SKIPPED: puppeteer-core not found (npm ci in web/, or the web build)");
  process.exit(SKIP);
}
if (!fs.existsSync(CHROMIUM)) {
  console.log(`SKIPPED: ${CHROMIUM} not found (apt-get install chromium)`);
  process.exit(SKIP);
}

// What the run was waiting for when its time ran out.
let waitingFor = "the browser";
const profiles = [];
let browser = null;
const seconds = Number(process.env.CONVERSOR_TEST_TIMEOUT || 60);
setTimeout(() => {
  console.log(`TIMEOUT: no answer in ${seconds} s while waiting for ${waitingFor}`);
  if (browser) {
    browser.process()?.kill("SIGKILL");
  }
  cleanUp();
  process.exit(1);
}, seconds * 1000).unref();

function cleanUp() {
  for (const dir of profiles) {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function temporaryFolder(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  profiles.push(dir);
  return dir;
}

// A browser of this run's own: a fresh profile, nothing that talks to the
// network by itself, and the sandbox off only where chromium refuses it (as
// root). Shared memory is not used for the pages' data: a container's
// /dev/shm is small, and many pages run side by side.
async function launch() {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage",
                `--user-data-dir=${temporaryFolder("conversor-chromium-")}`];
  if (process.getuid && process.getuid() === 0) {
    args.push("--no-sandbox");
  }
  browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
                                     defaultViewport: { width: 1024, height: 720 } });
  return browser;
}

// Opens the page and waits for the program to stand at its first menu.
// Anything the page reports as an error fails the check.
async function open(url, problems, requests = []) {
  const page = await browser.newPage();
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") {
      problems.push(`console ${m.type()}: ${m.text()}`);
    }
  });
  await page.evaluateOnNewDocument(() => {
    window.policyViolations = [];
    document.addEventListener("securitypolicyviolation",
      (e) => window.policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(url);
  await page.waitForFunction(() => window.conversor !== undefined);
  return page;
}

const screen = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll(".xterm-rows > div"),
             (row) => row.textContent.replace(/\u00a0/g, " ").trimEnd()));

async function waitForText(page, text, what, timeout = 10000) {
  waitingFor = what || `${JSON.stringify(text)} on the screen`;
  try {
    await page.waitForFunction(
      (t) => Array.from(document.querySelectorAll(".xterm-rows > div"))
        .some((row) => row.textContent.replace(/\u00a0/g, " ").includes(t)),
      { timeout, polling: 20 }, text);
    return true;
  } catch (e) {
    console.log(`no ${JSON.stringify(text)} on the screen; it shows:\n${(await screen(page)).join("\n")}`);
    return false;
  }
}

const pageUrl = (file) => "file://" + path.resolve(file);
// The page keeps the program's writes for the tests only when asked.
const KEEP_WRITES = "?keep-writes";
const latin1 = (buffer) => buffer.toString("latin1");

// Feeds the input's bytes and takes back exactly what the program wrote.
async function runTranscript(url, input, expected) {
  const problems = [];
  const page = await open(url + KEEP_WRITES, problems);
  await page.evaluate((text) => {
    window.conversor.feed(text);
    window.conversor.endInput();
  }, latin1(input));
  const status = await page.evaluate(() => window.conversor.ended());
  const output = Buffer.from(await page.evaluate(() => window.conversor.output()), "latin1");
  await page.close();

  // A terminal gets a clear before each menu; a pipe gets none, which is what
  // the transcripts hold.
  const text = latin1(output);
  const clears = text.split(CLEAR).length - 1;
  const menus = latin1(expected).split("---------------- MEN").length - 1;
  const menusAfterClear = text.split(CLEAR + "\n---------------- MEN").length - 1;
  const bare = Buffer.from(text.split(CLEAR).join(""), "latin1");
  if (status !== 0) {
    problems.push(`exit status ${status}, expected 0`);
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

async function checkTranscripts(file, folder) {
  const names = fs.readdirSync(folder).filter((f) => f.endsWith(".in")).map((f) => f.slice(0, -3))
    .sort();
  waitingFor = `the transcripts (${names.join(", ")})`;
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
      results[name] = await runTranscript(url, input, expected);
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
  console.log(`transcripts in the page: ${names.length - failed} of ${names.length} as expected`);
  return failed === 0;
}

// The working message, two seconds, the result: and meanwhile a timer of the
// page fires on time and the browser's own busy time stays low.
async function checkPause(file) {
  const problems = [];
  const page = await open(pageUrl(file) + KEEP_WRITES, problems);
  const client = await page.createCDPSession();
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
  waitingFor = "a conversion and leaving";
  await page.evaluate(() => {
    window.conversor.feed("1\n\n10\n\n0\n\n");
    window.conversor.endInput();
  });
  const status = await page.evaluate(() => window.conversor.ended());
  const after = await busy();
  const { writes, ticks } = await page.evaluate(() => ({ writes: window.conversor.writes(),
                                                         ticks: window.ticks }));
  const at = (text) => writes.find((w) => w.text.includes(text))?.at;
  const working = at("Convirtiendo");
  const result = at("RESULTADO");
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
async function checkAlone(file, served) {
  const folder = temporaryFolder("conversor-alone-");
  const copy = path.join(folder, "conversor.html");
  fs.copyFileSync(file, copy);
  let url = pageUrl(copy);
  if (served) {
    url = await serve(folder);
  }
  const problems = [];
  const requests = [];
  const opened = await open(url, problems, requests);
  const typedOk = await typeConversion(opened);
  const tried = await opened.evaluate(async () => {
    try {
      await fetch("http://127.0.0.1:9/");
      return "a connection was allowed";
    } catch (e) {
      return "refused";
    }
  });
  const violations = await opened.evaluate(() => window.policyViolations);
  const lang = await opened.evaluate(() => document.documentElement.lang);
  const title = await opened.title();
  console.log(`page: lang=${lang}, title ${JSON.stringify(title)}`);
  const pageProblems = await checkPage(opened, fs.readFileSync(file, "utf8"));
  console.log(`requests: ${JSON.stringify(requests)}`);
  console.log(`fetch from the page: ${tried}; policy violations: ${JSON.stringify(violations)}`);
  let ok = typedOk;
  const outside = requests.filter((r) => r !== url);
  if (outside.length > 0) {
    console.log(`requests outside the page: ${outside.join(" ")}`);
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
  for (const p of problems.filter((p) => !p.includes("127.0.0.1:9"))) {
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
  waitingFor = "the terminal to follow the window's new size";
  await page.waitForFunction((cols) => window.conversor.size.cols < cols, { timeout: 5000 },
                             wide.cols).catch(() => {});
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
  waitingFor = "the screen's text in the accessibility tree";
  const read = await page.waitForFunction(
    () => document.querySelector(".xterm-accessibility-tree")?.textContent?.includes("FF(16"),
    { timeout: 5000 }).then(() => true, () => false);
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
  const k = page.keyboard;
  if (!await waitForText(page, MENU_PROMPT)) {
    return false;
  }
  await k.type("3");
  await k.press("Enter");
  if (!await waitForText(page, "Pulse INTRO para continuar")) {
    return false;
  }
  await k.press("Enter");
  if (!await waitForText(page, "Introduzca un número")) {
    return false;
  }
  await k.type("255");
  await k.press("Enter");
  return waitForText(page, "255(10 = FF(16", "the result", 10000);
}

// Key names as tmux gives them: "Enter", "BSpace", "C-d"; anything else is
// text typed as it is, one key event per character.
async function press(page, key) {
  const k = page.keyboard;
  if (key === "Enter") {
    await k.press("Enter");
  } else if (key === "BSpace") {
    await k.press("Backspace");
  } else if (key === "C-d") {
    await k.down("Control");
    await k.press("KeyD");
    await k.up("Control");
  } else {
    for (const c of key) {
      await typeCharacter(page, c);
    }
  }
}

// A key with this character on it. Letters beyond ASCII (ñ, é) come as the
// key events of a keyboard that has them, as a Spanish one has ñ; puppeteer's
// own typing would insert them as text without a key event.
async function typeCharacter(page, c) {
  if (c.charCodeAt(0) < 0x80) {
    await page.keyboard.type(c);
    return;
  }
  const cdp = await page.createCDPSession();
  await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key: c, text: c, unmodifiedText: c });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: c });
  await cdp.detach();
}

// A paste as the browser delivers one, to the terminal's input element.
const paste = (page, text) => page.evaluate((t) => {
  const data = new DataTransfer();
  data.setData("text/plain", t);
  document.querySelector(".xterm-helper-textarea")
    .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true,
                                                 cancelable: true }));
}, text);

const shows = (lines, step) => lines.some((l) => l.includes(step.wait)) &&
  !(step.gone && lines.some((l) => l.includes(step.gone)));

// Dialogues as JSON on stdin: {cols, rows, dialogues: {NAME: [step...]}}; a
// step is {wait, gone, keys, paste}: wait until the screen shows `wait` (and
// no longer `gone`), take the screen, then type the keys or paste the text.
// Prints {NAME: [screen...]}. After each dialogue the program has ended, and
// Enter must start it again without a reload.
async function typed(file) {
  const { cols, rows, dialogues } = JSON.parse(fs.readFileSync(0, "utf8"));
  const url = pageUrl(file);
  const screens = {};
  let ok = true;
  // One at a time: key events go to the page in front, with the focus.
  for (const [name, steps] of Object.entries(dialogues)) {
    if (!await typeDialogue(url, name, steps, cols, rows, screens)) {
      ok = false;
    }
  }
  console.log("SCREENS " + JSON.stringify(screens));
  return ok;
}

async function typeDialogue(url, name, steps, cols, rows, screens) {
  let ok = true;
  const problems = [];
  const page = await open(url, problems);
  await page.bringToFront();
  await page.evaluate((c, r) => window.conversor.fixSize(c, r), cols, rows);
  screens[name] = [];
  for (const step of steps) {
    waitingFor = `${JSON.stringify(step.wait)} on the screen in ${name}`;
    const deadline = Date.now() + 10000;
    let lines = await screen(page);
    while (!shows(lines, step) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 20));
      lines = await screen(page);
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
  if (!await waitForText(page, "Pulse INTRO para empezar de nuevo", `the end of ${name}`)) {
    return false;
  }
  await page.keyboard.press("Enter");
  waitingFor = `a new start after ${name}`;
  await page.waitForFunction(() => window.conversor.runs === 1 && window.conversor.running);
  if (!await waitForText(page, MENU_PROMPT, `the menu again after ${name}`)) {
    ok = false;
  }
  for (const p of problems) {
    console.log(`${name}: ${p}`);
    ok = false;
  }
  await page.close();
  return ok;
}

async function firstMenu(file, count) {
  const url = pageUrl(file);
  const times = [];
  for (let i = 0; i < count; i++) {
    const page = await browser.newPage();
    const started = Date.now();
    await page.goto(url);
    await page.waitForFunction(
      (t) => document.querySelector(".xterm-rows")?.textContent.includes(t),
      { polling: "raf" }, MENU_PROMPT);
    times.push(Date.now() - started);
    await page.close();
  }
  console.log(JSON.stringify(times));
  return true;
}

// The cases of one group of cases.js, one page each, one at a time (key
// events go to the page in front). The page is served on the loopback, an
// origin that can be granted the clipboard. CONVERSOR_SCREENSHOTS, when set,
// names a folder for the screenshots that the cases take.
async function checkCases(file, group) {
  const cases = require("./cases.js").GROUPS[group];
  if (!cases) {
    console.log(`no such group of cases: ${group}`);
    return false;
  }
  const url = await serve(path.dirname(path.resolve(file)), path.basename(file));
  await browser.defaultBrowserContext().overridePermissions(
    new URL(url).origin, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
  const shots = process.env.CONVERSOR_SCREENSHOTS;
  const tools = {
    screen, waitForText, paste,
    shoot: (page, name) => shots ? page.screenshot({ path: path.join(shots, `${name}.png`) }) : null,
  };
  let failed = 0;
  for (const c of cases) {
    waitingFor = `the case ${c.name}`;
    const problems = [];
    const page = await open(url, problems);
    await page.bringToFront();
    let found;
    try {
      found = await c.run(page, tools);
    } catch (e) {
      found = [`${e.stack || e}`];
    }
    found.push(...problems);
    if (found.length === 0) {
      console.log(`ok      ${c.name}`);
    } else {
      failed += 1;
      console.log(`FAILED  ${c.name}\n  ${found.join("\n  ")}`);
    }
    await page.close();
  }
  console.log(`${group}: ${cases.length - failed} of ${cases.length} cases hold`);
  return failed === 0;
}

async function main() {
  const [check, file, ...rest] = process.argv.slice(2);
  if (!fs.existsSync(file || "")) {
    console.log(`no page at ${file}`);
    return false;
  }
  await launch();
  try {
    switch (check) {
      case "transcripts": return await checkTranscripts(file, rest[0]);
      case "pause": return await checkPause(file);
      case "alone": return await checkAlone(file, false);
      case "served": return await checkAlone(file, true);
      case "typed": return await typed(file);
      case "first-menu": return await firstMenu(file, Number(rest[0] || 5));
      case "cases": return await checkCases(file, rest[0]);
      case "measure":
        waitingFor = "the page's figures under big input";
        console.log(JSON.stringify(await require("./measure.js").measure(open, pageUrl(file))));
        return true;
      default:
        console.log(`no such check: ${check}`);
        return false;
    }
  } finally {
    await browser.close();
  }
}

main().then((ok) => {
  cleanUp();
  process.exit(ok ? 0 : 1);
}, (e) => {
  console.log(`${e.stack || e}\n(while waiting for ${waitingFor})`);
  cleanUp();
  process.exit(1);
});
