// The large-text group: the page with a minimum font size.
"use strict";
const { TEXTS } = require("./common");

// A minimum font size of 20 px: the rows inside the window and each glyph
// inside its cell, on a phone's width and on a desktop's.
function largeText(width, height) {
  return async (page, t) => {
    const problems = [];
    await page.setViewport({ width, height });
    await page.waitForFunction((w) => innerWidth === w, {}, width);
    await page.evaluate(() => window.conversor.feed("1\n\n-2147483648\n"));
    await t.waitForText(page, TEXTS.result_heading.trim());
    // The layout follows the window in the next frames.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const drawn = await page.evaluate(() => {
      const probe = (font) => {
        const s = document.createElement("span");
        s.style.cssText = `position: fixed; white-space: pre; font: ${font}`;
        s.textContent = "W".repeat(8);
        document.body.appendChild(s);
        const width = s.getBoundingClientRect().width / 8;
        s.remove();
        return width;
      };
      const rows = document.querySelector(".xterm-rows");
      const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
      const style = getComputedStyle(rows);
      let right = 0;
      for (const row of rows.children) {
        const range = document.createRange();
        range.selectNodeContents(row);
        right = Math.max(right, range.getBoundingClientRect().right);
      }
      return { small: probe("10px monospace"), glyph: probe(`${style.fontSize} ${style.fontFamily}`),
               cell: screen.width / window.conversor.size.cols, spacing: parseFloat(style.letterSpacing) || 0,
               right, screen: screen.right, window: innerWidth,
               scroll: document.documentElement.scrollWidth, size: window.conversor.size };
    });
    console.log(`large text at ${width}x${height}: ${JSON.stringify(drawn)}`);
    await t.shoot(page, `large-text-${width}x${height}`);
    if (drawn.small < 10) {
      return [`the browser draws 10 px text ${drawn.small} px wide: no minimum font size is set`];
    }
    if (Math.max(drawn.right, drawn.screen, drawn.scroll) > drawn.window + 0.5) {
      problems.push(`the rows reach ${Math.max(drawn.right, drawn.screen, drawn.scroll)} px in a window ${drawn.window} px wide`);
    }
    if (drawn.glyph > drawn.cell + 0.5 || drawn.spacing < -0.5) {
      problems.push(`glyphs ${drawn.glyph} px wide are drawn in cells of ${drawn.cell} px`);
    }
    return problems;
  };
}
const LARGE_TEXT = [
  { name: "large_text_360x740", run: largeText(360, 740) },
  { name: "large_text_1280x800", run: largeText(1280, 800) },
];

module.exports = { LARGE_TEXT };
