// The page's side of conversor: a terminal (xterm.js) in cooked mode, as a
// Linux terminal is by default, and the program run in it, started again
// when it ends.
//
// The line discipline is the terminal's, not the program's: what the user
// types is echoed at once, even while the program pauses, and a line reaches
// the program only when Enter is pressed. Lines typed ahead wait in order.
(function () {
  "use strict";

  const encoder = new TextEncoder();
  const wasm = Uint8Array.from(atob(document.getElementById("program-wasm").textContent.trim()),
                               (c) => c.charCodeAt(0));

  // No renderer add-on is loaded: xterm.js's own DOM renderer keeps the
  // screen's text in the page, and screen-reader mode mirrors it for
  // assistive technology.
  const term = new Terminal({
    convertEol: true,          // the program writes LF alone, as to a terminal that adds CR
    screenReaderMode: true,
    cursorBlink: true,
    scrollback: 1000,
    fontFamily: "monospace",
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  const place = document.getElementById("terminal");
  term.open(place);
  // The terminal follows the window's size, unless a test has fixed it.
  let following = true;
  fit.fit();
  new ResizeObserver(() => {
    if (following) {
      fit.fit();
    }
  }).observe(place);
  term.focus();

  const again = document.getElementById("again");

  // What the program is given: chunks of bytes, and null for an end of input.
  let queue = [];
  // The program's pending read: how many bytes fit, and how to hand them over.
  let reader = null;
  // The line being edited, not yet given to the program.
  let line = "";
  let running = false;
  // Every write of the program in this run, with its time, for the tests.
  let writes = [];
  let ended = null;
  let runs = 0;
  let lastStatus = null;

  function serve() {
    if (reader === null || queue.length === 0) {
      return;
    }
    const head = queue[0];
    let given;
    if (head === null) {
      // One read sees the end; the C library remembers it.
      queue.shift();
      given = new Uint8Array(0);
    } else if (head.length <= reader.room) {
      queue.shift();
      given = head;
    } else {
      given = head.subarray(0, reader.room);
      queue[0] = head.subarray(reader.room);
    }
    const waiting = reader;
    reader = null;
    waiting.resolve(given);
  }

  function give(chunk) {
    queue.push(chunk);
    serve();
  }

  // The characters a Backspace removes: the last one as the user sees it, an
  // accented letter whole even when it is a letter and a combining accent.
  function withoutLastCharacter(text) {
    if (typeof Intl.Segmenter === "function") {
      const parts = Array.from(new Intl.Segmenter("es", { granularity: "grapheme" }).segment(text),
                               (s) => s.segment);
      parts.pop();
      return parts.join("");
    }
    const points = Array.from(text);
    points.pop();
    return points.join("");
  }

  function erase(count) {
    term.write("\b \b".repeat(count));
  }

  // Cooked mode: echo, Backspace, Ctrl+U, Enter, and Ctrl+D, which gives the
  // line so far without a line end, or the end of input on an empty line.
  function typed(data) {
    if (!running) {
      if (data.includes("\r")) {
        start();
      }
      return;
    }
    // Keys such as the arrows come as escape sequences; a terminal in cooked
    // mode would put them in the line, where they mean nothing to the program.
    if (data.startsWith("\x1b")) {
      return;
    }
    let previous = "";
    for (const c of data) {
      if (c === "\r" || (c === "\n" && previous !== "\r")) {
        term.write("\n");
        give(encoder.encode(line + "\n"));
        line = "";
      } else if (c === "\x7f" || c === "\b") {
        if (line !== "") {
          line = withoutLastCharacter(line);
          erase(1);
        }
      } else if (c === "\x15") {
        while (line !== "") {
          line = withoutLastCharacter(line);
          erase(1);
        }
      } else if (c === "\x04") {
        give(line === "" ? null : encoder.encode(line));
        line = "";
      } else if (c >= " " || c === "\t") {
        line += c;
        term.write(c);
      }
      previous = c;
    }
  }
  term.onData(typed);

  const io = {
    conversorWrite(fd, bytes) {
      writes.push({ at: performance.now(), bytes });
      term.write(bytes);
    },
    conversorRead(fd, room) {
      return new Promise((resolve) => {
        reader = { room, resolve };
        serve();
      });
    },
  };

  async function start() {
    queue = [];
    reader = null;
    line = "";
    writes = [];
    running = true;
    again.hidden = true;
    term.reset();
    term.focus();
    let finish;
    ended = new Promise((resolve) => { finish = resolve; });
    // A new instance each time: the program starts from its first state.
    const program = await createConversor({ wasmBinary: wasm, ...io });
    // main is called by hand, asynchronously: its return value is the exit
    // status, which ASYNCIFY would lose if the runtime started main itself.
    const status = await program.ccall("main", "number", [], [], { async: true });
    running = false;
    runs += 1;
    lastStatus = status;
    const how = status === 0 ? "" : ` con el estado ${status}`;
    term.write(`\n\x1b[2m(El programa ha terminado${how}. Pulse INTRO para empezar de nuevo.)\x1b[0m\n`);
    again.hidden = false;
    finish(status);
  }
  again.addEventListener("click", () => start());

  // For the tests, which feed prepared bytes and read back exactly what the
  // program wrote. Bytes travel as strings of code points 0 to 255.
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const textOf = (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join("");
  window.conversor = {
    feed(text) { give(bytesOf(text)); },
    endInput() { give(null); },
    output() { return writes.map((w) => textOf(w.bytes)).join(""); },
    writes() { return writes.map((w) => ({ at: w.at, text: textOf(w.bytes) })); },
    ended() { return ended; },
    get running() { return running; },
    get runs() { return runs; },
    get status() { return lastStatus; },
    get size() { return { cols: term.cols, rows: term.rows }; },
    fixSize(cols, rows) {
      following = false;
      term.resize(cols, rows);
    },
  };

  start();
})();
