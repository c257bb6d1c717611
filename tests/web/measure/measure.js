// What the page costs, for scripts/measure, beside its floor: a bare page of
// the same terminal library, with the page's options, strings, style and
// size, that shows the same bytes and runs no program (floor.js). Figures,
// not checks. The page is opened by driver.js
// (`node driver.js measure chromium PAGE PROGRAM`), which calls measure() and
// prints its result as one line of JSON; PROGRAM is the native program, whose
// output through a pipe, with a clear before each menu as the page's
// terminal gets it, is what the floor shows.
//
// Page and floor, taken in turns in one browser, are given the same input in
// the same pieces:
// - lines: a paste of 100,000 lines (50,000 invalid choices, each with its
//   Enter, then 0 and Enter), to the page's line after the farewell;
// - digits: at the number prompt, a paste of a number of a million digits
//   and its Enter, to its answer;
// - enter: at the number prompt, 255 typed and Enter pressed, to the result
//   (the figure is less the program's two-second pause);
// - opening: from the start of the page's loading to the first menu;
// - digits_enter: at the number prompt, a number of a million digits already
//   pasted and drawn, then Enter pressed, from its keydown to the answer;
// - key: at the menu, a digit typed, from its keydown to the frame after the
//   one that drew its echo;
// - enter_echo: at the menu, 9 typed and Enter pressed, from Enter's keydown
//   to the frame after the one that drew the cursor on the next row.
// Each time runs from the input's event (or the start of loading) to the
// moment the text is in the terminal's rows, both read in the page itself.
// For the two big inputs also the longest time the main thread was busy at
// once (long tasks, over 50 ms, as the browser reports them) and the largest
// script heap seen (sampled every 100 ms through the DevTools protocol).
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");

const { texts: TEXTS, resultLine } = require("../texts");
const MENU_PROMPT = TEXTS.menu_prompt.trim();
const LINES = "9\n\n".repeat(50000) + "0\n\n";
const DIGITS = "7".repeat(1000000);
const NUMBER = 255;
const RESULT = resultLine(NUMBER, NUMBER.toString(2), 2);
const PAUSE_MS = 2000;
// How often each is measured; the figures are the medians.
const RUNS = { lines: 3, digits: 5, enter: 11, opening: 11, key: 11, enter_echo: 11,
               digits_enter: 11 };

// What the page's terminal gets that a pipe does not: a clear before each
// menu, and the page's own line once the program has ended.
const CLEAR = "\x1b[H\x1b[2J\x1b[3J";
const latin1 = (text) => Buffer.from(text, "utf8").toString("latin1");
const HEADING = latin1(TEXTS.menu_heading);
const PAGE_END = `\n\x1b[2m(${latin1(TEXTS.page.start_again)})\x1b[0m\n`;

