// What big input costs the page, for scripts/measure: a paste of 100,000
// lines (50,000 invalid choices, each with its Enter, then 0 and Enter), and
// a number of a million digits. Figures, not checks: the page is opened by
// driver.js (`node driver.js measure chromium PAGE`), which calls measure()
// and prints its result as one line of JSON.
//
// For each input: the time to the program's answer, the longest time the
// page's main thread was busy at once (long tasks, over 50 ms, as the browser
// reports them), and the largest script heap seen (sampled every 100 ms
// through the DevTools protocol).
"use strict";
const fs = require("fs");
const path = require("path");

const TEXTS = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "texts.json"), "utf8"));
const MENU_PROMPT = TEXTS.menu_prompt.trim();
const NUMBER_PROMPT = TEXTS.number_prompt.trim();
const LINES = "9\n\n".repeat(50000) + "0\n\n";
const DIGITS = "7".repeat(1000000);

// A paste as the browser delivers one to the terminal's input element.
const paste = (page, text) => page.evaluate((t) => {
  const data = new DataTransfer();
  data.setData("text/plain", t);
  document.querySelector(".xterm-helper-textarea")
    .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true,
                                                 cancelable: true }));
}, text);

const onScreen = (page, text, timeout) => page.waitForFunction(
  (t) => document.querySelector(".xterm-rows").textContent.replace(/\u00a0/g, " ").includes(t),
  { timeout, polling: 50 }, text);

// Runs `act` and waits for `done`, meanwhile keeping the largest heap and
// the longest task.
async function watched(page, act, done) {
  const cdp = await page.createCDPSession();
  await cdp.send("Performance.enable");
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
  const started = Date.now();
  await act();
  await done();
  const seconds = (Date.now() - started) / 1000;
  sampling = false;
  await sampler;
  // The observer reports a task once it has ended.
  await new Promise((r) => setTimeout(r, 200));
  const longest = await page.evaluate(() => window.longest);
  await cdp.detach();
  return { seconds, longest_task_ms: Math.round(longest), heap_mib: +(heap / (1 << 20)).toFixed(1) };
}

async function measure(open, url) {
  const figures = {};
  let page = await open(url, []);
  await onScreen(page, MENU_PROMPT, 10000);
  figures.lines = await watched(page, () => paste(page, LINES),
                                () => onScreen(page, TEXTS.page.start_again, 300000));
  await page.close();

  page = await open(url, []);
  await onScreen(page, MENU_PROMPT, 10000);
  await paste(page, "1\n\n");
  await onScreen(page, NUMBER_PROMPT, 10000);
  figures.digits = await watched(page, () => paste(page, DIGITS + "\n"),
                                 () => onScreen(page, TEXTS.out_of_range.trim(), 300000));
  await page.close();
  return figures;
}

module.exports = { measure, LINES, DIGITS };

// `node measure.js inputs FOLDER` writes the same inputs, as the native
// program reads them from a file: lines.in, and digits.in (the choice, its
// Enter, the number).
if (require.main === module && process.argv[2] === "inputs") {
  const folder = process.argv[3];
  fs.writeFileSync(path.join(folder, "lines.in"), LINES);
  fs.writeFileSync(path.join(folder, "digits.in"), "1\n\n" + DIGITS + "\n");
}
