// The clipboard group: copying from the screen and every way a paste arrives.
"use strict";
const { NotDelivered } = require("../browser/browsers");
const { MENU_PROMPT, HEXADECIMAL, HEX_255, HEXADECIMAL_CHOICE, SCRIPT_COPY, control, textarea,
        doubleClick } = require("./common");

// Clipboard: the browser's own, filled by a real copy and read by a real
// paste (Ctrl+C and Ctrl+V in a field of the page: browser/browsers.js), as every
// engine allows without a permission.
const clipboardText = (page) => page.clipboardText();
const fillClipboard = (page, text) => page.copy(text);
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

module.exports = { CLIPBOARD };