// The native program's output for the input through a pipe, as the page's
// terminal gets it, cut into the answers to each step: each ends with the
// end of its marker (the text after which the program waits, or pauses),
// searched for in turn. Bytes as strings of code points 0 to 255.
function answers(program, input, markers) {
  const run = spawnSync(program, [], { input, maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    throw new Error(`${program} ended with status ${run.status}`);
  }
  const output = run.stdout.toString("latin1").split(`\n${HEADING}`).join(`${CLEAR}\n${HEADING}`);
  const parts = [];
  let at = 0;
  for (const marker of markers) {
    const found = output.indexOf(latin1(marker), at);
    if (found < 0) {
      throw new Error(`no ${JSON.stringify(marker)} in the program's output`);
    }
    const end = found + latin1(marker).length;
    parts.push(output.slice(at, end));
    at = end;
  }
  return parts;
}

// The floor page: the page itself with its program and its script taken
// out, the floor's script and configuration put in, and the policy's hashes
// those of the scripts it now holds.
function floorPage(pageFile, folder, config) {
  const html = fs.readFileSync(pageFile, "utf8");
  const scripts = [];
  let floor = html.replace(/<script\b[^>]*>([\s\S]*?)<\/script>\n?/g, (all, text) => {
    if (text.startsWith("/*! @xterm/")) {
      scripts.push(text);
      return all;
    }
    return "";
  });
  const own = fs.readFileSync(path.join(__dirname, "floor.js"), "utf8");
  scripts.push(own);
  const data = JSON.stringify(config).replace(/</g, "\\u003c");
  floor = floor.replace("</body>", `<script id="floor-config" type="application/json">${data}` +
                        `</script>\n<script>${own}</script>\n</body>`);
  const hashes = scripts.map(
    (s) => `'sha256-${crypto.createHash("sha256").update(s, "utf8").digest("base64")}'`);
  floor = floor.replace(/script-src [^;"]*/, `script-src ${hashes.join(" ")}`);
  const file = path.join(folder, "floor.html");
  fs.writeFileSync(file, floor);
  return "file://" + file;
}

// The moment a text is in the terminal's rows, in the page's own clock: an
// observer of the rows, set before the input is given.
const watchRows = (page, text) => page.evaluate((t) => {
  window.seenAt = null;
  const rows = document.querySelector(".xterm-rows");
  const look = () => {
    if (rows.textContent.replace(/\u00a0/g, " ").includes(t)) {
      window.seenAt = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(look);
  observer.observe(rows, { childList: true, subtree: true, characterData: true });
}, text);

const seen = async (page, what) => {
  const at = await page.waitFor(() => window.seenAt, [], what, 300000);
  if (at === null) {
    throw new Error(`no ${what}`);
  }
  return at;
};

// A paste as the browser delivers one to the terminal's input element; its
// time in the page's clock.
const paste = (page, text) => page.evaluate((t) => {
  const data = new DataTransfer();
  data.setData("text/plain", t);
  const at = performance.now();
  document.querySelector(".xterm-helper-textarea")
    .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true,
                                                 cancelable: true }));
  return at;
}, text);

// The rows shown, without the blank ones at the end: the page may lose a row
// or two to its button once the program has ended.
const rows = (page) => page.evaluate(() => Array.from(
  document.querySelectorAll(".xterm-rows > div"),
  (row) => row.textContent.replace(/\u00a0/g, " ").trimEnd()).join("\n").trimEnd());

// Runs `act`, which returns the time of its input, and waits for `text` on
// the screen, meanwhile keeping the largest heap and the longest task.
// Enter pressed, timed from its keydown as the page saw it to the moment
// `answered` resolves with (a time on the page's clock).
async function enterTimed(p, answered) {
  await p.evaluate(() => {
    window.enterAt = null;
    window.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        window.enterAt = e.timeStamp;
      }
    }, { capture: true, once: true });
  });
  await p.press("Enter");
  const at = await answered();
  const enterAt = await p.evaluate(() => window.enterAt);
  return at - enterAt;
}

async function watched(page, text, act) {
  const cdp = await page.createCDPSession();
  await cdp.send("Performance.enable");
  // What was left from setting up is not counted.
  await cdp.send("HeapProfiler.collectGarbage");
  await page.evaluate(() => {
    window.longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        window.longest = Math.max(window.longest, e.duration);
      }
    }).observe({ type: "longtask" });
  });
  let heap = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { metrics } = await cdp.send("Performance.getMetrics");
      heap = Math.max(heap, metrics.find((m) => m.name === "JSHeapUsedSize").value);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  await watchRows(page, text);
  const started = await act();
  const ms = await seen(page, JSON.stringify(text)) - started;
  sampling = false;
  await sampler;
  // The observer reports a task once it has ended.
  await new Promise((r) => setTimeout(r, 200));
  const longest = await page.evaluate(() => window.longest);
  await cdp.detach();
  return { ms, longest, heap: heap / (1 << 20) };
}

// The moment the echo of a key is painted, in the page's own clock: the
// keydown's time, and the frame after the one in which the rows first show
// `drawn` (the rows are drawn in a frame's callbacks, and painted at its end).
const watchPaint = (page, key, drawn) => page.evaluate((k, d) => {
  window.keyAt = null;
  window.seenAt = null;
  window.addEventListener("keydown", (e) => {
    if (e.key === k) {
      window.keyAt = e.timeStamp;
    }
  }, { capture: true, once: true });
  const rows = document.querySelector(".xterm-rows");
  const promptRow = () => Array.from(rows.children).findIndex((r) => r.querySelector(".xterm-cursor"));
  const before = promptRow();
  const holds = d === null ? () => promptRow() > before
    : () => rows.textContent.replace(/\u00a0/g, " ").includes(d);
  const observer = new MutationObserver(() => {
    if (window.keyAt !== null && holds()) {
      observer.disconnect();
      requestAnimationFrame(() => { window.seenAt = performance.now(); });
    }
  });
  observer.observe(rows, { childList: true, subtree: true, characterData: true, attributes: true });
}, key, drawn);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// One figure of page and floor, measured in turns; the screens they end with
// must be the same, or the floor did not show what the page showed.
async function sideBySide(name, count, once, problems) {
  const runs = { page: [], floor: [] };
  const screens = {};
  for (let i = 0; i < count; i++) {
    for (const which of ["page", "floor"]) {
      const { figures, screen } = await once(which);
      runs[which].push(figures);
      screens[which] = screen;
    }
  }
  if (screens.page !== screens.floor) {
    problems.push(`${name}: the floor's screen is not the page's:\n${screens.page}\n---\n` +
                  screens.floor);
  }
  const sum = (which) => ({
    ms: +median(runs[which].map((f) => f.ms)).toFixed(1),
    runs: runs[which].map((f) => +f.ms.toFixed(1)),
    ...(runs[which][0].longest === undefined ? {} : {
      longest_task_ms: Math.round(Math.max(...runs[which].map((f) => f.longest))),
      heap_mib: +Math.max(...runs[which].map((f) => f.heap)).toFixed(1),
    }),
  });
  // Page and floor measured in the same round are a pair: their ratio's
  // median is less moved by the machine's load than the medians' ratio.
  const paired = median(runs.page.map((f, i) => f.ms / runs.floor[i].ms));
  return { page: sum("page"), floor: sum("floor"), paired: +paired.toFixed(3) };
}

