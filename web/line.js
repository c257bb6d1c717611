// The page's line discipline: cooked mode, as a Linux terminal is by
// default. What the user types is echoed at once, and a line reaches the
// program only when it ends. It is a pure function of the line being edited,
// where it stands on the screen, and the data typed, so that it can be tested
// on its own (node --test).
//
// What each character typed does to the line, the terminal's side of the
// contract with the program:
//
//   a printable character, a tab   goes into the line, echoed
//   CR (Enter), LF alone           ends the line: the line and LF go to the
//                                  program, a line end is echoed; CR LF is
//                                  one line end
//   DEL, BS (Backspace)            removes the last character as the user
//                                  sees it (an accented letter whole); its
//                                  cells are cleared and the cursor goes back
//                                  to where that character began, a tab's and
//                                  a wrapped row's too; nothing on an empty
//                                  line
//   NAK (Ctrl+U)                   removes the whole line, its echo too
//   EOT (Ctrl+D)                   the line goes to the program without a
//                                  line end; on an empty line, the end of
//                                  input
//   ETX, FS, SUB, DC1, DC3, ETB,   nothing: a terminal's signals, flow control
//   DC2, SYN (Ctrl+C, \, Z, Q, S,  and editing keys that the page does not
//   W, R, V)                       have
//   every other control character  goes into the line as it is, for the
//   (NUL, ESC, VT, FF, C1...)      program, and is echoed as text: ^@ ^[ ^K ^L
//                                  as `stty echoctl` shows them, U+0080 to
//                                  U+009F as M-^@ to M-^_ (cat -v's notation),
//                                  so that nothing typed or pasted is ever a
//                                  command to the screen
//
// The keys that the terminal library turns into escape sequences (the
// arrows, Home, F1...) never reach this: the page drops them (terminal.js).
const Line = (() => {
  "use strict";

  // What goes into the line as it is and is echoed as it is: a tab, and
  // every character but the control characters (C0, DEL and C1).
  const isPlain = (code) => code === 0x09 || (code >= 0x20 && code !== 0x7f &&
                                              (code < 0x80 || code > 0x9f));
  const isC1 = (code) => code >= 0x80 && code <= 0x9f;
  const IGNORED = new Set([0x03, 0x1c, 0x1a, 0x11, 0x13, 0x17, 0x12, 0x16]);

  // A control character as the echo shows it: visible text, no command.
  function shown(code) {
    if (isC1(code)) {
      return "M-" + shown(code - 0x80);
    }
    return "^" + String.fromCharCode(code ^ 0x40);
  }

  // The cells a character takes, as the terminal draws it: combining marks
  // none, East Asian wide characters and most emoji two, others one.
  function width(code) {
    if ((code >= 0x300 && code <= 0x36f) || (code >= 0x1ab0 && code <= 0x1aff) ||
        (code >= 0x1dc0 && code <= 0x1dff) || (code >= 0x20d0 && code <= 0x20ff) ||
        (code >= 0xfe00 && code <= 0xfe0f) || (code >= 0xfe20 && code <= 0xfe2f) ||
        code === 0x200b || code === 0x200d) {
      return 0;
    }
    if ((code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
        (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
        (code >= 0xfe30 && code <= 0xfe4f) || (code >= 0xff00 && code <= 0xff60) ||
        (code >= 0xffe0 && code <= 0xffe6) || (code >= 0x1f300 && code <= 0x1f64f) ||
        (code >= 0x1f900 && code <= 0x1f9ff) || (code >= 0x20000 && code <= 0x3fffd)) {
      return 2;
    }
    return 1;
  }

  // A line whose every character takes one cell and is no tab: where it
  // ends on the screen is counted, not laid out.
  const SIMPLE = /^[\x20-\x7e\u00a0-\u02ff]*$/;

  // Where the cursor stands after `text` is echoed from the cell (row, x),
  // as the terminal places it: rows counted from the line's first, x from 0
  // to cols, where x = cols is the last column's pending wrap. A character
  // that does not fit goes to the next row; a tab goes to the next stop of
  // eight, never past the last column, and does nothing at a pending wrap.
  // `stop` (an index into text) also gives the place before that index.
  function layout(text, row, x, cols, stop = -1) {
    let before = null;
    const put = (w) => {
      if (w === 0) {
        return;
      }
      if (x + w > cols) {
        row += 1;
        x = 0;
      }
      x += w;
    };
    for (let i = 0; i < text.length; i++) {
      if (i === stop) {
        before = { row, x };
      }
      let code = text.charCodeAt(i);
      if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
        code = text.codePointAt(i);
        i += 1;
      }
      if (code === 0x09) {
        if (x < cols) {
          x = Math.min(cols - 1, (Math.floor(x / 8) + 1) * 8);
        }
      } else if (isPlain(code)) {
        put(width(code));
      } else {
        // The notation's cells, one by one, as they are printed.
        for (let n = shown(code).length; n > 0; n--) {
          put(1);
        }
      }
    }
    return { row, x, before: before || { row, x } };
  }

  // Where the line of `state` ends on the screen. The state is the line, its
  // first cell's column (start, null when the page does not know it), the
  // terminal's width, and whether the line is simple.
  function endOf(state, stop = -1) {
    const { line, start, cols } = state;
    if (state.simple) {
      const place = (n) => {
        const row = n === 0 ? 0 : Math.floor((start + n - 1) / cols);
        return { row, x: start + n - row * cols };
      };
      return { ...place(line.length), before: place(stop < 0 ? line.length : stop) };
    }
    return layout(line, 0, start, cols, stop);
  }

  // The index where the line's last character as the user sees it begins
  // (an accented letter whole, even as a letter and a combining accent). Only
  // the line's end is looked at, so that a long line costs no more.
  let segmenter = null;
  function lastCharacterAt(text) {
    const from = Math.max(0, text.length - 32);
    if (typeof Intl.Segmenter === "function") {
      segmenter = segmenter || new Intl.Segmenter("es", { granularity: "grapheme" });
      let at = from;
      for (const s of segmenter.segment(text.slice(from))) {
        at = from + s.index;
      }
      return at;
    }
    const last = text.codePointAt(text.length - 1);
    const low = text.length >= 2 && last >= 0xdc00 && last <= 0xdfff;
    return text.length - (low ? 2 : 1);
  }
  function withoutLastCharacter(text) {
    return text.slice(0, lastCharacterAt(text));
  }

  // The moves from the cursor at `from` back to `to`, and the clearing of
  // every cell after it (the rows below too), as the page writes them. A
  // place at the last column's pending wrap is reached by writing again the
  // glyph before it (`last`, the echo of the line's last character): the
  // cursor is then where the terminal would have left it. Without one (the
  // line begins there), the next row's first cell does as well.
  function back(from, to, cols, last = "") {
    let target = to;
    let again = "";
    if (to.x >= cols) {
      const glyph = lastGlyph(last);
      if (glyph === null) {
        target = { row: to.row + 1, x: 0 };
      } else {
        target = { row: to.row, x: cols - glyph.width };
        again = glyph.text;
      }
    }
    const up = from.row - target.row;
    return (up > 0 ? `\x1b[${up}A` : "") + `\x1b[${target.x + 1}G\x1b[J` + again;
  }
  // The last cell's glyph of an echo: its last character that takes cells,
  // with the marks that follow it.
  function lastGlyph(echo) {
    for (let i = echo.length - 1; i >= 0; i--) {
      let code = echo.charCodeAt(i);
      let from = i;
      if (code >= 0xdc00 && code <= 0xdfff && i > 0) {
        from = i - 1;
        code = echo.codePointAt(from);
      }
      const w = width(code);
      if (w > 0) {
        return { text: echo.slice(from), width: w };
      }
      i = from;
    }
    return null;
  }

  // The text as the echo shows it: control characters in their notation.
  function echoOf(text) {
    let out = "";
    let plainFrom = 0;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      if (!isPlain(code)) {
        out += text.slice(plainFrom, i) + shown(code);
        plainFrom = i + 1;
      }
    }
    return plainFrom === 0 ? text : out + text.slice(plainFrom);
  }

  // The state of an empty line that begins at column `start` of a terminal
  // `cols` wide (start null: not known yet).
  function begin(start = null, cols = 80) {
    return { line: "", start, cols, simple: true };
  }
  // The state of a line already typed, as if it had been typed from `start`.
  function at(line, start = null, cols = 80) {
    return { line, start, cols, simple: SIMPLE.test(line) };
  }

  // What the control characters do: each takes the state { line, simple,
  // echo, given } and changes it. `given` is what goes to the program, in
  // order: strings of text, and null for the end of input.
  function endLine(s) {
    s.echo += "\n";
    giveText(s, s.line + "\n");
    s.line = "";
    s.simple = true;
    // The line end's echo leaves the cursor at the first column.
    s.start = 0;
  }
  function erase(s) {
    if (s.line === "") {
      return;
    }
    const cut = lastCharacterAt(s.line);
    if (s.start === null) {
      // Where the line began is not known (the program wrote into it): the
      // cells of what is erased, one back at a time, as a terminal's driver
      // does.
      const cells = layout(s.line.slice(cut), 0, 0, Infinity).x;
      s.echo += "\b \b".repeat(Math.max(1, cells));
    } else {
      const end = endOf(s, cut);
      const rest = s.line.slice(0, cut);
      s.echo += back(end, end.before, s.cols, rest === "" ? "" : echoOf(rest.slice(lastCharacterAt(rest))));
    }
    s.line = s.line.slice(0, cut);
    if (s.line === "") {
      s.simple = true;
    }
  }
  function eraseLine(s) {
    if (s.line === "") {
      return;
    }
    if (s.start === null) {
      while (s.line !== "") {
        erase(s);
      }
      return;
    }
    s.echo += back(endOf(s), { row: 0, x: s.start }, s.cols);
    s.line = "";
    s.simple = true;
  }
  function endOfInput(s) {
    if (s.line === "") {
      s.given.push(null);
    } else {
      giveText(s, s.line);
      // Nothing is echoed: the next line begins where this one ended.
      if (s.start !== null) {
        s.start = endOf(s).x;
      }
    }
    s.line = "";
    s.simple = true;
  }
  const CONTROLS = {
    "\r": endLine,
    "\n": endLine,
    "\x7f": erase,
    "\b": erase,
    "\x15": eraseLine,
    "\x04": endOfInput,
  };

  function giveText(s, text) {
    const last = s.given.length - 1;
    if (last >= 0 && s.given[last] !== null) {
      s.given[last] += text;
    } else {
      s.given.push(text);
    }
  }

  // The state after `data` is typed at it, the echo of everything that came
  // at once (one write, before the program's answer to it, as a terminal
  // echoes a paste at once), and what goes to the program. A line that ends
  // in it leaves the next one beginning where its echo leaves the cursor;
  // an erase that empties the line, where the line began.
  function edit(state, data) {
    const s = { ...state, echo: "", given: [] };
    let previous = "";
    for (let i = 0; i < data.length; i++) {
      // A run of characters that go into the line is taken whole: a paste
      // of a long number costs one piece of string, not one per digit.
      let end = i;
      while (end < data.length && !CONTROLS[data[end]] && !IGNORED.has(data.charCodeAt(end))) {
        end += 1;
      }
      if (end > i) {
        const run = data.slice(i, end);
        s.simple = s.simple && SIMPLE.test(run);
        s.line += run;
        s.echo += echoOf(run);
        previous = run[run.length - 1];
        i = end - 1;
        continue;
      }
      const c = data[i];
      // The LF of a CR LF is the same line end.
      if (CONTROLS[c] && !(c === "\n" && previous === "\r")) {
        CONTROLS[c](s);
      }
      previous = c;
    }
    return s;
  }

  return { edit, begin, at, isPlain, withoutLastCharacter, echoOf, layout };
})();

if (typeof module === "object") {
  module.exports = Line;
}
