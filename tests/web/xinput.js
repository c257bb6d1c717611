// The page used as a person uses it: a windowed browser on an Xvfb display of
// the run's own, and every key, click and drag sent through the X server
// (xdotool, by the XTEST extension), at a person's pace with gaps between keys
// drawn from a seed; the X clipboard and the primary selection filled and read
// with xclip. The browser is driven only to read the screen.
//
// driver.js runs it: node driver.js xinput ENGINE PAGE. CONVERSOR_SEED (a
// whole number) replays the gaps of an earlier run, which prints its seed.
// A missing xdotool, xclip or Xvfb makes the run skipped, with the package
// to install.
"use strict";
const fs = require("fs");
const path = require("path");
const bridge = require("./browser/browsers");
const { texts, waitingFor, sleep } = bridge;

const XDOTOOL = process.env.CONVERSOR_XDOTOOL || "/usr/bin/xdotool";
const XCLIP = process.env.CONVERSOR_XCLIP || "/usr/bin/xclip";

const firstLine = (text) => text.trim().split("\n")[0];
const MENU_PROMPT = texts.menu_prompt.trim();
const HEXADECIMAL = firstLine(texts.announce_hexadecimal);
const NUMBER_PROMPT = firstLine(texts.number_prompt);
const HEX_255 = bridge.resultLine(255, "FF", 16);
// What the other selection holds in a paste's case: a paste from the wrong
// one gives no number 255.
const OTHER = "7";

// Why the input cannot be sent here, or null: the X tools missing.
function unavailable() {
  for (const [file, debian] of [[XDOTOOL, "xdotool"], [XCLIP, "xclip"], [bridge.XVFB, "xvfb"]]) {
    if (!fs.existsSync(file)) {
      return `${file} not found (apt-get install ${debian})`;
    }
  }
  return null;
}

// The gaps between keys, in milliseconds, as a person leaves them: from 40 to
// 260, drawn from the seed (mulberry32), so that a failing run replays.
function pace(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    const unit = ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    return Math.round(40 + unit * 220);
  };
}

// The X server's side: input by xdotool, selections by xclip, on one display.
class XServer {
  constructor(display, gap) {
    this.display = display;
    this.gap = gap;
  }

  // Runs a tool to its end; its standard output, or an error with its status.
  run(tool, args) {
    return new Promise((resolve, reject) => {
      const proc = bridge.child(tool, args, { env: { ...process.env, DISPLAY: this.display },
                                              stdio: ["ignore", "pipe", "pipe"] });
      let out = "";
      let err = "";
      proc.stdout.on("data", (d) => { out += d; });
      proc.stderr.on("data", (d) => { err += d; });
      proc.on("exit", (status) => (status === 0 ? resolve(out)
        : reject(new Error(`${path.basename(tool)} ${args.join(" ")}: status ${status} ${err}`))));
    });
  }

  // Keys by their X names ("3", "Return", "BackSpace", "ctrl+v"), each
  // pressed and released, with a gap of the pace after each.
  keys(names) {
    const args = names.flatMap((k) => ["key", k, "sleep", (this.gap() / 1000).toFixed(3)]);
    return this.run(XDOTOOL, args);
  }

  // Text typed as its keys, one at a time.
  type(text) {
    return this.keys(Array.from(text, (c) => (c === "\n" ? "Return" : c)));
  }

  move(x, y) {
    return this.run(XDOTOOL, ["mousemove", String(Math.round(x)), String(Math.round(y))]);
  }

  click(x, y, button) {
    return this.run(XDOTOOL, ["mousemove", String(Math.round(x)), String(Math.round(y)),
                              "sleep", "0.05", "click", String(button)]);
  }

  // A drag with the left button, moved in steps at a hand's pace.
  drag(from, to, steps = 8) {
    const args = ["mousemove", String(Math.round(from[0])), String(Math.round(from[1])),
                  "sleep", "0.05", "mousedown", "1"];
    for (let i = 1; i <= steps; i++) {
      const x = from[0] + ((to[0] - from[0]) * i) / steps;
      const y = from[1] + ((to[1] - from[1]) * i) / steps;
      args.push("sleep", (this.gap() / 4000).toFixed(3), "mousemove",
                String(Math.round(x)), String(Math.round(y)));
    }
    args.push("sleep", "0.05", "mouseup", "1");
    return this.run(XDOTOOL, args);
  }

