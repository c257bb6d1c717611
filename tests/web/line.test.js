// The page's line discipline (web/line.js) on its own, with node's test
// runner: each case is a line being edited (typed from column 20 of a
// terminal 52 wide, unless it says otherwise), the data typed at it, and the
// line, echo and input for the program that must come of it. In `given`,
// null is the end of input.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const path = require("path");
const Line = require(path.join(__dirname, "..", "..", "web", "line.js"));

const COLS = 52;
// The erase's echo: back to column `x` (from 0), `up` rows higher, and the
// rest of the screen cleared.
const back = (x, up = 0) => (up > 0 ? `\x1b[${up}A` : "") + `\x1b[${x + 1}G\x1b[J`;
const CASES = [
  // [name, line, data, line after, echo, given, start]
  ["characters go into the line and are echoed", "", "25", "25", "25", []],
  ["a tab goes into the line", "", "\t5", "\t5", "\t5", []],
  ["Enter gives the line and its end", "25", "5\r", "", "5\n", ["255\n"]],
  ["a line feed alone is a line end", "7", "\n", "", "\n", ["7\n"]],
  ["CR LF is one line end", "", "1\r\n2\r\n", "", "1\n2\n", ["1\n2\n"]],
  ["an empty line is given", "", "\r", "", "\n", ["\n"]],
  ["lines typed ahead go in order, the rest stays", "", "3\r\r25", "25", "3\n\n25", ["3\n\n"]],
  ["Backspace removes one character", "256", "\x7f5", "255", back(22) + "5", []],
  ["BS is Backspace too", "12", "\b", "1", back(21), []],
  ["Backspace on an empty line does nothing", "", "\x7f", "", "", []],
  ["Backspace removes an accented letter whole", "é", "\x7f", "", back(20), []],
  ["Backspace removes a letter and its combining accent together", "5e\u0301", "\x7f", "5",
   back(21), []],
  ["Backspace removes a character outside the BMP whole", "1\u{1F600}", "\x7f", "1", back(21), []],
  ["Backspace on a long line removes only its last character", "9".repeat(100000), "\x7f",
   "9".repeat(99999), back((20 + 99999) % COLS), []],
  // n_tty recomputes a tab's column from the line: the cursor goes back to
  // where the tab began, not one cell.
  ["Backspace over a tab goes back to where the tab began", "1\t", "\x7f", "1", back(21), []],
  ["Backspace over a tab after a tab", "\t\t", "\x7f", "\t", back(24), []],
  // 32 cells from column 20 fill the row; the 33rd is on the row below.
  ["Backspace over the first character of a wrapped row clears it, back on the row above",
   "1".repeat(33), "\x7f", "1".repeat(32), back(51, 1) + "1", []],
  ["Backspace at the last column's pending wrap", "1".repeat(32), "\x7f", "1".repeat(31),
   back(51), []],
  ["Backspace over a wide character wrapped whole to the next row",
   "1".repeat(31) + "\u4e00", "\x7f", "1".repeat(31), back(51, 1), []],
  ["Backspace back to a wide character at the end of a row", "1".repeat(30) + "\u4e00" + "2",
   "\x7f", "1".repeat(30) + "\u4e00", back(50, 1) + "\u4e00", []],
  ["Backspace over a control character clears its notation", "1\x00", "\x7f", "1", back(21), []],
  ["Ctrl+U removes the whole line", "ab", "\x15", "", back(20), []],
  ["Ctrl+U on a line of many rows goes back to its first", "9".repeat(200), "\x15", "",
   back(20, Math.floor((20 + 199) / COLS)), []],
  ["Ctrl+U on an empty line does nothing", "", "\x15", "", "", []],
  ["Ctrl+D gives the line without an end", "12", "\x04", "", "", ["12"]],
  ["Ctrl+D on an empty line is the end of input", "", "\x04", "", "", [null]],
  ["lines before Ctrl+D go first", "", "1\r\x04", "", "1\n", ["1\n", null]],
  // Where a line begins, once an erase in the same data has emptied it, is
  // still where it began; after Ctrl+D, where the line given ended.
  ["a line erased in a paste begins again where it began", "", "\x0b\x7f\t\x1b\x7f", "\t",
   "^K" + back(20) + "\t^[" + back(24), []],
  ["a line killed in a paste begins again where it began", "", "12\x15\t3\x7f", "\t",
   "12" + back(20) + "\t3" + back(24), []],
  ["a line after Ctrl+D in a paste begins where the line given ended", "", "1\x04123\x7f", "12",
   "1123" + back(23), ["1"]],
  // Control characters are the program's, as at a terminal, and the echo
  // shows them as text: `stty echoctl`'s ^X, cat -v's M-^X for C1.
  ["NUL goes to the program, echoed ^@", "", "1\x002\r", "", "1^@2\n", ["1\x002\n"]],
  ["VT, FF and ESC go to the program, echoed ^K ^L ^[", "", "\x0b\x0c\x1b\r", "", "^K^L^[\n",
   ["\x0b\x0c\x1b\n"]],
  ["a paste that begins with ESC is text", "", "\x1b[2J3\r", "", "^[[2J3\n", ["\x1b[2J3\n"]],
  ["C1 controls are text, echoed M-^X", "", "\u009b2J\u009d8;;x\u009c\r", "",
   "M-^[2JM-^]8;;xM-^\\\n", ["\u009b2J\u009d8;;x\u009c\n"]],
  ["DEL in the notation is ^?", "", "\x01\x1f", "\x01\x1f", "^A^_", []],
  ["a terminal's signal and flow keys do nothing", "3", "\x03\x1a\x1c\x11\x13\x17\x12\x16", "3",
   "", []],
];

