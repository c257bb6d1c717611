// The layout group: the page on the screens of phones, a tablet and a desktop.
"use strict";
const { TEXTS, PAGE, MENU_PROMPT, LONGEST, expand } = require("./common");

// Phones held upright and sideways, a tablet, a desktop: the menu's lines
// and the longest result each on one row, a legible font, and a button a
// finger can press where the screen is touched.
const SCREENS = [
  { name: "phone_360x740", width: 360, height: 740, touch: true },
  { name: "phone_390x844", width: 390, height: 844, touch: true },
  { name: "phone_landscape_740x360", width: 740, height: 360, touch: true },
  { name: "tablet_768x1024", width: 768, height: 1024, touch: true },
  { name: "desktop_1280x800", width: 1280, height: 800, touch: false },
];
const MENU_LINES = TEXTS.menu.split("\n").filter((l) => l.trim() !== "" && !l.startsWith(TEXTS.menu_prompt.trim()))
  .map(expand);

function onScreen(screen) {
  return async (page, t) => {
    const problems = [];
    await page.setViewport({ width: screen.width, height: screen.height, isMobile: screen.touch,
                             hasTouch: screen.touch, deviceScaleFactor: screen.touch ? 2 : 1 });
    // A change of touch emulation reloads the page.
    await page.waitForFunction(() => window.conversor !== undefined && window.conversor.running);
    await t.waitForText(page, MENU_PROMPT);
    await page.evaluate(() => window.conversor.feed("1\n\n-2147483648\n"));
    if (!await t.waitForText(page, LONGEST, "the binary of -2147483648 on one row")) {
      problems.push("the binary of -2147483648 is not whole on one row");
    }
    const rows = await t.screen(page);
    for (const line of MENU_LINES) {
      if (!rows.includes(line)) {
        problems.push(`the menu's line ${JSON.stringify(line)} is not whole on one row`);
      }
    }
    const font = await page.evaluate(() =>
      parseFloat(getComputedStyle(document.querySelector(".xterm-rows")).fontSize));
    if (font < 11) {
      problems.push(`the font is ${font} px, below 11`);
    }
    // Wide enough screens keep the size they always had.
    if (screen.width >= 740 && font !== 15) {
      problems.push(`the font is ${font} px on a wide screen, not 15`);
    }
    await t.shoot(page, `${screen.name}-result`);
    await page.evaluate(() => window.conversor.feed("\n0\n\n"));
    await t.waitForText(page, PAGE.start_again);
    const button = await page.evaluate(() => {
      const r = document.getElementById("again").getBoundingClientRect();
      return { width: r.width, height: r.height, bottom: r.bottom, right: r.right,
               window: { width: innerWidth, height: innerHeight } };
    });
    if (screen.touch && (button.width < 44 || button.height < 44)) {
      problems.push(`the button is ${button.width}x${button.height} px on a touch screen`);
    }
    if (button.width < 24 || button.height < 24) {
      problems.push(`the button is ${button.width}x${button.height} px`);
    }
    if (button.bottom > button.window.height || button.right > button.window.width) {
      problems.push("the button is outside the window");
    }
    await t.shoot(page, `${screen.name}-end`);
    console.log(`${screen.name}: font ${font} px, ${JSON.stringify(await page.evaluate(
      () => window.conversor.size))}, button ${button.width}x${button.height}`);
    return problems;
  };
}
const LAYOUT = SCREENS.map((s) => ({ name: s.name, run: onScreen(s) }));

module.exports = { LAYOUT };
