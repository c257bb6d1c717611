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

  // What the terminal library says to assistive technology, in the page's
  // language: the name of its input, and the notice it gives instead of
  // reading out a long output. It reads them when the terminal is opened.
  Terminal.strings.promptLabel = "Entrada del terminal";
  Terminal.strings.tooMuchOutput = "Hay demasiado texto para leerlo en voz alta. " +
    "La pregunta del programa está en la última línea escrita del terminal.";

  // No renderer add-on is loaded: xterm.js's own DOM renderer keeps the
  // screen's text in the page, and screen-reader mode mirrors it for
  // assistive technology.
  const term = new Terminal({
    convertEol: true,          // the program writes LF alone, as to a terminal that adds CR
    screenReaderMode: true,
    cursorBlink: true,
    scrollback: 1000,
    fontFamily: "monospace",
    // A right-click, and a long press on a touch screen, selects the word
    // under it, ready for the browser's Copy command.
    rightClickSelectsWord: true,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  const place = document.getElementById("terminal");
  term.open(place);

  // The longest line the program writes, the binary of -2147483648, and its
  // menu lines stay whole on one row: the font is the largest of these sizes
  // that gives the terminal that many columns, and never smaller than 11 px.
  const COLUMNS_WANTED = 52;
  const FONT_SIZES = [15, 14.5, 14, 13.5, 13, 12.5, 12, 11.5, 11];
  function fitToWindow() {
    for (const size of FONT_SIZES) {
      term.options.fontSize = size;
      const proposed = fit.proposeDimensions();
      if (proposed === undefined || proposed.cols >= COLUMNS_WANTED) {
        break;
      }
    }
    fit.fit();
  }
  // The terminal follows the window's size, unless a test has fixed it.
  let following = true;
  fitToWindow();
  new ResizeObserver(() => {
    if (following) {
      fitToWindow();
    }
  }).observe(place);
  term.focus();

  const again = document.getElementById("again");
  const notice = document.getElementById("notice");

  // What the program is given: chunks of bytes, and null for an end of input.
  let queue = [];
  // The program's pending read: how many bytes fit, and how to hand them over.
  let reader = null;
  // The line being edited, not yet given to the program.
  let line = "";
  let running = false;
  let ended = null;
  let runs = 0;

  // The program's last writes in this run, with their times, for the tests:
  // kept only when the page's address asks for them (?keep-writes), and then
  // bounded in count and bytes, so that a long session does not fill memory.
  const keepingWrites = new URLSearchParams(location.search).has("keep-writes");
  const WRITES_KEPT = 16384;
  const WRITE_BYTES_KEPT = 1 << 20;
  let writes = [];
  let firstWrite = 0;
  let writeBytes = 0;
  function keep(bytes) {
    if (!keepingWrites) {
      return;
    }
    writes.push({ at: performance.now(), bytes });
    writeBytes += bytes.length;
    while (writes.length - firstWrite > 1 &&
           (writes.length - firstWrite > WRITES_KEPT || writeBytes > WRITE_BYTES_KEPT)) {
      writeBytes -= writes[firstWrite].bytes.length;
      writes[firstWrite] = undefined;
      firstWrite += 1;
    }
    if (firstWrite > WRITES_KEPT) {
      writes = writes.slice(firstWrite);
      firstWrite = 0;
    }
  }

  // Bytes handed to the terminal that it has not drawn yet. While there are
  // many, the program is given no more input: its output waits for the
  // screen instead of piling up in memory.
  const SCREEN_BEHIND = 256 * 1024;
  let behind = 0;
  // The terminal parses one write at once, however long: the echo of a long
  // paste goes in pieces, so that the page gets a turn between them.
  const PIECE = 16384;
  function show(data, then) {
    while (typeof data === "string" && data.length > PIECE) {
      // A piece does not end between the two halves of a surrogate pair.
      const cut = /[\ud800-\udbff]/.test(data[PIECE - 1]) ? PIECE - 1 : PIECE;
      showPiece(data.slice(0, cut));
      data = data.slice(cut);
    }
    showPiece(data, then);
  }
  function showPiece(data, then) {
    const size = data.length;
    behind += size;
    term.write(data, () => {
      behind -= size;
      if (then) {
        then();
      }
      if (behind < SCREEN_BEHIND) {
        serve();
      }
    });
  }

  // A program that always finds its input waiting would run on in one task
  // and freeze the page: after a slice of work it waits for the next task.
  const SLICE_MS = 20;
  let sliceStart = performance.now();
  let yielding = false;
  const nextTask = new MessageChannel();
  nextTask.port1.onmessage = () => {
    yielding = false;
    sliceStart = performance.now();
    serve();
  };

  function serve() {
    if (reader === null || queue.length === 0 || yielding || behind >= SCREEN_BEHIND) {
      return;
    }
    if (performance.now() - sliceStart > SLICE_MS) {
      yielding = true;
      nextTask.port2.postMessage(null);
      return;
    }
    let given;
    if (queue[0] === null) {
      // One read sees the end; the C library remembers it.
      queue.shift();
      given = new Uint8Array(0);
    } else {
      // As many waiting bytes as fit, up to an end of input: the C library
      // reads them as it would from a pipe, with fewer reads.
      given = new Uint8Array(reader.room);
      let filled = 0;
      while (queue.length > 0 && queue[0] !== null && filled < given.length) {
        const head = queue[0];
        const part = head.subarray(0, given.length - filled);
        given.set(part, filled);
        filled += part.length;
        if (part.length === head.length) {
          queue.shift();
        } else {
          queue[0] = head.subarray(part.length);
        }
      }
      given = given.subarray(0, filled);
    }
    const waiting = reader;
    reader = null;
    waiting.resolve(given);
  }

  function give(chunk) {
    // Input that finds the program waiting comes after a wait, in a task of
    // its own: a new slice of work starts, so that it is read at once.
    if (reader !== null && queue.length === 0 && !yielding) {
      sliceStart = performance.now();
    }
    queue.push(chunk);
    serve();
  }

  // The characters a Backspace removes: the last one as the user sees it, an
  // accented letter whole even when it is a letter and a combining accent.
  // Only the line's end is looked at, so that a long line costs no more.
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

  // What goes into the line as it is: a tab, and every character but the
  // control characters.
  const isPlain = (code) => code === 0x09 || (code >= 0x20 && code !== 0x7f);

  // Cooked mode: echo, Backspace, Ctrl+U, Enter, and Ctrl+D, which gives the
  // line so far without a line end, or the end of input on an empty line.
  // The echo of everything that came at once is one write, before the
  // program's answer to it, as a terminal echoes a paste at once.
  function typed(data) {
    notice.textContent = "";
    if (!running) {
      if (data.includes("\r") || data.includes("\n")) {
        start();
      }
      return;
    }
    // Keys such as the arrows come as escape sequences; a terminal in cooked
    // mode would put them in the line, where they mean nothing to the program.
    if (data.startsWith("\x1b")) {
      return;
    }
    let echo = "";
    let lines = "";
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
        line += run;
        echo += run;
        previous = run[run.length - 1];
        i = end - 1;
        continue;
      }
      const c = data[i];
      if (c === "\r" || (c === "\n" && previous !== "\r")) {
        echo += "\n";
        lines += line + "\n";
        line = "";
      } else if (c === "\x7f" || c === "\b") {
        if (line !== "") {
          line = withoutLastCharacter(line);
          echo += "\b \b";
        }
      } else if (c === "\x15") {
        while (line !== "") {
          line = withoutLastCharacter(line);
          echo += "\b \b";
        }
      } else if (c === "\x04") {
        if (line === "") {
          if (lines !== "") {
            give(encoder.encode(lines));
            lines = "";
          }
          give(null);
        } else {
          lines += line;
        }
        line = "";
      }
      previous = c;
    }
    if (echo !== "") {
      show(echo);
    }
    if (lines !== "") {
      give(encoder.encode(lines));
      // The input element holds what is typed, for screen readers to read
      // back; a finished line is gone from it.
      if (!composing && !term.hasSelection()) {
        term.textarea.value = "";
      }
    }
  }

  // Where text comes from. xterm.js turns key presses into data, but it turns
  // Ctrl+V, Ctrl+C and Tab into control characters, and in screen-reader mode
  // it drops text that comes without a key press (dictation, an input
  // method's commit, many on-screen keyboards). So the keys that make data
  // stay the library's; pastes, compositions and input events are the
  // page's, caught before the library sees them.
  //
  // A key down whose data the library has given: the input event that the
  // same key then makes (screen-reader mode lets it through, so that the
  // input element reads it back) is not text a second time.
  let keyDown = false;
  let keyGaveData = false;
  let composing = false;
  term.onData((data) => {
    if (keyDown) {
      keyGaveData = true;
      setTimeout(() => { keyGaveData = false; }, 0);
    }
    typed(data);
  });

  const isPaste = (e) => ((e.ctrlKey || e.metaKey) && !e.altKey && e.code === "KeyV") ||
    (e.shiftKey && !e.ctrlKey && !e.altKey && e.key === "Insert");
  const isCopy = (e) => ((e.ctrlKey || e.metaKey) && !e.altKey && e.code === "KeyC") ||
    (e.ctrlKey && !e.shiftKey && !e.altKey && e.key === "Insert");
  // Returning false leaves a key to the browser: an input method's keys
  // (their text comes as input events), Tab (which moves the focus), the
  // paste keys and, over a selection, the copy keys.
  term.attachCustomKeyEventHandler((e) => {
    if (e.type === "keyup") {
      keyDown = false;
      keyGaveData = false;
      return true;
    }
    if (e.type === "keydown") {
      keyDown = true;
      keyGaveData = false;
    }
    if (e.keyCode === 229 || e.isComposing) {
      return false;
    }
    if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
      return false;
    }
    return !isPaste(e) && !(isCopy(e) && term.hasSelection());
  });

  const fromTerminal = (e) => e.target === term.textarea;
  place.addEventListener("input", (e) => {
    if (!fromTerminal(e)) {
      return;
    }
    e.stopPropagation();
    if (e.isComposing || e.inputType.includes("Composition")) {
      return;
    }
    if (keyGaveData) {
      keyGaveData = false;
      return;
    }
    if (e.inputType === "insertText" && e.data) {
      typed(e.data);
    } else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
      typed("\r");
    } else if (e.inputType === "deleteContentBackward") {
      typed("\x7f");
    }
  }, true);
  // A composition's text (an input method, a dead key on some systems) is
  // taken once, when it is committed.
  place.addEventListener("compositionstart", (e) => {
    if (fromTerminal(e)) {
      composing = true;
      e.stopPropagation();
    }
  }, true);
  place.addEventListener("compositionupdate", (e) => {
    if (fromTerminal(e)) {
      e.stopPropagation();
    }
  }, true);
  place.addEventListener("compositionend", (e) => {
    if (fromTerminal(e)) {
      composing = false;
      e.stopPropagation();
      if (e.data) {
        typed(e.data);
      }
    }
  }, true);
  // A paste by any key or by the browser's menu: its text as if typed, line
  // ends as Enter.
  place.addEventListener("paste", (e) => {
    e.preventDefault();
    e.stopPropagation();
    const text = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
    if (text !== "") {
      typed(text);
    }
  }, true);
  // The selection is also the input element's selected text, so that the
  // copy keys and the browser's Copy command find something to copy.
  let selectionShown = false;
  term.onSelectionChange(() => {
    if (composing) {
      return;
    }
    if (term.hasSelection()) {
      term.textarea.value = term.getSelection();
      term.textarea.select();
      selectionShown = true;
    } else if (selectionShown) {
      term.textarea.value = "";
      selectionShown = false;
    }
  });
  place.addEventListener("copy", (e) => {
    if (term.hasSelection() && e.clipboardData) {
      e.clipboardData.setData("text/plain", term.getSelection());
      e.preventDefault();
      e.stopPropagation();
    }
  }, true);

  // After a long output the library's live region stops reading, with the
  // notice set above; when the program then waits, the page's own live
  // region reads out the question it waits on.
  function sayWhereToRead() {
    const region = place.querySelector(".live-region");
    if (reader === null || !region || !region.textContent.includes(Terminal.strings.tooMuchOutput)) {
      return;
    }
    const buffer = term.buffer.active;
    let row = buffer.baseY + buffer.cursorY;
    let text = "";
    for (let l = buffer.getLine(row); l; l = l.isWrapped ? buffer.getLine(--row) : null) {
      text = l.translateToString(true) + text;
    }
    notice.textContent = text.trim();
  }

  const io = {
    // Each of the program's writes as it makes it, kept for the tests only.
    conversorWrite: keepingWrites ? (fd, bytes) => keep(bytes) : undefined,
    // The program's output gathered since it last ran out (stdio.js).
    conversorShow(bytes) {
      show(bytes);
    },
    conversorRead(fd, room) {
      return new Promise((resolve) => {
        reader = { room, resolve };
        if (queue.length === 0) {
          show("", sayWhereToRead);
        }
        serve();
      });
    },
  };

  async function start() {
    queue = [];
    reader = null;
    line = "";
    writes = [];
    firstWrite = 0;
    writeBytes = 0;
    running = true;
    again.hidden = true;
    notice.textContent = "";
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
    // The program has said its farewell; the page only says how to go on.
    const how = status === 0 ? "" : `El programa devolvió el código de salida ${status}. `;
    show(`\n\x1b[2m(${how}Pulse INTRO para empezar de nuevo.)\x1b[0m\n`);
    again.hidden = false;
    finish(status);
  }
  again.addEventListener("click", () => start());

  // For the tests, which feed prepared bytes and read back exactly what the
  // program wrote. Bytes travel as strings of code points 0 to 255.
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const textOf = (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join("");
  const kept = () => writes.slice(firstWrite);
  window.conversor = {
    feed(text) { give(bytesOf(text)); },
    endInput() { give(null); },
    output() { return kept().map((w) => textOf(w.bytes)).join(""); },
    writes() { return kept().map((w) => ({ at: w.at, text: textOf(w.bytes) })); },
    ended() { return ended; },
    get running() { return running; },
    get runs() { return runs; },
    get size() { return { cols: term.cols, rows: term.rows }; },
    get options() { return { ...term.options }; },
    get line() { return line; },
    set screenReaderMode(on) { term.options.screenReaderMode = on; },
    fixSize(cols, rows) {
      following = false;
      term.resize(cols, rows);
    },
  };

  start();
})();