  // The selection ("clipboard" or "primary") owned by an xclip that serves
  // the text until another owner takes it; returns once it is served.
  async offer(selection, text) {
    const owner = bridge.child(XCLIP, ["-quiet", "-selection", selection, "-i"],
                               { env: { ...process.env, DISPLAY: this.display },
                                 stdio: ["pipe", "ignore", "ignore"] });
    // An xclip that ends at once (no display) leaves the pipe closed: the
    // wait below names what did not come.
    owner.stdin.on("error", () => {});
    owner.stdin.end(text);
    waitingFor(`xclip to own the ${selection} selection`);
    for (;;) {
      if (await this.read(selection) === text) {
        return;
      }
      await sleep(20);
    }
  }

  async read(selection) {
    try {
      return await this.run(XCLIP, ["-o", "-selection", selection]);
    } catch (e) {
      return null;
    }
  }
}

// The page's geometry on the X screen: where its viewport's origin is (found
// by moving the pointer over it and reading where the page saw it), and the
// screen point of a cell of the terminal.
async function locate(page, x) {
  await page.evaluate(() => {
    window.pointerAt = null;
    window.addEventListener("mousemove", (e) => { window.pointerAt = [e.clientX, e.clientY]; },
                            true);
  });
  // Two points in turn, so that each move is a movement.
  let origin = null;
  for (let i = 0; i < 20 && !origin; i++) {
    const at = [400 + (i % 2) * 7, 300];
    await x.move(...at);
    await sleep(30);
    const seen = await page.evaluate(() => window.pointerAt);
    if (seen) {
      origin = [at[0] - seen[0], at[1] - seen[1]];
    }
    await page.evaluate(() => { window.pointerAt = null; });
  }
  if (!origin) {
    throw new Error("the page saw no movement of the X pointer");
  }
  const grid = await page.evaluate(() => {
    const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
    return { left: screen.left, top: screen.top, width: screen.width / window.conversor.size.cols,
             height: screen.height / window.conversor.size.rows };
  });
  return {
    // The screen point of a point of the page's viewport.
    at: (x, y) => [origin[0] + x, origin[1] + y],
    // The screen point of cell (column, row), at the fraction given of its
    // width and in the middle of its height.
    cell: (column, row, fraction = 0.5) => [
      origin[0] + grid.left + (column + fraction) * grid.width,
      origin[1] + grid.top + (row + 0.5) * grid.height],
  };
}

// The page's screen: its rows, and whether a row shows the text.
const shows = async (page, test) => (await page.rows()).some(test);

// Opens the page, focuses its terminal with a click, and takes the choice of
// hexadecimal to the number's prompt with keys. Returns the page's geometry,
// or a problem.
async function toNumberPrompt(page, x) {
  if (!await page.waitForText(MENU_PROMPT, "the first menu")) {
    return "no first menu";
  }
  const where = await locate(page, x);
  await x.click(...where.cell(20, 2), 1);
  const focused = await page.waitFor(() => document.activeElement ===
    document.querySelector(".xterm-helper-textarea") && document.hasFocus(), [],
                                     "the terminal to take the focus from a click", 5000);
  if (!focused) {
    return "a click on the terminal did not give it the focus";
  }
  await x.keys(["3", "Return"]);
  if (!await page.waitForText(HEXADECIMAL, "the choice 3")) {
    return "the choice 3, typed, did not reach the program once";
  }
  if (!await shows(page, (r) => r.endsWith(`${MENU_PROMPT} 3`))) {
    return "the choice is not echoed once after the menu's prompt";
  }
  await x.keys(["Return"]);
  if (!await page.waitForText(NUMBER_PROMPT, "the number's prompt")) {
    return "no number prompt";
  }
  return where;
}

// After the number's prompt: the line reads 255 once, and Enter converts it.
async function converts255(page, x, how) {
  const echoed = await page.waitFor(() => Array.from(document.querySelectorAll(".xterm-rows > div"),
    (r) => r.textContent.replace(/\u00a0/g, " ").trimEnd()).some((r) => r.endsWith(": 255")), [],
                                    `255 on the number's line, ${how}`, 5000);
  const line = await page.evaluate(() => window.conversor.line);
  await x.keys(["Return"]);
  if (!await page.waitForText(HEX_255, `the conversion of 255, ${how}`)) {
    return [`${how}: the number did not reach the program as 255 (the line read ` +
            `${JSON.stringify(line)})`];
  }
  return echoed ? [] : [`${how}: 255 is not echoed once after the number's prompt`];
}

// A paste of the X clipboard with the chord given, at the number's prompt.
const pasteWith = (chord) => async (page, x) => {
  const where = await toNumberPrompt(page, x);
  if (typeof where === "string") {
    return [where];
  }
  await x.offer("clipboard", "255");
  await x.offer("primary", OTHER);
  await x.keys([chord]);
  return converts255(page, x, `the X clipboard pasted with ${chord}`);
};

