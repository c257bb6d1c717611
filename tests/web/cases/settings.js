// The settings group (and the preferences test, its first two cases): a
// person's settings of the browser.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { ToolMissing } = require("../browser/browsers");
const { readPng } = require("../png");
const { PAGE, MENU_PROMPT, HEX_255, HEXADECIMAL_CHOICE, textarea, doubleClick } = require("./common");
const { contrast, standingOut } = require("./contrast");

// Settings a person has: high contrast (forced colours), less motion, print,
// a visible focus, a minimum font size. Chromium's DevTools protocol emulates
// the media features; Chromium and Firefox are given a minimum font size in
// their profile (CONVERSOR_MINIMUM_FONT_SIZE, browser/browsers.js).

// A media feature as the browser's own setting has it (Firefox's
// preferences, CONVERSOR_FIREFOX_PREFS in browser/puppeteer-launcher.js), else as Chromium's
// DevTools protocol emulates it; the way back is returned.
async function emulate(page, name, value) {
  if (await page.evaluate((n, v) => matchMedia(`(${n}: ${v})`).matches, name, value)) {
    return async () => {};
  }
  const cdp = await page.createCDPSession();
  await cdp.send("Emulation.setEmulatedMedia", { media: "", features: [{ name, value }] });
  return () => cdp.detach();
}

// The cursor's cell and the screen behind it, as drawn.
const cursorColours = (page) => page.evaluate(() => {
  const cursor = document.querySelector(".xterm-rows .xterm-cursor");
  const screen = getComputedStyle(document.querySelector(".xterm-viewport")).backgroundColor;
  if (!cursor) {
    return null;
  }
  const style = getComputedStyle(cursor);
  return { background: style.backgroundColor, color: style.color, screen,
           animation: style.animationName, classes: cursor.className };
});

