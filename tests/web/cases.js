// The page as its users reach it: every way text arrives (keys, dictation,
// input methods, on-screen keyboards, pastes, drops, in each engine's order
// of events), copying a result, Tab, the screen of a phone, what a screen
// reader is told, and the page's own words.
//
// Each group is a table of cases, and a test of each engine (driver.js
// reads the groups' names); each case is a function of a page that
// driver.js has opened at the program's first menu, and returns the problems
// it found (none when the case holds), with, where an engine leaves it out,
// why (leftOut). The page is browsers.js's, in any
// engine: puppeteer's verbs that the cases use, and createCDPSession only in
// Chromium. The program's and the page's texts
// come from tests/texts.json.
"use strict";
const fs = require("fs");
const path = require("path");

const TEXTS = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "texts.json"), "utf8"));
const PAGE = TEXTS.page;
const firstLine = (text) => text.trim().split("\n")[0];
const MENU_PROMPT = TEXTS.menu_prompt.trim();
const HEXADECIMAL = firstLine(TEXTS.announce_hexadecimal);
const NUMBER_PROMPT = firstLine(TEXTS.number_prompt);
const FAREWELL = TEXTS.farewell.trim();
const WORKING_HEXADECIMAL = TEXTS.working_hexadecimal.trim();
// A result's line as the program writes it.
const resultLine = (value, digits, base) => TEXTS.result_line.replace("{value}", value)
  .replace("{digits}", digits).replace("{base}", base);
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

// Keys as each engine orders their events, played by a script that does what
// a browser does: each key's keydown, keypress and input events, with the
// key's fields, and the key's own action on the input element (its text
// inserted, Backspace's deletion, Enter's line break) only when no handler
// prevented it. A task of the list is one turn of the page's event loop,
// played after the page's timers of the turn before: Firefox fires a key's
// input event in a later task than its keypress, sometimes after its keyup,
// and a fast typist's next keydown may come first. An input method's text
// comes in compositions, whose input events come before or after their end.
function playInPage(events) {
  const t = document.querySelector(".xterm-helper-textarea");
  const play = window.keyPlay || (window.keyPlay = { prevented: {}, turn: 0, composed: 0 });
  const named = { Backspace: ["Backspace", 8, 0], Enter: ["Enter", 13, 13], Tab: ["Tab", 9, 0],
                  Process: ["", 229, 0] };
  const keyEvent = (type, key, composing) => {
    const [code, keyCode, charCode] = named[key] ||
      [`Digit${key}`, key.charCodeAt(0), key.charCodeAt(0)];
    const e = new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true,
                                        composed: true, isComposing: composing });
    const which = type === "keypress" ? charCode : keyCode;
    for (const [name, value] of [["keyCode", type === "keypress" ? charCode : keyCode],
                                 ["charCode", type === "keypress" ? charCode : 0],
                                 ["which", which]]) {
      Object.defineProperty(e, name, { get: () => value });
    }
    return t.dispatchEvent(e);
  };
  const edit = (inputType, data, composing, change) => {
    if (!t.dispatchEvent(new InputEvent("beforeinput", { inputType, data, bubbles: true,
                                                         cancelable: true, composed: true,
                                                         isComposing: composing }))) {
      return;
    }
    change();
    t.dispatchEvent(new InputEvent("input", { inputType, data, bubbles: true, composed: true,
                                              isComposing: composing }));
  };
  const insert = (text) => () => t.setRangeText(text, t.selectionStart, t.selectionEnd, "end");
  for (const [type, key, id, composing = false] of events) {
    if (type === "down") {
      play.prevented[id] = !keyEvent("keydown", key, composing);
    } else if (type === "press") {
      if (!play.prevented[id] && !composing && key !== "Backspace") {
        play.prevented[id] = !keyEvent("keypress", key, false);
      }
    } else if (type === "up") {
      keyEvent("keyup", key, composing);
    } else if (type === "input" && !play.prevented[id]) {
      if (key === "Enter") {
        edit("insertLineBreak", null, false, insert("\n"));
      } else if (key === "Backspace") {
        if (t.selectionStart !== t.selectionEnd || t.selectionStart > 0) {
          const from = t.selectionStart === t.selectionEnd ? t.selectionStart - 1 : t.selectionStart;
          edit("deleteContentBackward", null, false,
               () => t.setRangeText("", from, t.selectionEnd, "end"));
        }
      } else {
        edit("insertText", key, false, insert(key));
      }
    } else if (type === "compositionstart") {
      play.composed = t.selectionStart;
      t.dispatchEvent(new CompositionEvent("compositionstart", { data: "", bubbles: true }));
    } else if (type === "compositionupdate") {
      t.setSelectionRange(play.composed, t.selectionEnd);
      t.dispatchEvent(new CompositionEvent("compositionupdate", { data: key, bubbles: true }));
    } else if (type === "compositioninput") {
      edit("insertCompositionText", key, true, insert(key));
    } else if (type === "compositionend") {
      t.dispatchEvent(new CompositionEvent("compositionend", { data: key, bubbles: true }));
    } else if (type === "committedinput") {
      // WebKit's last input of a composition, after its end.
      edit("insertFromComposition", key, false, () => {});
    }
  }
  // The next task is played once the page's timers of this one have run.
  const turn = play.turn + 1;
  setTimeout(() => { play.turn = turn; }, 0);
  return turn;
}

