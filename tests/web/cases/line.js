// The line group: the line as a terminal keeps it.
"use strict";
const { NotDelivered } = require("../browser/browsers");
const { TEXTS, PAGE, MENU_PROMPT, HEXADECIMAL, NUMBER_PROMPT, resultLine, control,
        textarea } = require("./common");

// The line as a terminal keeps it: whatever is typed or pasted is text for
// the program and for the screen, never a command to the terminal; the
// erase's echo matches the line; a long line costs one pass; a resize keeps
// the line whole; the screen reader is given a bounded text.

// A paste as the browser delivers it to the terminal's input element, with
// its text in the event (Gecko fills a script's event from dataType and
// data): the text may hold characters a clipboard would not keep.
async function pasteEvent(page, text) {
  const carried = await page.evaluate((t) => {
    const clipboardData = new DataTransfer();
    clipboardData.setData("text/plain", t);
    const e = new ClipboardEvent("paste", { clipboardData, dataType: "text/plain", data: t,
                                            bubbles: true, cancelable: true, composed: true });
    if (!e.clipboardData || e.clipboardData.getData("text/plain") !== t) {
      return false;
    }
    document.querySelector(".xterm-helper-textarea").dispatchEvent(e);
    return true;
  }, text);
  if (!carried) {
    throw new NotDelivered("a script's paste event carries no data in this engine");
  }
}

const NUMBER_RESULT_1 = resultLine(1, "1", 2);
// At the binary conversion's number prompt.
async function atNumberPrompt(page, t) {
  await page.focus(".xterm-helper-textarea");
  await page.evaluate(() => window.conversor.feed("1\n\n"));
  return t.waitForText(page, NUMBER_PROMPT);
}
// The screen's rows from the number prompt's on, joined as one text: a line
// wrapped over rows reads whole.
const fromPrompt = (rows) => {
  const at = rows.map((r) => r.startsWith(NUMBER_PROMPT.slice(0, 20))).lastIndexOf(true);
  return at < 0 ? "" : rows.slice(at).join("");
};

// Each control character between 1 and 2: the program gets the line as
// typed, and converts 1, as the native program does from a terminal; the
// echo shows the character as text.
const controlReachesTheProgram = (code, notation) => async (page, t) => {
  if (!await atNumberPrompt(page, t)) {
    return ["no number prompt"];
  }
  await pasteEvent(page, `1${String.fromCharCode(code)}2\n`);
  const problems = [];
  if (!await t.waitForText(page, NUMBER_RESULT_1, `the conversion of 1 with ${notation}`)) {
    problems.push(`1, ${notation}, 2 did not reach the program as typed (no conversion of 1)`);
  }
  if (!fromPrompt(await t.screen(page)).includes(`: 1${notation}2`)) {
    problems.push(`the echo does not show 1${notation}2`);
  }
  return problems;
};

// A paste of sequences a terminal would obey (clear the screen, hide the
// text, a link, mouse reporting): the screen keeps what it showed, the paste
// shows as text, and what comes after is drawn as usual.
const HOSTILE = "\u009b2J\u009b8m\u009d8;;http://127.0.0.1:9/\u009cx\u009d8;;\u009c\u009b?1000h\x1b[2J";
const HOSTILE_SHOWN = "M-^[2JM-^[8mM-^]8;;http://127.0.0.1:9/M-^\\xM-^]8;;M-^\\M-^[?1000h^[[2J";

