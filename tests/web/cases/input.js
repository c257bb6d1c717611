// The input group: every way a typed text reaches the program, and Tab.
"use strict";
const { PAGE, MENU_PROMPT, HEXADECIMAL, NUMBER_PROMPT, WORKING_HEXADECIMAL, resultLine, HEX_255,
        textarea } = require("./common");
const { KEY_ORDERS, COMPOSITION_ORDERS, playParts } = require("./events");

// Ways a text reaches the terminal's input element, as browsers deliver them:
// key events; text with no key (CDP Input.insertText, as dictation and
// on-screen keyboards send it); an input method's composition, committed;
// Android's keys, a keydown of code 229 and then the text; and several
// inputs in one task.
const KEY_229 = { windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229, key: "Unidentified" };
const DELIVER = {
  keys: async (page, cdp, parts) => {
    for (const p of parts) {
      await page.keyboard.type(p);
    }
  },
  insertText: async (page, cdp, parts) => {
    for (const p of parts) {
      await cdp.send("Input.insertText", { text: p });
    }
  },
  composition: async (page, cdp, parts) => {
    for (const p of parts) {
      for (let i = 1; i <= p.length; i++) {
        await cdp.send("Input.imeSetComposition",
                       { text: p.slice(0, i), selectionStart: i, selectionEnd: i });
      }
      await cdp.send("Input.insertText", { text: p });
    }
  },
  keyCode229: async (page, cdp, parts) => {
    for (const p of parts) {
      await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...KEY_229 });
      await cdp.send("Input.insertText", { text: p });
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...KEY_229 });
    }
  },
  // Two inputs and the line's end in one task, as a fast on-screen keyboard
  // may send them: the editing commands fire the input events a keyboard's
  // text does.
  oneTask: (page, cdp, parts) => page.evaluate((ps) => {
    for (const p of ps) {
      document.execCommand("insertText", false, p);
    }
    document.execCommand("insertLineBreak");
  }, parts),
};
const ENTER = {
  key: (page) => page.keyboard.press("Enter"),
  // Android's Enter: a keydown of code 229, then the line break as an input.
  keyCode229: async (page, cdp) => {
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...KEY_229 });
    await page.evaluate(() => document.execCommand("insertLineBreak"));
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...KEY_229 });
  },
  insertLineBreak: (page) => page.evaluate(() => document.execCommand("insertLineBreak")),
  insertParagraph: (page) => page.evaluate(() => document.execCommand("insertParagraph")),
  none: async () => {},
};

// A choice and a number, each given by `deliver` and ended by `enter`: the
// hexadecimal of exactly 255 proves that no character was doubled, dropped
// or reordered, and the echo is on the screen once.
function conversionBy(deliver, enter, screenReader) {
  return async (page, t) => {
    const problems = [];
    await page.evaluate((on) => { window.conversor.screenReaderMode = on; }, screenReader);
    // Only Chromium's DevTools protocol sends text without keys and an input
    // method's composition; keys and editing commands need it not.
    const needsCdp = !["keys", "oneTask"].includes(deliver) || enter === "keyCode229";
    const cdp = needsCdp ? await page.createCDPSession() : null;
    await page.focus(".xterm-helper-textarea");
    if (!await t.waitForText(page, MENU_PROMPT)) {
      return ["no menu"];
    }
    await DELIVER[deliver](page, cdp, ["3"]);
    await ENTER[enter](page, cdp);
    if (!await t.waitForText(page, HEXADECIMAL, "the choice 3")) {
      return ["the choice 3 did not reach the program once"];
    }
    if (!(await t.screen(page)).includes(`${MENU_PROMPT} 3`)) {
      problems.push("the choice is not echoed once after the menu's prompt");
    }
    await page.keyboard.press("Enter");
    if (!await t.waitForText(page, NUMBER_PROMPT)) {
      return ["no number prompt"];
    }
    await DELIVER[deliver](page, cdp, ["2", "55"]);
    await ENTER[enter](page, cdp);
    if (!await t.waitForText(page, HEX_255, "the conversion of 255")) {
      problems.push("the number did not reach the program as 255");
    } else if (!(await t.screen(page)).some((row) => row.endsWith(": 255"))) {
      problems.push("255 is not echoed once after the number's prompt");
    }
    if (cdp) {
      await cdp.detach();
    }
    return problems;
  };
}