// A selection's text as a message quotes it: a wrong one may be a whole
// page's markup.
const quoted = (text) => JSON.stringify(typeof text === "string" && text.length > 80
  ? `${text.slice(0, 80)}...` : text);

// Whether the terminal's input element has the keyboard: the focus in the
// page, and the page's window the one in front.
const terminalHasTheKeyboard = (page) => page.evaluate(() => document.hasFocus() &&
  document.activeElement === document.querySelector(".xterm-helper-textarea"));

// The X clipboard (or primary selection) once it holds `wanted`, or what it
// holds after two seconds.
async function selectionHolding(x, selection, wanted) {
  waitingFor(`${JSON.stringify(wanted)} in the X ${selection}`);
  let held = null;
  for (let i = 0; i < 50 && held !== wanted; i++) {
    await sleep(40);
    held = await x.read(selection);
  }
  return held;
}

// A conversion of 255 typed, and its result's place on the screen: the row
// and the column where it begins. Returns the geometry too, or a problem.
async function aResult(page, x) {
  const where = await toNumberPrompt(page, x);
  if (typeof where === "string") {
    return where;
  }
  await x.type("255\n");
  if (!await page.waitForText(HEX_255, "the result to select")) {
    return "the number typed did not give its result";
  }
  const rows = await page.rows();
  const row = rows.findIndex((r) => r.includes(HEX_255));
  return { where, row, column: rows[row].indexOf(HEX_255) };
}

// Where a click lands beside the terminal: on the footer's text, and on the
// page's margin below the terminal's screen.
const BESIDE = {
  footer_text: () => {
    const r = document.querySelector("footer span").getBoundingClientRect();
    return [r.left + 5, r.top + r.height / 2];
  },
  page_margin: () => {
    const r = document.querySelector("#terminal").getBoundingClientRect();
    return [r.left + 2, r.bottom - 1];
  },
};
const besideTheTerminal = (spot) => async (page, x) => {
  const where = await toNumberPrompt(page, x);
  if (typeof where === "string") {
    return [where];
  }
  await x.type("2");
  await x.click(...where.at(...await page.evaluate(BESIDE[spot])), 1);
  await sleep(100);
  const problems = await terminalHasTheKeyboard(page) ? []
    : [`a click on the ${spot.replace("_", " ")} took the keyboard from the terminal`];
  await x.type("55");
  return [...problems, ...await converts255(page, x, `typed around a click on the ${spot}`)];
};

