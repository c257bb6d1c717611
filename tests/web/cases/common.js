// The program's and the page's texts that the cases look for, and the few
// moves that cases of several groups make: keys with Control, a click on a
// word of the screen, the terminal's input element.
"use strict";

const { texts: TEXTS, resultLine } = require("../texts");

const PAGE = TEXTS.page;
const firstLine = (text) => text.trim().split("\n")[0];
const MENU_PROMPT = TEXTS.menu_prompt.trim();
const HEXADECIMAL = firstLine(TEXTS.announce_hexadecimal);
const NUMBER_PROMPT = firstLine(TEXTS.number_prompt);
const FAREWELL = TEXTS.farewell.trim();
const WORKING_HEXADECIMAL = TEXTS.working_hexadecimal.trim();
// What 255 gives in hexadecimal, and the longest line the program writes.
const HEX_255 = resultLine(255, "FF", 16);
const LONGEST = resultLine(-2147483648, `-1${"0".repeat(31)}`, 2);
// The menu's line of the hexadecimal choice, as the screen shows it.
const HEXADECIMAL_CHOICE = TEXTS.menu.split("\n").find((l) => l.includes("hexadecimal"))
  .trim().replace(/\.$/, "");

// Why a case is left out of an engine (a case's leftOut: {ENGINE: why}):
// what the engine under its driver does not do as a user's browser does,
// whatever the page.
const SCRIPT_COPY = "WebKit lets a script's Copy command copy only while a user's event is " +
                    "handled, and WebDriver cannot choose Copy in a browser's menu";

// The screen's rows as the user reads them, a tab as the spaces it takes.
const expand = (line) => line.replace(/^\t/, " ".repeat(8));

async function control(page, code, shift = false) {
  const k = page.keyboard;
  await k.down("Control");
  if (shift) {
    await k.down("Shift");
  }
  await k.press(code);
  if (shift) {
    await k.up("Shift");
  }
  await k.up("Control");
}

const textarea = (page) => page.evaluate(() => {
  const t = document.querySelector(".xterm-helper-textarea");
  return { focused: document.activeElement === t, label: t.getAttribute("aria-label") };
});

// Clicks the word at `column` of the first row that holds `text`: twice, or
// as `how` says.
async function doubleClick(page, t, text, column, how = { count: 2 }, fraction = 0.25) {
  const rows = await t.screen(page);
  const row = rows.findIndex((r) => r.includes(text));
  const box = await page.evaluate(() => {
    const r = document.querySelector(".xterm-screen").getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height,
             cols: window.conversor.size.cols, rows: window.conversor.size.rows };
  });
  const x = box.x + (column + fraction) * box.width / box.cols;
  const y = box.y + (row + 0.5) * box.height / box.rows;
  await page.mouse.click(x, y, how);
}

module.exports = { TEXTS, PAGE, MENU_PROMPT, HEXADECIMAL, NUMBER_PROMPT, FAREWELL, WORKING_HEXADECIMAL, resultLine, HEX_255, LONGEST, HEXADECIMAL_CHOICE, SCRIPT_COPY, expand, control, textarea, doubleClick };