// The tasks of each order, for keys numbered in the order typed.
const KEY_ORDERS = {
  // Chromium's and WebKit's: a key's events in one task.
  one_task: (keys) => keys.map(([k, id]) => [["down", k, id], ["press", k, id], ["input", k, id],
                                             ["up", k, id]]),
  // Firefox's: the input event in a later task than the keypress.
  input_in_a_later_task: (keys) => keys.flatMap(([k, id]) => [[["down", k, id], ["press", k, id]],
                                                              [["input", k, id], ["up", k, id]]]),
  input_after_the_keyup: (keys) => keys.flatMap(([k, id]) => [[["down", k, id], ["press", k, id],
                                                               ["up", k, id]],
                                                              [["input", k, id]]]),
  // Fast typing: the next key goes down before the last one's input event.
  next_keydown_before_the_input: (keys) => {
    const tasks = [];
    keys.forEach(([k, id], i) => {
      tasks.push([["down", k, id], ["press", k, id]]);
      if (i > 0) {
        const [pk, pid] = keys[i - 1];
        tasks.push([["input", pk, pid], ["up", pk, pid]]);
      }
    });
    const [lk, lid] = keys[keys.length - 1];
    tasks.push([["input", lk, lid], ["up", lk, lid]]);
    return tasks;
  },
};
// A composition's text and its commit, in the orders of the engines; the
// keys of an input method are keyCode 229 ("Process").
const COMPOSITION_ORDERS = {
  // Chromium's and Firefox's: the last input event before the end.
  input_before_the_end: (text, id) => [
    [["down", "Process", id], ["compositionstart"], ["compositionupdate", text],
     ["compositioninput", text], ["up", "Process", id]],
    [["down", "Process", id, true], ["compositionend", text], ["up", "Process", id]]],
  // WebKit's: the commit's input event after the end, here in a later task.
  input_after_the_end: (text, id) => [
    [["down", "Process", id], ["compositionstart"], ["compositionupdate", text],
     ["compositioninput", text], ["up", "Process", id]],
    [["compositionend", text]], [["committedinput", text]]],
  // A key down while composing, the commit in the next task.
  key_during_the_composition: (text, id) => [
    [["compositionstart"], ["compositionupdate", text], ["compositioninput", text]],
    [["down", text[0], id, true], ["press", text[0], id, true]],
    [["compositionend", text]], [["up", text[0], id, true]]],
};