const INPUT = [];
for (const [deliver, enter] of [["keys", "key"], ["insertText", "key"], ["composition", "key"],
                                ["keyCode229", "keyCode229"], ["insertText", "insertLineBreak"],
                                ["insertText", "insertParagraph"], ["oneTask", "none"]]) {
  for (const screenReader of [true, false]) {
    INPUT.push({
      name: `${deliver}_${enter}_${screenReader ? "screen_reader" : "plain"}`,
      run: conversionBy(deliver, enter, screenReader),
    });
  }
}

// A choice typed with a slip mended, the announcement's Enter, and a number
// typed with a slip mended: each key's text once, Backspace removing one
// character, Enter one line. The echo shows the line once; a doubled Enter
// would leave an empty row before the program's answer.
function keysInOrder(keyOrder, compositionOrder, screenReader) {
  const text = (s) => compositionOrder ? [{ composed: s }] : Array.from(s);
  return async (page, t) => {
    const problems = [];
    await page.evaluate((on) => { window.conversor.screenReaderMode = on; }, screenReader);
    await page.focus(".xterm-helper-textarea");
    await playParts(page, [...text("32"), "Backspace", "Enter"], keyOrder, compositionOrder);
    if (!await t.waitForText(page, HEXADECIMAL, "the choice 3")) {
      return ["the choice 3 did not reach the program once"];
    }
    let rows = await t.screen(page);
    const choice = rows.indexOf(`${MENU_PROMPT} 3`);
    if (choice < 0) {
      problems.push("the choice is not echoed once after the menu's prompt");
    } else if (!rows[choice + 2].startsWith(HEXADECIMAL)) {
      problems.push(`after the choice the screen shows ${JSON.stringify(rows.slice(choice, choice + 3))}`);
    }
    await playParts(page, ["Enter"], keyOrder, null);
    if (!await t.waitForText(page, NUMBER_PROMPT)) {
      return [...problems, "no number prompt"];
    }
    await playParts(page, [...text("256"), "Backspace", ...text("5")], keyOrder, compositionOrder);
    const line = await page.evaluate(() => window.conversor.line);
    if (line !== "255") {
      problems.push(`the number typed is ${JSON.stringify(line)}, not "255"`);
    }
    await playParts(page, ["Enter"], keyOrder, null);
    if (!await t.waitForText(page, WORKING_HEXADECIMAL, "the number's conversion")) {
      return [...problems, "the number did not reach the program"];
    }
    rows = await t.screen(page);
    const number = rows.findIndex((row) => row.startsWith(NUMBER_PROMPT));
    if (!rows[number].endsWith(": 255") || rows[number + 1] !== WORKING_HEXADECIMAL) {
      problems.push(`after the number the screen shows ${JSON.stringify(rows.slice(number, number + 2))}`);
    }
    return problems;
  };
}

// Out of screen-reader mode the keys take the same way; Firefox's order is
// played there too.
for (const keyOrder of Object.keys(KEY_ORDERS)) {
  for (const screenReader of keyOrder === "input_in_a_later_task" ? [true, false] : [true]) {
    INPUT.push({
      name: `key_order_${keyOrder}_${screenReader ? "screen_reader" : "plain"}`,
      run: keysInOrder(keyOrder, null, screenReader),
    });
  }
}
for (const compositionOrder of Object.keys(COMPOSITION_ORDERS)) {
  INPUT.push({
    name: `composition_${compositionOrder}`,
    run: keysInOrder("input_in_a_later_task", compositionOrder, true),
  });
}

