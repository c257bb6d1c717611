// A browser's order of events, played by a script in the page, for the
// orders that no engine under test gives of itself.
"use strict";
const { textarea } = require("./common");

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

module.exports = { KEY_ORDERS, COMPOSITION_ORDERS, playParts };
