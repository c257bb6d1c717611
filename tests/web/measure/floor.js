// The floor's script, for scripts/measure: a bare terminal of the page's own
// library, with the page's options, strings and size, that shows the bytes
// the page shows, in pieces no larger than the page's, and does nothing else.
// What it costs is what any page of this terminal pays for the same screen;
// measure.js puts it in place of the page's program and its script.
//
// Its configuration is a JSON block in the page (#floor-config): the
// terminal's options and strings as the page had them, and the program's
// first output. Each later answer is given beforehand (floor.expect) and
// shown when a line end comes in: first the echo of what came, then the
// answer, with a pause where the program pauses.
(function () {
  "use strict";

  const config = JSON.parse(document.getElementById("floor-config").textContent);
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

  Object.assign(Terminal.strings, config.strings);
  const term = new Terminal(config.options);
  term.open(document.getElementById("terminal"));
  term.focus();

  // The page's flow control: pieces of at most PIECE, and no more than
  // BEHIND handed to the terminal and not yet drawn.
  const PIECE = 16384;
  const BEHIND = 256 * 1024;
  const pending = [];
  let behind = 0;
  let pausing = false;
  function pump() {
    while (!pausing && pending.length > 0 && behind < BEHIND) {
      const next = pending.shift();
      if (typeof next === "number") {
        pausing = true;
        setTimeout(() => { pausing = false; pump(); }, next);
        return;
      }
      behind += next.length;
      term.write(next, () => {
        behind -= next.length;
        pump();
      });
    }
  }
  function send(data) {
    for (let at = 0; at < data.length; at += PIECE) {
      pending.push(typeof data === "string" ? data.slice(at, at + PIECE)
        : data.subarray(at, at + PIECE));
    }
  }

  // Answers still to come, each a list of parts: bytes (as a string of code
  // points 0 to 255) or a pause in milliseconds.
  const answers = [];
  term.onData((data) => {
    // The page echoes a line end as a line feed.
    send(data.replace(/\r/g, "\n"));
    if (data.includes("\r") && answers.length > 0) {
      for (const part of answers.shift()) {
        if (typeof part === "number") {
          pending.push(part);
        } else {
          send(part);
        }
      }
    }
    pump();
  });

  window.floor = {
    expect(parts) {
      answers.push(parts.map((p) => (typeof p === "number" ? p : bytesOf(p))));
    },
  };
  // The tests' bridge waits for this name; the floor has nothing else of it.
  window.conversor = {
    get size() { return { cols: term.cols, rows: term.rows }; },
  };

  send(bytesOf(config.first));
  pump();
})();