const CASES = {
  // A whole conversion typed, with a slip mended by Backspace.
  typed_with_a_slip: async (page, x) => {
    const where = await toNumberPrompt(page, x);
    if (typeof where === "string") {
      return [where];
    }
    await x.type("256");
    await x.keys(["BackSpace"]);
    await x.type("5");
    return converts255(page, x, "typed as 256, Backspace, 5");
  },
  // A click beside the terminal leaves the keyboard with it: the keys after
  // it are the line's.
  click_on_the_footer_text: besideTheTerminal("footer_text"),
  click_on_the_page_margin: besideTheTerminal("page_margin"),
  // Tab at a prompt is a character of the line, as at a terminal, which
  // converts 1, Tab, 2 as 1; the keyboard stays with the terminal, and
  // Shift+Tab takes it out.
  tab_at_the_prompt: async (page, x) => {
    const where = await toNumberPrompt(page, x);
    if (typeof where === "string") {
      return [where];
    }
    await x.keys(["1", "Tab", "2"]);
    const problems = [];
    if (!await terminalHasTheKeyboard(page)) {
      problems.push("Tab at the prompt took the keyboard from the terminal");
    }
    const line = await page.evaluate(() => window.conversor.line);
    if (line !== "1\t2") {
      problems.push(`the line typed as 1, Tab, 2 is ${JSON.stringify(line)}`);
    }
    await x.keys(["Return"]);
    if (!await page.waitForText(bridge.resultLine(1, "1", 16), "the conversion of 1, Tab, 2")) {
      return [...problems, "1, Tab, 2 and Enter did not convert 1"];
    }
    // MiniBrowser under WebDriver has no controls of its own to take the
    // focus, and brings it round to the terminal: there the page is only to
    // leave Shift+Tab to the browser.
    await page.evaluate(() => {
      window.shiftTabLeft = null;
      window.addEventListener("keydown", (e) => {
        if (e.code === "Tab") {
          window.shiftTabLeft = !e.defaultPrevented;
        }
      });
    });
    await x.keys(["shift+Tab"]);
    await sleep(200);
    if (page.engine === "webkit" ? await page.evaluate(() => window.shiftTabLeft) !== true
      : await terminalHasTheKeyboard(page)) {
      problems.push("Shift+Tab left the keyboard with the terminal");
    }
    return problems;
  },
  // Ctrl+Shift+C, a terminal's copy, copies a result dragged over into the
  // X clipboard, and opens nothing: the keys after it reach the program.
  ctrl_shift_c: async (page, x) => {
    const at = await aResult(page, x);
    if (typeof at === "string") {
      return [at];
    }
    await x.offer("clipboard", "(nothing copied)");
    await x.drag(at.where.cell(at.column, at.row, 0.2),
                 at.where.cell(at.column + HEX_255.length - 1, at.row, 0.8));
    const size = () => page.evaluate(() => `${window.innerWidth}x${window.innerHeight}`);
    const before = await size();
    await x.keys(["ctrl+shift+c"]);
    const copied = await selectionHolding(x, "clipboard", HEX_255);
    const problems = copied === HEX_255 ? []
      : [`the X clipboard holds ${quoted(copied)} after the drag and Ctrl+Shift+C`];
    // A browser's inspector opens docked in the window, with the keyboard:
    // on a loaded machine it can take seconds, and the keys typed before it
    // opens still reach the program. It is watched for three seconds.
    for (let i = 0; i < 30; i++) {
      await sleep(100);
      if (!await terminalHasTheKeyboard(page)) {
        problems.push("Ctrl+Shift+C took the keyboard from the terminal");
        break;
      }
      const now = await size();
      if (now !== before) {
        problems.push(`Ctrl+Shift+C opened something in the window (the page went from ` +
                      `${before} to ${now})`);
        break;
      }
    }
    await x.keys(["Return"]);
    if (!await page.waitForText(MENU_PROMPT, "the menu after the result", 10000,
                                bridge.resultLine(255, "FF", 16))) {
      return [...problems, "no menu after the result"];
    }
    await x.type("3\n");
    if (!await page.waitForText(HEXADECIMAL, "the choice 3 typed after Ctrl+Shift+C")) {
      problems.push("the choice typed after Ctrl+Shift+C did not reach the program");
    }
    return problems;
  },
  // A copy of nothing, or of blanks (a double-click on an empty row), by
  // either copy key, leaves the X clipboard as it was.
  copy_of_nothing: async (page, x) => {
    const at = await aResult(page, x);
    if (typeof at === "string") {
      return [at];
    }
    const problems = [];
    // A row of the terminal's below the result's that is empty.
    const rows = (await page.rows()).slice(0, await page.evaluate(() => window.conversor.size.rows));
    const blank = rows.findIndex((r, i) => i > at.row + 2 && r.trim() === "");
    if (blank < 0) {
      return [`no empty row below the result: ${JSON.stringify(rows)}`];
    }
    for (const [how, mouse] of [["nothing selected", (p) => x.click(...p, 1)],
                                ["a blank selection", (p) => x.run(XDOTOOL, [
                                  "mousemove", String(Math.round(p[0])), String(Math.round(p[1])),
                                  "sleep", "0.05", "click", "--repeat", "2", "--delay", "80", "1"])]]) {
      for (const chord of ["ctrl+c", "ctrl+shift+c"]) {
        await x.offer("clipboard", "kept");
        await mouse(at.where.cell(10, blank));
        await x.keys([chord]);
        await sleep(300);
        const held = await x.read("clipboard");
        if (held !== "kept") {
          problems.push(`${chord} with ${how} left ${quoted(held)} in the X clipboard`);
        }
      }
    }
    return problems;
  },
  // A result dragged over is the X primary selection, for a middle click
  // elsewhere.
  drag_fills_the_primary_selection: async (page, x) => {
    const at = await aResult(page, x);
    if (typeof at === "string") {
      return [at];
    }
    await x.offer("primary", "(nothing selected)");
    await x.drag(at.where.cell(at.column, at.row, 0.2),
                 at.where.cell(at.column + HEX_255.length - 1, at.row, 0.8));
    const held = await selectionHolding(x, "primary", HEX_255);
    return held === HEX_255 ? []
      : [`the X primary selection holds ${quoted(held)} after a drag over the result`];
  },
  // A double-click on the right half of a word's last character selects
  // that word, as on its left half.
  double_click_on_a_right_half: async (page, x) => {
    const at = await aResult(page, x);
    if (typeof at === "string") {
      return [at];
    }
    const problems = [];
    for (const fraction of [0.25, 0.75]) {
      // Away and a pause first, so that the two double-clicks are not one
      // click of more.
      await x.move(...at.where.cell(at.column + 20, at.row + 2));
      await sleep(800);
      await x.offer("clipboard", "(nothing copied)");
      const [px, py] = at.where.cell(at.column + 2, at.row, fraction);
      await x.run(XDOTOOL, ["mousemove", String(Math.round(px)), String(Math.round(py)),
                            "sleep", "0.05", "click", "--repeat", "2", "--delay", "80", "1"]);
      await x.keys(["ctrl+c"]);
      const copied = await selectionHolding(x, "clipboard", "255");
      if (copied !== "255") {
        problems.push(`a double-click at ${fraction} of the width of 255's last digit ` +
                      `selected ${quoted(copied)}`);
      }
    }
    return problems;
  },
  ctrl_v: pasteWith("ctrl+v"),
  ctrl_shift_v: pasteWith("ctrl+shift+v"),
  shift_insert: pasteWith("shift+Insert"),
  // The primary selection pasted by the middle button over the terminal.
  middle_click: async (page, x) => {
    const where = await toNumberPrompt(page, x);
    if (typeof where === "string") {
      return [where];
    }
    await x.offer("primary", "255");
    await x.offer("clipboard", OTHER);
    await x.click(...where.cell(30, 4), 2);
    return converts255(page, x, "the primary selection pasted with the middle button");
  },
  // Several lines in the primary selection, pasted by the middle button at
  // the menu, act as typed lines: the choice 2, the announcement's Enter
  // (an empty line), 255 and its Enter.
  middle_click_of_several_lines: async (page, x) => {
    if (!await page.waitForText(MENU_PROMPT, "the first menu")) {
      return ["no first menu"];
    }
    const where = await locate(page, x);
    await x.click(...where.cell(20, 2), 1);
    await x.offer("primary", "2\n\n255\n");
    await x.offer("clipboard", OTHER);
    await x.click(...where.cell(30, 4), 2);
    const octal = bridge.resultLine(255, "377", 8);
    return await page.waitForText(octal, "the octal of 255 from the pasted lines") ? []
      : [`the lines pasted with the middle button did not act as typed lines (the line read ` +
         `${JSON.stringify(await page.evaluate(() => window.conversor.line))})`];
  },
  // A result selected by a drag over it, copied with Ctrl+C, is the X
  // clipboard's text.
  drag_and_copy: async (page, x) => {
    const where = await toNumberPrompt(page, x);
    if (typeof where === "string") {
      return [where];
    }
    await x.type("255\n");
    if (!await page.waitForText(HEX_255, "the result to copy")) {
      return ["the number typed did not give its result"];
    }
    const rows = await page.rows();
    const row = rows.findIndex((r) => r.includes(HEX_255));
    const column = rows[row].indexOf(HEX_255);
    await x.offer("clipboard", "(nothing copied)");
    await x.drag(where.cell(column, row, 0.2), where.cell(column + HEX_255.length - 1, row, 0.8));
    await x.keys(["ctrl+c"]);
    waitingFor("the copied result in the X clipboard");
    let copied = null;
    for (let i = 0; i < 50 && copied !== HEX_255; i++) {
      await sleep(40);
      copied = await x.read("clipboard");
    }
    return copied === HEX_255 ? []
      : [`the X clipboard holds ${JSON.stringify(copied)} after the drag and Ctrl+C, ` +
         `not ${JSON.stringify(HEX_255)}`];
  },
};

// The cases in one windowed browser of the engine, on the display where the
// input is sent; each case on a page of its own.
async function check(browser, display, file) {
  const seed = process.env.CONVERSOR_SEED ? Number(process.env.CONVERSOR_SEED)
    : Math.floor(Math.random() * 2 ** 31);
  console.log(`seed ${seed} (CONVERSOR_SEED=${seed} replays the gaps between keys)`);
  const x = new XServer(display, pace(seed));
  const url = "file://" + path.resolve(file);
  let failed = 0;
  for (const [name, run] of Object.entries(CASES)) {
    waitingFor(`the case ${name} in windowed ${browser.engine}`);
    const page = await browser.open(url);
    let found;
    try {
      found = await run(page, x);
    } catch (e) {
      found = [`${e.stack || e}`];
    }
    found.push(...await page.problems());
    if (found.length === 0) {
      console.log(`ok       ${name}`);
    } else {
      failed += 1;
      console.log(`FAILED   ${name}\n  ${found.join("\n  ")}`);
    }
    await page.close();
  }
  const count = Object.keys(CASES).length;
  console.log(`real input in windowed ${browser.engine}: ${count - failed} of ${count} cases hold`);
  return failed === 0;
}

module.exports = { unavailable, check };