async function measure(open, url, program) {
  if (!program || !fs.existsSync(program)) {
    throw new Error("the native program is needed to show the floor what the program writes");
  }
  const problems = [];
  const start = answers(program, "", [TEXTS.menu_prompt])[0];
  const [, lines] = answers(program, LINES, [TEXTS.menu_prompt, TEXTS.farewell]);
  const [, choice, digits] = answers(program, "1\n\n" + DIGITS + "\n",
                                     [TEXTS.menu_prompt, TEXTS.number_prompt,
                                      TEXTS.number_prompt]);
  const [, , working, result] = answers(program, `1\n\n${NUMBER}\n`,
                                        [TEXTS.menu_prompt, TEXTS.number_prompt,
                                         TEXTS.working_binary, TEXTS.result_continue]);

  // The page's terminal as it is once opened: its options, strings and size.
  let page = await open(url);
  // Once it shows the first menu and has fitted itself to the window, which
  // it does again in the frame after its first size.
  await page.waitFor((t) => document.querySelector(".xterm-rows").textContent
    .replace(/\u00a0/g, " ").includes(t), [MENU_PROMPT], "the first menu", 10000);
  await new Promise((r) => setTimeout(r, 500));
  // The size is the terminal's own: its options keep the size it was made
  // with, not the one it was fitted to.
  const config = await page.evaluate(() => ({
    options: { ...window.conversor.options, ...window.conversor.size },
    strings: { ...Terminal.strings },
  }));
  await page.close();
  config.first = start;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "conversor-floor-"));
  const urls = { page: url, floor: floorPage(new URL(url).pathname, folder, config) };

  try {
    const opened = async (which) => {
      const p = await open(urls[which]);
      await p.waitFor((t) => document.querySelector(".xterm-rows").textContent
        .replace(/\u00a0/g, " ").includes(t), [MENU_PROMPT], "the first menu", 10000);
      return p;
    };
    const after = async (p, figures) => {
      // What the program writes after the text waited for is drawn too.
      await new Promise((r) => setTimeout(r, 300));
      const screen = await rows(p);
      await p.close();
      return { figures, screen };
    };
    const expect = (p, which, parts) => which === "floor"
      ? p.evaluate((a) => window.floor.expect(a), parts) : null;
    const figures = {};

    figures.lines = await sideBySide("lines", RUNS.lines, async (which) => {
      const p = await opened(which);
      await expect(p, which, [lines + PAGE_END]);
      return after(p, await watched(p, TEXTS.page.start_again, () => paste(p, LINES)));
    }, problems);

    // A page (or its floor) opened, choice 1 made, at the number prompt; the
    // floor is told what the program will write to the number it is given.
    const atNumberPrompt = async (which, answer) => {
      const p = await opened(which);
      await expect(p, which, [choice]);
      await expect(p, which, answer);
      await watchRows(p, TEXTS.number_prompt.trim());
      await paste(p, "1\n\n");
      await seen(p, "the number prompt");
      return p;
    };
    figures.digits = await sideBySide("digits", RUNS.digits, async (which) => {
      const p = await atNumberPrompt(which, [digits]);
      return after(p, await watched(p, TEXTS.out_of_range.trim(),
                                    () => paste(p, DIGITS + "\n")));
    }, problems);

    figures.enter = await sideBySide("enter", RUNS.enter, async (which) => {
      const p = await atNumberPrompt(which, [working, PAUSE_MS, result]);
      await p.type(String(NUMBER));
      await p.waitFor((t) => document.querySelector(".xterm-rows").textContent.includes(t),
                      [String(NUMBER)], "the number's echo", 10000);
      await watchRows(p, RESULT);
      const ms = await enterTimed(p, () => seen(p, "the result"));
      return after(p, { ms: ms - PAUSE_MS });
    }, problems);

    figures.digits_enter = await sideBySide("digits_enter", RUNS.digits_enter, async (which) => {
      const p = await atNumberPrompt(which, [digits]);
      await p.evaluate(() => document.querySelector(".xterm-helper-textarea").focus());
      await paste(p, DIGITS);
      // The digits drawn, and the page idle again.
      await p.waitFor(() => new Promise((r) => {
        let last = performance.now();
        const o = new MutationObserver(() => { last = performance.now(); });
        o.observe(document.querySelector(".xterm-rows"), { childList: true, subtree: true,
                                                           characterData: true });
        const check = () => (performance.now() - last > 500 ? (o.disconnect(), r(true))
          : setTimeout(check, 100));
        setTimeout(check, 100);
      }), [], "the million digits drawn", 60000);
      await watchRows(p, TEXTS.out_of_range.trim());
      const ms = await enterTimed(p, () => seen(p, "the answer to the million digits"));
      return after(p, { ms });
    }, problems);

    const [, invalid] = answers(program, "9\n", [TEXTS.menu_prompt, TEXTS.invalid_choice]);
    figures.key = await sideBySide("key", RUNS.key, async (which) => {
      const p = await opened(which);
      await p.evaluate(() => document.querySelector(".xterm-helper-textarea").focus());
      await watchPaint(p, "3", `${MENU_PROMPT} 3`);
      await p.type("3");
      const at = await seen(p, "the digit's echo");
      const keyAt = await p.evaluate(() => window.keyAt);
      return after(p, { ms: at - keyAt });
    }, problems);

    figures.enter_echo = await sideBySide("enter_echo", RUNS.enter_echo, async (which) => {
      const p = await opened(which);
      await expect(p, which, [invalid]);
      await p.evaluate(() => document.querySelector(".xterm-helper-textarea").focus());
      await p.type("9");
      await p.waitFor((t) => document.querySelector(".xterm-rows").textContent
        .replace(/\u00a0/g, " ").includes(t), [`${MENU_PROMPT} 9`], "the choice's echo", 10000);
      await new Promise((r) => setTimeout(r, 100));
      await watchPaint(p, "Enter", null);
      await p.press("Enter");
      const at = await seen(p, "Enter's echo");
      const keyAt = await p.evaluate(() => window.keyAt);
      return after(p, { ms: at - keyAt });
    }, problems);

    // Each opening in the same tab, from a blank page; the observer of the
    // rows is set before the page's scripts run.
    figures.opening = await sideBySide("opening", RUNS.opening, async (which) => {
      const p = await opened(which);
      const cdp = await p.createCDPSession();
      await cdp.send("Page.enable");
      await cdp.send("Page.addScriptToEvaluateOnNewDocument", { source: `(${(t) => {
        new MutationObserver((_, observer) => {
          const shown = document.querySelector(".xterm-rows");
          if (shown && shown.textContent.replace(/\u00a0/g, " ").includes(t)) {
            window.seenAt = performance.now();
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true, characterData: true });
      }})(${JSON.stringify(MENU_PROMPT)})` });
      await p.goto("about:blank");
      await p.goto(urls[which]);
      const at = await seen(p, "the first menu");
      await cdp.detach();
      return after(p, { ms: at });
    }, problems);

    return { figures, problems };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

module.exports = { measure, LINES, DIGITS, NUMBER };

// `node measure.js inputs FOLDER` writes the same inputs, as the native
// program reads them from a file: lines.in, digits.in (the choice, its
// Enter, the number) and enter.in (the choice, its Enter, the number typed,
// its Enter).
if (require.main === module && process.argv[2] === "inputs") {
  const folder = process.argv[3];
  fs.writeFileSync(path.join(folder, "lines.in"), LINES);
  fs.writeFileSync(path.join(folder, "digits.in"), "1\n\n" + DIGITS + "\n");
  fs.writeFileSync(path.join(folder, "enter.in"), `1\n\n${NUMBER}\n`);
}