// A tab typed at a prompt goes into the line, in each engine's order of key
// events: the keys around it keep their order, however quick.
for (const keyOrder of Object.keys(KEY_ORDERS)) {
  INPUT.push({
    name: `tab_into_the_line_key_order_${keyOrder}`,
    run: async (page, t) => {
      await page.focus(".xterm-helper-textarea");
      if (!await t.waitForText(page, MENU_PROMPT)) {
        return ["no menu"];
      }
      await playParts(page, ["1", "Tab", "2", "Tab", "Tab", "3"], keyOrder, null);
      const line = await page.evaluate(() => window.conversor.line);
      return line === "1\t2\t\t3" ? [] : [`1, Tab, 2, Tab, Tab, 3 typed give the line ${JSON.stringify(line)}`];
    },
  });
}

// Tab at a prompt is a character of the line, as at a terminal, and the
// keyboard stays with the terminal; once the program has ended, Tab reaches
// the button.
INPUT.push({
  name: "tab_goes_into_the_line",
  run: async (page, t) => {
    const problems = [];
    const k = page.keyboard;
    await page.focus(".xterm-helper-textarea");
    await k.type("3");
    await k.press("Enter");
    await t.waitForText(page, HEXADECIMAL);
    await k.press("Enter");
    await t.waitForText(page, NUMBER_PROMPT);
    await k.type("2");
    await k.press("Tab");
    if (!(await textarea(page)).focused) {
      problems.push("Tab took the focus from the terminal");
    }
    await k.type("55");
    const line = await page.evaluate(() => window.conversor.line);
    if (line !== "2\t55") {
      problems.push(`the line typed as 2, Tab, 55 is ${JSON.stringify(line)}`);
    }
    // The program reads the number up to the tab, as from a terminal.
    await k.press("Enter");
    if (!await t.waitForText(page, resultLine(2, "2", 16), "the conversion of 2, Tab, 55")) {
      problems.push("2, Tab, 55 did not convert 2");
    }
    await page.evaluate(() => window.conversor.feed("\n0\n\n"));
    await t.waitForText(page, PAGE.start_again);
    await page.focus(".xterm-helper-textarea");
    await k.press("Tab");
    if (await page.evaluate(() => document.activeElement.id) !== "again") {
      problems.push("after the end, Tab does not reach the button");
    }
    return problems;
  },
});

// Shift+Tab, the way out that the page states, takes the focus out of the
// terminal and puts nothing into the line.
INPUT.push({
  name: "shift_tab_leaves_the_terminal",
  leftOut: { webkit: "MiniBrowser keeps Tab's focus in the page: from the first field it " +
                     "comes back to the last, here the terminal itself" },
  run: async (page, t) => {
    const problems = [];
    const k = page.keyboard;
    await page.focus(".xterm-helper-textarea");
    await t.waitForText(page, MENU_PROMPT);
    await k.type("3");
    await k.down("Shift");
    await k.press("Tab");
    await k.up("Shift");
    if ((await textarea(page)).focused) {
      problems.push("Shift+Tab left the focus in the terminal");
    }
    const line = await page.evaluate(() => window.conversor.line);
    if (line !== "3") {
      problems.push(`after Shift+Tab the line is ${JSON.stringify(line)}, not "3"`);
    }
    return problems;
  },
});

// A click beside the terminal, on the page's own text or its margin, leaves
// the focus with the terminal: the keys after it are the line's.
for (const [spot, where] of [
  ["footer_text", () => {
    const r = document.querySelector("footer span").getBoundingClientRect();
    return [r.left + 5, r.top + r.height / 2];
  }],
  ["page_margin", () => {
    const r = document.querySelector("#terminal").getBoundingClientRect();
    return [r.left + 2, r.bottom - 1];
  }],
]) {
  INPUT.push({
    name: `click_on_the_${spot}_keeps_the_keys`,
    run: async (page, t) => {
      const problems = [];
      await page.focus(".xterm-helper-textarea");
      await t.waitForText(page, MENU_PROMPT);
      const [x, y] = await page.evaluate(where);
      await page.mouse.click(x, y);
      if (!(await textarea(page)).focused) {
        problems.push(`a click on the ${spot.replace("_", " ")} took the focus from the terminal`);
      }
      await page.keyboard.type("3");
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, HEXADECIMAL, "the choice typed after the click")) {
        problems.push("the choice typed after the click did not reach the program");
      }
      return problems;
    },
  });
}

module.exports = { INPUT };
