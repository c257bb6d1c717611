// The page's line discipline: cooked mode, as a Linux terminal is by
// default. What the user types is echoed at once, and a line reaches the
// program only when it ends. It is a pure function of the line being edited
// and the data typed, so that it can be tested on its own (node --test).
//
// What each character typed does to the line, the terminal's side of the
// contract with the program:
//
//   a printable character, a tab   goes into the line, echoed
//   CR (Enter), LF alone           ends the line: the line and LF go to the
//                                  program, a line end is echoed; CR LF is
//                                  one line end
//   DEL, BS (Backspace)            removes the last character as the user
//                                  sees it (an accented letter whole), echoed
//                                  as "\b \b"; nothing on an empty line
//   NAK (Ctrl+U)                   removes the whole line
//   EOT (Ctrl+D)                   the line goes to the program without a
//                                  line end; on an empty line, the end of
//                                  input
//   other control characters       nothing
//   a key's escape sequence        (the arrows, Home, F1...: data that begins
//                                  with ESC) nothing: it means nothing in a
//                                  line
const Line = (() => {
  "use strict";

  // What goes into the line as it is: a tab, and every character but the
  // control characters.
  const isPlain = (code) => code === 0x09 || (code >= 0x20 && code !== 0x7f);

  // The line without its last character as the user sees it, an accented
  // letter whole even when it is a letter and a combining accent. Only the
  // line's end is looked at, so that a long line costs no more.
  function withoutLastCharacter(text) {
    const tail = text.slice(-32);
    const head = text.slice(0, text.length - tail.length);
    if (typeof Intl.Segmenter === "function") {
      const parts = Array.from(new Intl.Segmenter("es", { granularity: "grapheme" }).segment(tail),
                               (s) => s.segment);
      parts.pop();
      return head + parts.join("");
    }
    const points = Array.from(tail);
    points.pop();
    return head + points.join("");
  }

  const ERASE = "\b \b";

  // What the control characters do: each takes the state { line, echo,
  // given } and changes it. `given` is what goes to the program, in order:
  // strings of text, and null for the end of input.
  function endLine(s) {
    s.echo += "\n";
    giveText(s, s.line + "\n");
    s.line = "";
  }
  function erase(s) {
    if (s.line !== "") {
      s.line = withoutLastCharacter(s.line);
      s.echo += ERASE;
    }
  }
  function eraseLine(s) {
    while (s.line !== "") {
      erase(s);
    }
  }
  function endOfInput(s) {
    if (s.line === "") {
      s.given.push(null);
    } else {
      giveText(s, s.line);
    }
    s.line = "";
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

  // The line after `data` is typed at it, the echo of everything that came
  // at once (one write, before the program's answer to it, as a terminal
  // echoes a paste at once), and what goes to the program.
  function edit(line, data) {
    const s = { line, echo: "", given: [] };
    if (data.startsWith("\x1b")) {
      return s;
    }
    let previous = "";
    for (let i = 0; i < data.length; i++) {
      // A run of plain characters is taken whole: a paste of a long number
      // costs one piece of string, not one per digit.
      let end = i;
      while (end < data.length && isPlain(data.charCodeAt(end))) {
        end += 1;
      }
      if (end > i) {
        const run = data.slice(i, end);
        s.line += run;
        s.echo += run;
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

  return { edit, isPlain, withoutLastCharacter };
})();

if (typeof module === "object") {
  module.exports = Line;
}