for (const [name, line, data, after, echo, given, start = 20] of CASES) {
  test(name, () => {
    const s = Line.edit(Line.at(line, start, COLS), data);
    assert.deepStrictEqual({ line: s.line, echo: s.echo, given: s.given },
                           { line: after, echo, given });
  });
}

// Whatever is typed or pasted, the echo holds no command for the screen but
// the erase's own: no C0 or C1 character other than the tab and the line
// end, and no escape sequence but a cursor move or a clear.
test("the echo of every character holds no command for the screen", () => {
  const all = Array.from({ length: 0xa0 }, (_, c) => String.fromCharCode(c)).join("") + "\u00a0";
  for (const chunk of [all, all.split("").reverse().join("")]) {
    const echo = Line.edit(Line.at("", 0, COLS), chunk).echo
      .replace(/\x1b\[\d*[AG]|\x1b\[J/g, "");
    assert.deepStrictEqual(echo.match(/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g), null);
  }
});

// Ctrl+U and Backspace cost one pass over the line, not one per character
// (node takes about 10 ms for a million characters in one pass; a pass per
// character would take hours). The edit runs in a child, so that a slow one
// is stopped and named instead of holding the test runner.
test("Ctrl+U and Backspace on a line of a million characters", { timeout: 20000 }, () => {
  const { spawnSync } = require("child_process");
  const script = `const Line = require(${JSON.stringify(path.join(__dirname, "..", "..", "web", "line.js"))});
    for (const line of ["9".repeat(1e6), "9\\t".repeat(5e5)]) {
      const s = Line.edit(Line.at(line, 20, ${COLS}), "\\x7f\\x7f\\x7f\\x15");
      if (s.line !== "") { process.exit(1); }
    }`;
  const run = spawnSync(process.execPath, ["-e", script], { timeout: 5000 });
  assert.strictEqual(run.error, undefined, "the edit took more than 5 s");
  assert.strictEqual(run.status, 0, String(run.stderr));
});

// The erase's echo matches a terminal's screen: given to a small model of
// one (a grid of cells, the cursor, the moves the page writes), every line
// typed and erased leaves exactly the line's own echo on the screen.
function screenAfter(echo, cols, startX) {
  const rows = [[]];
  let row = 0;
  let x = startX;
  const cell = (r) => (rows[r] = rows[r] || []);
  for (let i = 0; i < echo.length; i++) {
    const m = /^\x1b\[(\d*)([AGJ])/.exec(echo.slice(i));
    if (m) {
      const n = Number(m[1] || 1);
      if (m[2] === "A") {
        row -= n;
        x = Math.min(x, cols - 1);
      } else if (m[2] === "G") {
        x = n - 1;
      } else {
        cell(row).length = Math.min(cell(row).length, x);
        rows.length = row + 1;
      }
      i += m[0].length - 1;
      continue;
    }
    const c = echo[i];
    if (c === "\t") {
      if (x < cols) {
        x = Math.min(cols - 1, (Math.floor(x / 8) + 1) * 8);
      }
      continue;
    }
    if (x >= cols) {
      row += 1;
      x = 0;
    }
    cell(row)[x] = c;
    x += 1;
  }
  return rows.map((r) => Array.from(r, (c) => c || " ").join("").trimEnd()).join("|");
}

test("every erase leaves the screen as the line's own echo", () => {
  const parts = ["1", "\t", "\x00", "\u009b", "22", "é"];
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  for (let round = 0; round < 300; round++) {
    const cols = 10 + random(10);
    const start = random(cols);
    let state = Line.at("", start, cols);
    let echo = "";
    for (let k = 0; k < 30; k++) {
      const data = random(3) === 0 ? "\x7f" : parts[random(parts.length)];
      state = Line.edit(state, data);
      echo += state.echo;
    }
    const expected = screenAfter(Line.echoOf(state.line), cols, start);
    assert.strictEqual(screenAfter(echo, cols, start), expected,
                       `round ${round}: cols ${cols}, start ${start}, line ${JSON.stringify(state.line)}`);
  }
});

test("the plain characters are a tab and every character but the control ones", () => {
  const plain = [0x09, 0x20, 0x41, 0x7e, 0xa0, 0xe9, 0x20ac];
  const control = [0x00, 0x04, 0x08, 0x0a, 0x0d, 0x15, 0x1b, 0x1f, 0x7f, 0x80, 0x9b, 0x9f];
  assert.deepStrictEqual(plain.filter((c) => !Line.isPlain(c)), []);
  assert.deepStrictEqual(control.filter((c) => Line.isPlain(c)), []);
});