const LINE = [
  ...[[0x00, "^@"], [0x0b, "^K"], [0x0c, "^L"], [0x1b, "^["], [0x9b, "M-^["]].map(([code, shown]) => ({
    name: `control_${code.toString(16).padStart(2, "0")}_reaches_the_program`,
    run: controlReachesTheProgram(code, shown),
  })),
  {
    name: "pasted_sequences_are_text",
    run: async (page, t) => {
      const problems = [];
      await page.focus(".xterm-helper-textarea");
      await pasteEvent(page, HOSTILE);
      if (!await t.waitForText(page, "?1000h^[[2J", "the paste's echo")) {
        return ["the paste is not shown as text"];
      }
      const rows = await t.screen(page);
      if (!rows.join("").includes(`${MENU_PROMPT} ${HOSTILE_SHOWN}`)) {
        problems.push(`the paste shows as ${JSON.stringify(rows.join("|").slice(-300))}`);
      }
      if (!rows.some((r) => r.includes(TEXTS.menu_heading))) {
        problems.push("the menu is gone from the screen");
      }
      const drawn = await page.evaluate(() => ({
        hidden: document.querySelectorAll(".xterm-rows [class*='invisible']").length,
        links: document.querySelectorAll(".xterm-rows [class*='underline'], .xterm-rows a").length,
        mouse: document.querySelector(".xterm").classList.contains("enable-mouse-events"),
      }));
      if (drawn.hidden > 0 || drawn.links > 0 || drawn.mouse) {
        problems.push(`the paste acted on the terminal: ${JSON.stringify(drawn)}`);
      }
      await control(page, "KeyU");
      await page.keyboard.type("3");
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, HEXADECIMAL, "the choice after the paste")) {
        problems.push("the choice typed after the paste was not taken");
      }
      return problems;
    },
  },
  {
    // Keys that the terminal library makes into sequences do nothing; a
    // paste that begins with an escape is a line like any other, which the
    // menu finds no choice in.
    name: "keys_sequences_do_nothing_but_a_pasted_escape_is_text",
    run: async (page, t) => {
      const problems = [];
      await page.focus(".xterm-helper-textarea");
      await page.keyboard.type("9");
      for (const key of ["ArrowLeft", "ArrowUp", "Home", "F1", "Delete"]) {
        await page.keyboard.press(key);
      }
      if (await page.evaluate(() => window.conversor.line) !== "9") {
        problems.push(`after the keys the line is ${JSON.stringify(await page.evaluate(() => window.conversor.line))}`);
      }
      await control(page, "KeyU");
      await pasteEvent(page, "\x1b[A\n");
      if (!await t.waitForText(page, TEXTS.invalid_choice.trim(), "the escape's line answered")) {
        problems.push("a line that begins with an escape did not reach the program");
      }
      return problems;
    },
  },
  {
    // 1, a tab, Backspace twice, 25: the screen shows 25 alone, as the line.
    name: "erasing_a_tab_goes_back_to_where_it_began",
    run: async (page, t) => {
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      await pasteEvent(page, "1\t");
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Backspace");
      await page.keyboard.type("25");
      await t.waitForText(page, ": 25");
      const shown = fromPrompt(await t.screen(page));
      return shown.endsWith(`${NUMBER_PROMPT.trim()} 25`) ? []
        : [`the screen shows ${JSON.stringify(shown)} for the line "25"`];
    },
  },
  {
    // Digits past the row's end, then erased back onto the prompt's row:
    // nothing is left on the row below, and what stays is the line.
    name: "erasing_across_a_wrapped_row_leaves_nothing_below",
    run: async (page, t) => {
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      const cols = await page.evaluate(() => window.conversor.size.cols);
      // Three digits on the row below the prompt's, six erased.
      const digits = "4".repeat(cols - NUMBER_PROMPT.length + 3);
      await pasteEvent(page, digits);
      await t.waitForText(page, "4".repeat(3));
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press("Backspace");
      }
      const line = await page.evaluate(() => window.conversor.line);
      const expected = `${NUMBER_PROMPT.trim()} ${line}`;
      // The screen is drawn in the next frame.
      const drawn = async () => fromPrompt(await t.screen(page));
      for (let i = 0; i < 50 && await drawn() !== expected; i++) {
        await new Promise((r) => setTimeout(r, 20));
      }
      const shown = await drawn();
      return shown === expected && line.length === digits.length - 6 ? []
        : [`the screen shows ${JSON.stringify(shown)} for the line ${JSON.stringify(line)}`];
    },
  },
  {
    // Ctrl+U on a line of a million digits: one pass, and the page is not
    // frozen (a pass per character froze the tab for many seconds).
    name: "ctrl_u_on_a_million_digits",
    run: async (page, t) => {
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      await pasteEvent(page, "8".repeat(1000000));
      await page.waitFor(() => window.conversor.line.length === 1000000, [], "the long line", 60000);
      // A timer of the page, whose longest gap is the longest the page was
      // frozen: a busy machine delays it by a second at most.
      await page.evaluate(() => {
        window.ticks = { last: performance.now(), gap: 0 };
        window.ticking = setInterval(() => {
          const now = performance.now();
          window.ticks.gap = Math.max(window.ticks.gap, now - window.ticks.last);
          window.ticks.last = now;
        }, 20);
      });
      await control(page, "KeyU");
      await page.waitFor(() => window.conversor.line === "", [], "the line erased", 120000);
      await new Promise((r) => setTimeout(r, 200));
      const gap = await page.evaluate(() => {
        clearInterval(window.ticking);
        return window.ticks.gap;
      });
      const problems = gap > 3000 ? [`Ctrl+U froze the page for ${Math.round(gap)} ms`] : [];
      await page.keyboard.type("1");
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, NUMBER_RESULT_1, "the conversion after Ctrl+U", 20000)) {
        problems.push("after Ctrl+U on a million digits, 1 typed was not converted");
      }
      return problems;
    },
  },
  {
    // 12345 typed at the number prompt, then the window narrowed as a phone
    // turned upright: the line is whole on the screen, and is what goes.
    name: "a_resize_keeps_the_line_being_typed",
    run: async (page, t) => {
      const problems = [];
      await page.setViewport({ width: 1280, height: 800 });
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      await page.keyboard.type("12345");
      await t.waitForText(page, "12345");
      const wide = await page.evaluate(() => window.conversor.size.cols);
      await page.setViewport({ width: 360, height: 740 });
      await page.waitFor((c) => window.conversor.size.cols < c, [wide], "the narrower terminal", 5000);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      // A row's blanks at its end are not read: the prompt's words are
      // compared without them.
      const shown = fromPrompt(await t.screen(page));
      if (!shown.replace(/ /g, "").endsWith(`${NUMBER_PROMPT.trim()}12345`.replace(/ /g, ""))) {
        problems.push(`after the resize the screen shows ${JSON.stringify(shown)}`);
      }
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, resultLine(1234, (1234).toString(2), 2))) {
        problems.push("the line mended after the resize was not converted");
      }
      return problems;
    },
  },
  {
    // A paste that ends inside a new line (an empty line, then 12345), then
    // the window narrowed: the new line is drawn again where it began, once,
    // not also at the column where the line before it began.
    name: "a_resize_after_a_paste_of_lines_keeps_its_last_line_once",
    run: async (page, t) => {
      const problems = [];
      await page.setViewport({ width: 1280, height: 800 });
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      await pasteEvent(page, "\n12345");
      await page.waitFor(() => window.conversor.line === "12345" && window.conversor.waiting, [],
                         "the pasted line", 5000);
      const wide = await page.evaluate(() => window.conversor.size.cols);
      await page.setViewport({ width: 360, height: 740 });
      await page.waitFor((c) => window.conversor.size.cols < c, [wide], "the narrower terminal", 5000);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const lines = (await page.evaluate(() => window.conversor.lines())).filter((l) => l.trim());
      const shown = lines.join("\n").split("12345").length - 1;
      if (shown !== 1 || lines[lines.length - 1].trim() !== "12345") {
        problems.push(`after the resize the screen ends ${JSON.stringify(lines.slice(-3))}`);
      }
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, resultLine(12345, (12345).toString(2), 2))) {
        problems.push("the pasted line was not converted after the resize");
      }
      return problems;
    },
  },
  {
    // The number prompt wrapped on a phone held upright, then the window
    // widened before anything is typed: what is typed follows the prompt,
    // not the column where its second row ended.
    name: "a_resize_before_typing_keeps_the_cursor_after_the_prompt",
    run: async (page, t) => {
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      await page.setViewport({ width: 360, height: 740 });
      await page.waitFor((n) => window.conversor.size.cols < n && window.conversor.waiting,
                         [NUMBER_PROMPT.length], "the narrow terminal", 5000);
      const narrow = await page.evaluate(() => window.conversor.size.cols);
      if (NUMBER_PROMPT.length <= narrow) {
        return [`the number prompt fits in ${narrow} columns: nothing wraps`];
      }
      await page.setViewport({ width: 1280, height: 800 });
      await page.waitFor((c) => window.conversor.size.cols > c, [narrow], "the wider terminal", 5000);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.keyboard.type("12");
      await page.waitFor(() => window.conversor.line === "12" && window.conversor.waiting, [],
                         "the line typed", 5000);
      const problems = [];
      const lines = await page.evaluate(() => window.conversor.lines());
      if (!lines.some((l) => l.replace(/ /g, "").endsWith(`${NUMBER_PROMPT}12`.replace(/ /g, "")))) {
        problems.push(`after the resize 12 typed shows as ${JSON.stringify(lines.filter((l) => l.trim()))}`);
      }
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, resultLine(12, (12).toString(2), 2))) {
        problems.push("12 typed after the resize was not converted");
      }
      return problems;
    },
  },
  {
    // One pasted line of a million digits: the live region says the long
    // output notice, not a million digits.
    name: "a_long_line_is_read_as_long_output",
    run: async (page, t) => {
      if (!await atNumberPrompt(page, t)) {
        return ["no number prompt"];
      }
      await page.evaluate(() => { window.conversor.screenReaderMode = true; });
      await pasteEvent(page, "6".repeat(1000000));
      await page.waitFor(() => window.conversor.line.length === 1000000, [], "the long line", 60000);
      // The echo is drawn, and read, over many frames.
      await page.waitFor((n) => document.querySelector(".live-region").textContent.includes(n),
                         [PAGE_TOO_MUCH], "the long-output notice", 20000);
      const live = await page.evaluate(() => document.querySelector(".live-region").textContent);
      const cols = await page.evaluate(() => window.conversor.size.cols);
      return live.length <= 20 * cols + PAGE_TOO_MUCH.length && live.includes(PAGE_TOO_MUCH) ? []
        : [`the live region holds ${live.length} characters: ${JSON.stringify(live.slice(0, 80))}`];
    },
  },
];
const PAGE_TOO_MUCH = PAGE.too_much_output;

module.exports = { LINE };
