// The page's line discipline (web/line.js) on its own, with node's test
// runner: each case is a line being edited, the data typed at it, and the
// line, echo and input for the program that must come of it. In `given`,
// null is the end of input.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const path = require("path");
const Line = require(path.join(__dirname, "..", "..", "web", "line.js"));

const E = "\b \b";
const CASES = [
  // [name, line, data, line after, echo, given]
  ["characters go into the line and are echoed", "", "25", "25", "25", []],
  ["a tab goes into the line", "", "\t5", "\t5", "\t5", []],
  ["Enter gives the line and its end", "25", "5\r", "", "5\n", ["255\n"]],
  ["a line feed alone is a line end", "7", "\n", "", "\n", ["7\n"]],
  ["CR LF is one line end", "", "1\r\n2\r\n", "", "1\n2\n", ["1\n2\n"]],
  ["an empty line is given", "", "\r", "", "\n", ["\n"]],
  ["lines typed ahead go in order, the rest stays", "", "3\r\r25", "25", "3\n\n25", ["3\n\n"]],
  ["Backspace removes one character", "256", "\x7f5", "255", E + "5", []],
  ["BS is Backspace too", "12", "\b", "1", E, []],
  ["Backspace on an empty line does nothing", "", "\x7f", "", "", []],
  ["Backspace removes an accented letter whole", "é", "\x7f", "", E, []],
  ["Backspace removes a letter and its combining accent together", "5e\u0301", "\x7f", "5", E, []],
  ["Backspace removes a character outside the BMP whole", "1\u{1F600}", "\x7f", "1", E, []],
  ["Backspace on a long line removes only its last character", "9".repeat(100000), "\x7f",
   "9".repeat(99999), E, []],
  ["Ctrl+U removes the whole line", "ab", "\x15", "", E + E, []],
  ["Ctrl+D gives the line without an end", "12", "\x04", "", "", ["12"]],
  ["Ctrl+D on an empty line is the end of input", "", "\x04", "", "", [null]],
  ["lines before Ctrl+D go first", "", "1\r\x04", "", "1\n", ["1\n", null]],
  ["a key's escape sequence does nothing", "3", "\x1b[A", "3", "", []],
  ["other control characters do nothing", "3", "\x03\x07", "3", "", []],
];

for (const [name, line, data, after, echo, given] of CASES) {
  test(name, () => {
    assert.deepStrictEqual(Line.edit(line, data), { line: after, echo, given });
  });
}

test("the plain characters are a tab and every character but the control ones", () => {
  const plain = [0x09, 0x20, 0x41, 0x7e, 0xa0, 0xe9, 0x20ac];
  const control = [0x00, 0x04, 0x08, 0x0a, 0x0d, 0x15, 0x1b, 0x1f, 0x7f];
  assert.deepStrictEqual(plain.filter((c) => !Line.isPlain(c)), []);
  assert.deepStrictEqual(control.filter((c) => Line.isPlain(c)), []);
});