// Plays the parts in turn: a string is a key (a character, "Backspace",
// "Enter"), { composed } an input method's text. Each run of keys is played
// in the key order, so that their events may interleave; each composition in
// the composition order. Each task is played after the page's timers of the
// one before.
async function playParts(page, parts, keyOrder, compositionOrder) {
  const tasks = [];
  let keys = [];
  const flush = () => {
    if (keys.length > 0) {
      tasks.push(...KEY_ORDERS[keyOrder](keys));
      keys = [];
    }
  };
  parts.forEach((part, id) => {
    if (part.composed) {
      flush();
      tasks.push(...COMPOSITION_ORDERS[compositionOrder](part.composed, id));
    } else {
      keys.push([part, id]);
    }
  });
  flush();
  for (const events of tasks) {
    const turn = await page.evaluate(playInPage, events);
    await page.waitForFunction((n) => window.keyPlay.turn >= n, {}, turn);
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

// Clipboard: the browser's own, filled by a real copy and read by a real
// paste (Ctrl+C and Ctrl+V in a field of the page: browsers.js), as every
// engine allows without a permission.
const clipboardText = (page) => page.clipboardText();
const fillClipboard = (page, text) => page.copy(text);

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

// The middle of the terminal's last row but one, empty below the menu.
const blankRow = () => {
  const r = document.querySelector(".xterm-screen").getBoundingClientRect();
  return [r.x + r.width / 2, r.y + r.height * (window.conversor.size.rows - 1.5) /
          window.conversor.size.rows];
};

// At the menu, the paste keys give the clipboard's "3" and a line end: the
// hexadecimal is chosen.
function pasteBy(keys) {
  return async (page, t) => {
    await fillClipboard(page, "3\n");
    await page.focus(".xterm-helper-textarea");
    await keys(page);
    return await t.waitForText(page, HEXADECIMAL, "the pasted choice") ? [] : ["nothing was pasted"];
  };
}

// Text that comes without a key and without data in its first event, played
// by a script as the engines deliver it, each browser's own action only when
// no handler prevented it: WebKitGTK's middle click, a paste event with no
// data, after which the browser inserts the primary selection; an input
// event of a paste or a drop alone, with its text (Chromium) or without it
// (the text only in the input element); a text dragged onto the terminal's
// screen, which no browser inserts anywhere, or onto its input element;
// WebKitGTK's middle click with text in the clipboard, a paste event that
// carries the clipboard's "1", after which the browser inserts the primary
// selection. Returns false where the engine does not let a script's paste
// event carry data.
function arriveInPage(kind, text, withData) {
  const t = document.querySelector(".xterm-helper-textarea");
  const init = { bubbles: true, cancelable: true, composed: true };
  const edit = (inputType) => {
    const data = withData ? text : null;
    if (t.dispatchEvent(new InputEvent("beforeinput", { inputType, data, ...init }))) {
      t.setRangeText(text, t.selectionStart, t.selectionEnd, "end");
      t.dispatchEvent(new InputEvent("input", { inputType, data, ...init }));
    }
  };
  if (kind === "paste") {
    if (t.dispatchEvent(new ClipboardEvent("paste", init))) {
      edit("insertFromPaste");
    }
  } else if (kind === "middleClick") {
    const screen = document.querySelector(".xterm-screen");
    const r = screen.getBoundingClientRect();
    const at = { clientX: r.x + r.width / 2, clientY: r.y + r.height / 2, button: 1, ...init };
    screen.dispatchEvent(new MouseEvent("mousedown", { buttons: 4, ...at }));
    screen.dispatchEvent(new MouseEvent("mouseup", { buttons: 0, ...at }));
    const clipboardData = new DataTransfer();
    clipboardData.setData("text/plain", "1\n");
    // Gecko fills a script's paste event from its own dataType and data.
    const paste = new ClipboardEvent("paste", { clipboardData, dataType: "text/plain", data: "1\n", ...init });
    if (!paste.clipboardData || paste.clipboardData.getData("text/plain") !== "1\n") {
      return false;
    }
    if (t.dispatchEvent(paste)) {
      edit("insertFromPaste");
    }
  } else if (kind === "insertFromPaste" || kind === "insertFromDrop") {
    edit(kind);
  } else {
    const target = kind === "dropOnInput" ? t : document.querySelector(".xterm-screen");
    const dataTransfer = new DataTransfer();
    dataTransfer.setData("text/plain", text);
    target.dispatchEvent(new DragEvent("dragenter", { dataTransfer, ...init }));
    target.dispatchEvent(new DragEvent("dragover", { dataTransfer, ...init }));
    if (target.dispatchEvent(new DragEvent("drop", { dataTransfer, ...init })) && target === t) {
      edit("insertFromDrop");
    }
  }
}

// The choice "3" and its line end arrive once: the hexadecimal is chosen,
// the choice echoed once, and no second line end leaves an empty row.
async function choiceArrivedOnce(page, t, how) {
  if (!await t.waitForText(page, HEXADECIMAL, `the choice 3 ${how}`)) {
    return [`the choice 3 ${how} did not reach the program`];
  }
  const rows = await t.screen(page);
  const choice = rows.indexOf(`${MENU_PROMPT} 3`);
  if (choice < 0 || !rows[choice + 2].startsWith(HEXADECIMAL)) {
    return [`the choice 3 ${how} is not echoed once: ${JSON.stringify(rows.slice(Math.max(0, choice), choice + 3))}`];
  }
  return [];
}

function arriving(kind, withData, screenReader = true) {
  return async (page, t) => {
    await page.evaluate((on) => { window.conversor.screenReaderMode = on; }, screenReader);
    await page.focus(".xterm-helper-textarea");
    if (await page.evaluate(arriveInPage, kind, "3\n", withData) === false) {
      throw new NotDelivered("a script's paste event carries no data in this engine",
                             "paste-data");
    }
    return choiceArrivedOnce(page, t, `by ${kind}`);
  };
}

const ARRIVING = [
  { name: "paste_without_data", run: arriving("paste", false) },
  { name: "paste_without_data_plain", run: arriving("paste", false, false) },
  { name: "paste_without_data_then_its_text_in_the_input_event", run: arriving("paste", true) },
  { name: "insert_from_paste_alone", run: arriving("insertFromPaste", false) },
  { name: "middle_click_paste_with_the_clipboard_in_its_event", run: arriving("middleClick", true),
    leftOut: Object.fromEntries(["chromium", "firefox"].map((e) => [e,
      "this engine's middle click gives the primary selection in its paste event, " +
      "which the page types (WebKitGTK's alone holds the clipboard there)"])) },
  { name: "insert_from_drop_alone", run: arriving("insertFromDrop", true) },
  { name: "drop_on_the_screen", run: arriving("dropOnScreen", false) },
  { name: "drop_on_the_input_element", run: arriving("dropOnInput", false) },
  {
    // A real drag of text from elsewhere, dropped in the middle of the
    // screen, through Chromium's DevTools protocol.
    name: "text_dragged_onto_the_terminal",
    run: async (page, t) => {
      const cdp = await page.createCDPSession();
      const box = await page.evaluate(() => {
        const r = document.querySelector(".xterm-screen").getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
      const data = { items: [{ mimeType: "text/plain", data: "3\n" }], dragOperationsMask: 1 };
      for (const type of ["dragEnter", "dragOver", "drop"]) {
        await cdp.send("Input.dispatchDragEvent", { type, x: box.x, y: box.y, data });
      }
      await cdp.detach();
      return choiceArrivedOnce(page, t, "dragged onto the terminal");
    },
  },
];

const CLIPBOARD = [
  {
    // The "3" of the menu's third choice, selected with the mouse and copied
    // with Ctrl+C, then pasted with Ctrl+V as the choice.
    name: "copy_with_ctrl_c_and_paste_with_ctrl_v",
    run: async (page, t) => {
      const problems = [];
      await fillClipboard(page, "");
      await doubleClick(page, t, HEXADECIMAL_CHOICE, 8);
      await control(page, "KeyC");
      const copied = await clipboardText(page);
      if (copied !== "3") {
        problems.push(`Ctrl+C copied ${JSON.stringify(copied)}, not the selected "3"`);
      }
      await page.focus(".xterm-helper-textarea");
      await control(page, "KeyV");
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, HEXADECIMAL, "the choice pasted with Ctrl+V")) {
        problems.push("Ctrl+V did not paste the copied choice");
      }
      return problems;
    },
  },
  {
    // The browser's Copy command (its menu's) copies the selection too.
    name: "copy_command",
    leftOut: { webkit: SCRIPT_COPY },
    run: async (page, t) => {
      await fillClipboard(page, "");
      await doubleClick(page, t, HEXADECIMAL_CHOICE, 8);
      await page.evaluate(() => document.execCommand("copy"));
      const copied = await clipboardText(page);
      return copied === "3" ? [] : [`the Copy command copied ${JSON.stringify(copied)}, not "3"`];
    },
  },
  {
    // A right-click, as a long press on a touch screen fires, selects the
    // word under it for the Copy command.
    name: "right_click_selects_a_word_to_copy",
    leftOut: { webkit: SCRIPT_COPY },
    run: async (page, t) => {
      await fillClipboard(page, "");
      await doubleClick(page, t, HEXADECIMAL_CHOICE, 8, { button: "right" });
      await page.evaluate(() => document.execCommand("copy"));
      const copied = await clipboardText(page);
      return copied === "3" ? [] : [`after a right-click, Copy copied ${JSON.stringify(copied)}`];
    },
  },
  {
    // Ctrl+C with nothing selected: the clipboard and the line are as they were.
    name: "ctrl_c_without_a_selection",
    run: async (page, t) => {
      const problems = [];
      await fillClipboard(page, "before");
      await page.focus(".xterm-helper-textarea");
      await page.keyboard.type("3");
      await control(page, "KeyC");
      const line = await page.evaluate(() => window.conversor.line);
      if (line !== "3") {
        problems.push(`after Ctrl+C the line is ${JSON.stringify(line)}, not "3"`);
      }
      if (await clipboardText(page) !== "before") {
        problems.push("Ctrl+C with nothing selected changed the clipboard");
      }
      await page.keyboard.press("Enter");
      if (!await t.waitForText(page, HEXADECIMAL)) {
        problems.push("the line typed around Ctrl+C did not reach the program");
      }
      return problems;
    },
  },
  {
    // Ctrl+Shift+C, a terminal's copy key, copies the selection too.
    name: "copy_with_ctrl_shift_c",
    run: async (page, t) => {
      await fillClipboard(page, "");
      await doubleClick(page, t, HEXADECIMAL_CHOICE, 8);
      await control(page, "KeyC", true);
      const copied = await clipboardText(page);
      const line = await page.evaluate(() => window.conversor.line);
      return copied === "3" && line === "" ? []
        : [`Ctrl+Shift+C copied ${JSON.stringify(copied)}, not the selected "3", ` +
           `and left the line ${JSON.stringify(line)}`];
    },
  },
  {
    // A double-click, or a right-click, on either half of a character
    // selects the word under the pointer: here the menu's "3", before ")".
    name: "a_click_selects_the_word_under_the_pointer",
    run: async (page, t) => {
      const problems = [];
      await t.waitForText(page, MENU_PROMPT);
      for (const [what, how] of [["a double-click", { count: 2 }], ["a right-click", { button: "right" }]]) {
        for (const fraction of [0.25, 0.75]) {
          await fillClipboard(page, "");
          // A click on an empty row first clears the last selection.
          await page.mouse.click(...await page.evaluate(blankRow));
          await doubleClick(page, t, HEXADECIMAL_CHOICE, 8, how, fraction);
          await control(page, "KeyC");
          const copied = await clipboardText(page);
          if (copied !== "3") {
            problems.push(`${what} at ${fraction} of the width of "3" selected ${JSON.stringify(copied)}`);
          }
        }
      }
      return problems;
    },
  },
  {
    // A copy of a selection of blanks (a double-click on an empty row), by
    // either copy key, leaves the clipboard as it was.
    name: "copy_of_blanks_keeps_the_clipboard",
    run: async (page, t) => {
      const problems = [];
      await t.waitForText(page, MENU_PROMPT);
      const copies = [["Ctrl+C", () => control(page, "KeyC")],
                      ["Ctrl+Shift+C", () => control(page, "KeyC", true)]];
      // The browser's Copy command, as its menu gives it (not in WebKit:
      // SCRIPT_COPY).
      if (page.engine !== "webkit") {
        copies.push(["the Copy command", () => page.evaluate(() => document.execCommand("copy"))]);
      }
      for (const [how, copy] of copies) {
        await fillClipboard(page, "before");
        await page.mouse.click(...await page.evaluate(blankRow), { count: 2 });
        await copy();
        const held = await clipboardText(page);
        if (held !== "before") {
          problems.push(`${how} over blanks left ${JSON.stringify(held)} in the clipboard`);
        }
      }
      return problems;
    },
  },
  ...ARRIVING,
  { name: "ctrl_v", run: pasteBy((page) => control(page, "KeyV")) },
  { name: "ctrl_shift_v", run: pasteBy((page) => control(page, "KeyV", true)) },
  {
    name: "shift_insert",
    leftOut: { webkit: "WebKitGTK under WebDriver gives Shift+Insert no paste, even in a " +
                       "plain text field" },
    run: pasteBy(async (page) => {
      await page.keyboard.down("Shift");
      await page.keyboard.press("Insert");
      await page.keyboard.up("Shift");
    }),
  },
  {
    // The browser's Paste command, as its menu gives it: the editing command
    // that CDP runs with a key event that is no key.
    name: "paste_command",
    run: pasteBy(async (page) => {
      const cdp = await page.createCDPSession();
      await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", commands: ["paste"] });
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp" });
      await cdp.detach();
    }),
  },
  {
    // Several lines pasted with Ctrl+V act as typed lines: a choice, the
    // announcement's Enter, a number.
    name: "ctrl_v_of_several_lines",
    run: async (page, t) => {
      await fillClipboard(page, "3\n\n255\n");
      await page.focus(".xterm-helper-textarea");
      await control(page, "KeyV");
      return await t.waitForText(page, HEX_255, "the pasted lines' conversion")
        ? [] : ["the pasted lines did not act as typed lines"];
    },
  },
];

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

// What the page says: to screen readers, in its title, region, quiet line
// and end note; and what it keeps of a long session.
const PAGE_CASES = [
  {
    name: "screen_reader_texts_in_spanish",
    run: async (page) => {
      const problems = [];
      const names = await page.evaluate(() => ({
        input: document.querySelector(".xterm-helper-textarea").getAttribute("aria-label"),
        region: document.getElementById("terminal").getAttribute("aria-label"),
        strings: { ...Terminal.strings },
      }));
      if (names.input !== PAGE.prompt_label) {
        problems.push(`the terminal's input is named ${JSON.stringify(names.input)}`);
      }
      if (names.region !== PAGE.region_label) {
        problems.push(`the terminal's region is named ${JSON.stringify(names.region)}`);
      }
      if (names.strings.tooMuchOutput !== PAGE.too_much_output) {
        problems.push(`the long-output notice is ${JSON.stringify(names.strings.tooMuchOutput)}`);
      }
      return problems;
    },
  },
  {
    // A paste of many lines: the terminal's live region gives up, in
    // Spanish, and the page's own then reads the question the program waits on.
    name: "after_a_long_paste_the_prompt_is_read",
    run: async (page, t) => {
      const problems = [];
      await page.focus(".xterm-helper-textarea");
      await t.paste(page, "9\n\n".repeat(15));
      await t.waitForText(page, MENU_PROMPT);
      const read = await page.waitForFunction((prompt) =>
        document.getElementById("notice").textContent.includes(prompt),
      { timeout: 5000 }, MENU_PROMPT).then(() => true, () => false);
      const said = await page.evaluate(() => ({
        live: document.querySelector(".live-region").textContent,
        notice: document.getElementById("notice").textContent,
      }));
      if (!said.live.includes(PAGE.too_much_output)) {
        problems.push(`the live region says ${JSON.stringify(said.live.slice(-200))}`);
      }
      if (!read) {
        problems.push(`the page's notice says ${JSON.stringify(said.notice)}, not the prompt`);
      }
      return problems;
    },
  },
  {
    name: "the_page_s_words",
    run: async (page, t) => {
      const problems = [];
      const words = await page.evaluate(() => ({
        title: document.title, footer: document.querySelector("footer").textContent,
      }));
      if (words.title !== PAGE.title) {
        problems.push(`the title is ${JSON.stringify(words.title)}`);
      }
      if (!words.footer.includes(PAGE.no_data_sent)) {
        problems.push(`the quiet line says ${JSON.stringify(words.footer.trim())}`);
      }
      // Tab's way out of the terminal, said on the page and with the
      // terminal's input.
      const described = await page.evaluate(() => {
        const id = document.querySelector(".xterm-helper-textarea").getAttribute("aria-describedby");
        const said = id && document.getElementById(id);
        return said ? said.textContent : null;
      });
      if (!words.footer.includes(PAGE.tab_keys) || described !== PAGE.tab_keys) {
        problems.push(`Tab's way out is not said: the quiet line says ${JSON.stringify(words.footer.trim())}, ` +
                      `the terminal's input is described by ${JSON.stringify(described)}`);
      }
      await page.evaluate(() => window.conversor.feed("0\n\n"));
      await t.waitForText(page, PAGE.start_again);
      const rows = await t.screen(page);
      const ends = rows.filter((r) => /terminad/i.test(r));
      if (ends.length !== 1 || ends[0] !== FAREWELL) {
        problems.push(`the end is said ${ends.length} times: ${JSON.stringify(ends)}`);
      }
      return problems;
    },
  },
  {
    // The log of the program's writes, kept for the tests: a page opened as
    // users open it keeps none; asked for it, it keeps the latest writes, up
    // to a megabyte, of a session that writes more.
    name: "the_log_of_writes_is_kept_only_when_asked_and_bounded",
    run: async (page, t) => {
      const problems = [];
      if (await page.evaluate(() => window.conversor.writes().length) !== 0) {
        problems.push("a page opened without asking keeps the program's writes");
      }
      await page.goto(page.url() + "?keep-writes");
      await page.waitForFunction(() => window.conversor !== undefined);
      await page.evaluate(() => {
        window.conversor.feed("9\n\n".repeat(5000) + "0\n\n");
        window.conversor.endInput();
      });
      const status = await page.evaluate(() => window.conversor.ended());
      const kept = await page.evaluate(() => ({ length: window.conversor.output().length,
                                                count: window.conversor.writes().length,
                                                end: window.conversor.output().slice(-40) }));
      if (status !== 0 || !kept.end.endsWith(TEXTS.farewell)) {
        problems.push(`the session ended with status ${status}, output ending ${JSON.stringify(kept.end)}`);
      }
      if (kept.length > (1 << 20) || kept.count > 16384) {
        problems.push(`the log holds ${kept.length} bytes in ${kept.count} writes`);
      }
      return problems;
    },
  },
];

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

// Settings a person has: high contrast (forced colours), less motion, print,
// a visible focus, a minimum font size. Chromium's DevTools protocol emulates
// the media features; Chromium and Firefox are given a minimum font size in
// their profile (CONVERSOR_MINIMUM_FONT_SIZE, browsers.js).
const { NotDelivered, ToolMissing } = require("./browsers");
const { execFileSync } = require("child_process");

// WCAG's contrast of two CSS colours, rgb() or rgba() as computed styles give them.
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// A media feature as the browser's own setting has it (Firefox's
// preferences, CONVERSOR_FIREFOX_PREFS in puppeteer-launcher.js), else as Chromium's
// DevTools protocol emulates it; the way back is returned.
async function emulate(page, name, value) {
  if (await page.evaluate((n, v) => matchMedia(`(${n}: ${v})`).matches, name, value)) {
    return async () => {};
  }
  const cdp = await page.createCDPSession();
  await cdp.send("Emulation.setEmulatedMedia", { media: "", features: [{ name, value }] });
  return () => cdp.detach();
}

// A screenshot's pixels: an 8-bit RGB or RGBA PNG, as browsers write them,
// unfiltered row by row. pixel(x, y) is [r, g, b].
function decodePng(png) {
  const zlib = require("zlib");
  let width = 0;
  let channels = 0;
  const data = [];
  for (let i = 8; i < png.length;) {
    const length = png.readUInt32BE(i);
    const type = png.toString("latin1", i + 4, i + 8);
    const chunk = png.subarray(i + 8, i + 8 + length);
    if (type === "IHDR") {
      width = chunk.readUInt32BE(0);
      channels = { 2: 3, 6: 4 }[chunk[9]];
    } else if (type === "IDAT") {
      data.push(chunk);
    }
    i += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = [];
  let previous = new Uint8Array(stride);
  for (let at = 0; at < raw.length; at += stride + 1) {
    const filter = raw[at];
    const row = Uint8Array.from(raw.subarray(at + 1, at + 1 + stride));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? row[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      const p = a + b - c;
      const predictor = [0, a, b, (a + b) >> 1,
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
          : Math.abs(p - b) <= Math.abs(p - c) ? b : c][filter];
      row[x] = (row[x] + predictor) & 255;
    }
    rows.push(row);
    previous = row;
  }
  return (x, y) => Array.from(rows[Math.round(y)].subarray(Math.round(x) * channels,
                                                            Math.round(x) * channels + 3));
}

// The share of a box's pixels that stand out from the colour `behind` (at
// least `least` to 1), over the whole box or, with ring, its outer two pixels.
function standingOut(pixel, box, behind, ring = false, least = 3) {
  let out = 0;
  let all = 0;
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.width); x++) {
      const edge = x < box.x + 2 || y < box.y + 2 || x >= box.x + box.width - 3 ||
        y >= box.y + box.height - 3;
      if (ring && !edge) {
        continue;
      }
      all += 1;
      if (contrast(`rgb(${pixel(x, y).join(",")})`, behind) >= least) {
        out += 1;
      }
    }
  }
  return all === 0 ? 0 : out / all;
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
      let pixel = decodePng(await page.screenshot());
      const cursorShown = cursor ? standingOut(pixel, cursor, cursor.screen) : 0;
      if (cursorShown < 0.6) {
        problems.push(`${(cursorShown * 100).toFixed(0)} % of the cursor's cell stands out from the screen`);
      }
      await doubleClick(page, t, HEXADECIMAL_CHOICE, 8);
      await frame();
      const selection = await boxOf(".xterm-selection div");
      await t.shoot(page, "forced-colours-selection");
      pixel = decodePng(await page.screenshot());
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
      const folder = fs.mkdtempSync(path.join(require("os").tmpdir(), "conversor-print-"));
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

module.exports = {
  GROUPS: { input: INPUT, clipboard: CLIPBOARD, layout: LAYOUT, page: PAGE_CASES, line: LINE,
            settings: SETTINGS, large_text: LARGE_TEXT,
            // Forced colours and less motion as the browser's own settings.
            preferences: SETTINGS.slice(0, 2) },
};