const SETTINGS = [
  {
    // Where the user types and what they select stay plain to see, on the
    // screen as drawn: the cursor's cell filled, the selection framed, in
    // colours that stand out from the screen's.
    name: "forced_colours_show_the_cursor_and_the_selection",
    run: async (page, t) => {
      const problems = [];
      const back = await emulate(page, "forced-colors", "active");
      await page.focus(".xterm-helper-textarea");
      await page.keyboard.type("3");
      await t.waitForText(page, `${MENU_PROMPT} 3`);
      const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(true))));
      await frame();
      // The largest box of those the selector names (a selection of one
      // word may come as a box and empty ones).
      const boxOf = (selector) => page.evaluate((s) => {
        const boxes = Array.from(document.querySelectorAll(s), (el) => el.getBoundingClientRect());
        const r = boxes.sort((a, b) => b.width * b.height - a.width * a.height)[0];
        return r && { x: r.x, y: r.y, width: r.width, height: r.height,
                      screen: getComputedStyle(document.querySelector(".xterm-viewport")).backgroundColor };
      }, selector);
      const cursor = await boxOf(".xterm-rows .xterm-cursor");
      await t.shoot(page, "forced-colours-cursor");
      let pixel = readPng(await page.screenshot()).pixel;
      const cursorShown = cursor ? standingOut(pixel, cursor, cursor.screen) : 0;
      if (cursorShown < 0.6) {
        problems.push(`${(cursorShown * 100).toFixed(0)} % of the cursor's cell stands out from the screen`);
      }
      await doubleClick(page, t, HEXADECIMAL_CHOICE, 8);
      await frame();
      const selection = await boxOf(".xterm-selection div");
      await t.shoot(page, "forced-colours-selection");
      pixel = readPng(await page.screenshot()).pixel;
      // The selection's frame is the system's highlight colour, which a
      // high-contrast theme sets apart from the screen's; Firefox's own
      // palette, without a theme, gives it 2.9:1 on white.
      const selectionShown = selection ? standingOut(pixel, selection, selection.screen, true, 2) : 0;
      if (selectionShown < 0.6) {
        problems.push(`${(selectionShown * 100).toFixed(0)} % of the selection's edge stands out from the screen`);
      }
      console.log(`forced colours: cursor ${(cursorShown * 100).toFixed(0)} %, selection's edge ` +
                  `${(selectionShown * 100).toFixed(0)} % standing out`);
      await back();
      return problems;
    },
  },
  {
    name: "less_motion_stops_the_cursor_blinking",
    run: async (page) => {
      await page.focus(".xterm-helper-textarea");
      const set = await page.evaluate(() => matchMedia("(prefers-reduced-motion: reduce)").matches);
      const before = await cursorColours(page);
      if (!set && (!before || before.animation === "none")) {
        return [`the focused cursor does not blink to begin with: ${JSON.stringify(before)}`];
      }
      const back = await emulate(page, "prefers-reduced-motion", "reduce");
      const still = await page.waitForFunction(() => {
        const cursor = document.querySelector(".xterm-rows .xterm-cursor");
        return cursor && getComputedStyle(cursor).animationName === "none";
      }, { timeout: 3000 }).then(() => true, () => false);
      await back();
      return still ? [] : [`with less motion asked for, the cursor is ${JSON.stringify(await cursorColours(page))}`];
    },
  },
  {
    // The dialogue printed in the engine's own way, read back as grey levels
    // of the paper: white paper, black text, no black page.
    name: "print_is_dark_on_white",
    run: async (page, t) => {
      await page.evaluate(() => window.conversor.feed("3\n\n255\n"));
      await t.waitForText(page, HEX_255);
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), "conversor-print-"));
      try {
        fs.writeFileSync(path.join(folder, "page.pdf"), await page.print());
        try {
          execFileSync("pdftoppm", ["-gray", "-r", "300", "-f", "1", "-l", "1",
                                    path.join(folder, "page.pdf"), path.join(folder, "page")]);
        } catch (e) {
          if (e.code === "ENOENT") {
            throw new ToolMissing("pdftoppm");
          }
          throw new Error(`pdftoppm cannot read the print: ${e.message}`);
        }
        const file = fs.readdirSync(folder).find((f) => f.endsWith(".pgm"));
        const levels = greyLevels(fs.readFileSync(path.join(folder, file)));
        const sorted = Uint8Array.from(levels).sort();
        const paper = sorted[Math.floor(sorted.length / 2)];
        // The ink: every pixel that is not the paper, the text's and its
        // edges'; the darker quarter of it is the text's own level.
        const inkEnd = sorted.findIndex((v) => v >= 240);
        const ink = sorted.subarray(0, inkEnd < 0 ? sorted.length : inkEnd);
        const inkLevel = ink.length > 0 ? ink[Math.floor(ink.length / 4)] : 255;
        const inkShare = ink.length / sorted.length;
        console.log(`print: paper ${paper}, ink ${(inkShare * 100).toFixed(2)} % at level ${inkLevel}`);
        const problems = [];
        if (paper < 245) {
          problems.push(`the paper is grey level ${paper}, not white`);
        }
        if (ink.length === 0 || inkLevel > 80) {
          problems.push(`the text is printed at grey level ${inkLevel}, pale on white`);
        }
        if (inkShare > 0.2) {
          problems.push(`${(inkShare * 100).toFixed(0)} % of the paper is inked: a dark page`);
        }
        return problems;
      } finally {
        fs.rmSync(folder, { recursive: true, force: true });
      }
    },
  },
  {
    // A ring around what has the focus, light on the black page, and a
    // button a mouse reaches easily.
    name: "the_focus_is_visible_and_the_button_comfortable",
    run: async (page, t) => {
      const problems = [];
      const ring = (selector) => page.evaluate((s) => {
        const el = document.querySelector(s);
        const style = getComputedStyle(el);
        const r = el.getBoundingClientRect();
        return { style: style.outlineStyle, width: parseFloat(style.outlineWidth),
                 color: style.outlineColor, page: getComputedStyle(document.body).backgroundColor,
                 visible: el.matches(":focus-visible") || el.matches(":focus-within"),
                 size: [r.width, r.height] };
      }, selector);
      const holds = (what, r) => {
        if (!r.visible || r.style === "none" || r.width < 2 || contrast(r.color, r.page) < 3) {
          problems.push(`${what} shows its focus as ${JSON.stringify(r)}`);
        }
      };
      await page.focus(".xterm-helper-textarea");
      holds("the terminal", await ring("#terminal"));
      await page.evaluate(() => window.conversor.feed("0\n\n"));
      await t.waitForText(page, PAGE.start_again);
      await page.focus("#again");
      const button = await ring("#again");
      holds("the button", button);
      if (button.size[0] < 24 || button.size[1] < 24) {
        problems.push(`the button is ${button.size.join("x")} px`);
      }
      await t.shoot(page, "focus-on-the-button");
      return problems;
    },
  },
];

// The grey levels of a binary PGM (P5, 8 bits), as pdftoppm -gray writes it.
function greyLevels(pgm) {
  const header = pgm.toString("latin1", 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  return pgm.subarray(header[0].length, header[0].length + Number(header[1]) * Number(header[2]));
}

module.exports = { SETTINGS };
