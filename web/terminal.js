// The page's side of conversor: a terminal (xterm.js) in cooked mode, as a
// Linux terminal is by default, and the program run in it, started again
// when it ends.
//
// The line discipline is the terminal's, not the program's (line.js): what
// the user types is echoed at once, even while the program pauses, and a
// line reaches the program only when Enter is pressed. Lines typed ahead
// wait in order.
//
// Its parts: the keys, the terminal, the program's input and output (flow
// control), the line being edited, where text comes from (the browser's
// events), the program's life, and the interface the tests use.
(function () {
  "use strict";

  // The keys, and who takes each: the browser, whose input event (or own
  // action) then brings its text, the terminal library, which gives the
  // key's data at its keydown (what the data does to the line is line.js's),
  // or the page itself.
  // Each key has one source of text, so that no order or task of its
  // keydown, keypress and input events can give it twice. The keys that edit
  // a line are the browser's: its input event, whenever it comes, is their
  // text, in the order typed, and the input element, which holds the line
  // being edited, reads them back to a screen reader. The first row that
  // matches a key is the key's.
  const BROWSER = "the browser";
  const LIBRARY = "the library";
  // A key the page itself acts on, which neither the browser nor the
  // terminal library sees.
  const PAGE = "the page";
  const plainKey = (e) => !e.ctrlKey && !e.altKey && !e.metaKey;
  const carriesCharacter = (e) => !e.ctrlKey && !e.metaKey && e.key.length > 0 &&
    Array.from(e.key).length === 1 && Line.isPlain(e.key.codePointAt(0));
  const isPaste = (e) => ((e.ctrlKey || e.metaKey) && !e.altKey && e.code === "KeyV") ||
    (e.shiftKey && !e.ctrlKey && !e.altKey && e.key === "Insert");
  const isCopy = (e) => ((e.ctrlKey || e.metaKey) && !e.altKey && e.code === "KeyC") ||
    (e.ctrlKey && !e.shiftKey && !e.altKey && e.key === "Insert");
  // WebKitGTK names Shift+Tab's key "Unidentified"; its code is still Tab's.
  const isTab = (e) => e.key === "Tab" || e.code === "Tab";
  // A terminal's copy key, which the browser keeps for its inspector.
  const isTerminalCopy = (e) => e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey &&
    e.code === "KeyC";
  const KEYS = [
    { keys: "an input method's keys (keyCode 229, or while composing)", to: BROWSER,
      does: "the composition's text, at its end, or the input event's",
      matches: (e) => e.keyCode === 229 || e.isComposing },
    { keys: "a character: a letter, a digit, space, the numeric keypad's, AltGr's", to: BROWSER,
      does: "the input event's text goes into the line", input: true,
      matches: carriesCharacter },
    { keys: "Enter, Shift+Enter", to: BROWSER, does: "the input event's line break ends the line",
      input: true,
      matches: (e) => e.key === "Enter" && plainKey(e) },
    { keys: "Backspace over text of the input element", to: BROWSER, input: true,
      does: "the input event's deletion removes the line's last character",
      matches: (e) => e.key === "Backspace" && plainKey(e) && term.textarea.selectionEnd > 0 },
    // The line is then empty too, unless a selection or an input method has
    // changed what the input element holds; the browser is not to delete a
    // character that a late input event has just put there.
    { keys: "Backspace with nothing to delete in the input element", to: LIBRARY, prevent: true,
      does: "DEL", matches: (e) => e.key === "Backspace" },
    // At a prompt Tab is a character of the line, as at a terminal, and the
    // browser is not to move the focus away; Shift+Tab, which means nothing
    // to a line, is the keyboard's way out of the terminal, as the page says.
    { keys: "Tab while the program runs", to: LIBRARY, prevent: true, does: "HT, into the line",
      matches: (e) => isTab(e) && plainKey(e) && !e.shiftKey && running },
    { keys: "Shift+Tab, and Tab once the program has ended", to: BROWSER,
      does: "moves the focus out of the terminal", matches: (e) => isTab(e) && plainKey(e) },
    { keys: "Ctrl+V, Ctrl+Shift+V, Shift+Insert, Cmd+V", to: BROWSER, does: "the browser's paste",
      matches: isPaste },
    { keys: "Ctrl+Shift+C", to: PAGE, does: "copies the selection, if any; never the inspector",
      matches: isTerminalCopy, act: () => selected() && document.execCommand("copy") },
    { keys: "Ctrl+C, Ctrl+Insert, Cmd+C over a selection", to: BROWSER,
      does: "the browser's copy of the selection", matches: (e) => isCopy(e) && selected() },
    { keys: "every other key: Ctrl+U, Ctrl+D, Ctrl+C without a selection, the arrows", to: LIBRARY,
      does: "its data", matches: () => true },
  ];

  // ---- The terminal.

  const encoder = new TextEncoder();
  // A line's UTF-8 bytes. encodeInto is the quicker on a line of a million
  // characters; the room is first one byte a character, which holds a line of
  // ASCII, and only the rest of a line with other letters needs more.
  const utf8Of = (text) => {
    let bytes = new Uint8Array(text.length);
    const { read, written } = encoder.encodeInto(text, bytes);
    if (read === text.length) {
      return bytes.subarray(0, written);
    }
    const more = new Uint8Array(written + (text.length - read) * 3);
    more.set(bytes.subarray(0, written));
    bytes = more;
    return bytes.subarray(0, written + encoder.encodeInto(text.slice(read), bytes.subarray(written)).written);
  };
  // The program, held in the page as base64: decoded by the browser where
  // it can, else byte by byte (Uint8Array.from with a mapping function is
  // three times slower).
  const wasm = (() => {
    const text = document.getElementById("program-wasm").textContent.trim();
    if (typeof Uint8Array.fromBase64 === "function") {
      return Uint8Array.fromBase64(text);
    }
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  })();
  // Compiled once, for every run, when the first run starts. The program is
  // small (some 25 KiB), so it is compiled and instantiated at once, in the
  // task that opens the page: its first menu is drawn in the page's first
  // frame, not in a frame after a compilation off the main thread.
  let compiled = null;

  // What the terminal library says to assistive technology, in the page's
  // language: the name of its input, and the notice it gives instead of
  // reading out a long output. It reads them when the terminal is opened.
  Terminal.strings.promptLabel = "Entrada del terminal";
  Terminal.strings.tooMuchOutput = "Hay demasiado texto para leerlo en voz alta. " +
    "La pregunta del programa está en la última línea del terminal.";

  // No renderer add-on is loaded: xterm.js's own DOM renderer keeps the
  // screen's text in the page, and screen-reader mode mirrors it for
  // assistive technology.
  // The cursor blinks unless the user asks for less motion.
  const lessMotion = matchMedia("(prefers-reduced-motion: reduce)");
  const term = new Terminal({
    convertEol: true,          // the program writes LF alone, as to a terminal that adds CR
    screenReaderMode: true,
    cursorBlink: !lessMotion.matches,
    scrollback: 1000,
    fontFamily: "monospace",
    // A right-click, and a long press on a touch screen, selects the word
    // under it, ready for the browser's Copy command.
    rightClickSelectsWord: true,
    // The row being typed on is reflowed with the others when the terminal
    // is resized, and the line on it is then drawn again (redrawLine).
    reflowCursorLine: true,
  });
  lessMotion.addEventListener("change", () => { term.options.cursorBlink = !lessMotion.matches; });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  const place = document.getElementById("terminal");
  term.open(place);
  // No text on the screen is a link: a hyperlink's sequence is taken and
  // nothing is done with it, so that no click opens a dialog or a window.
  term.parser.registerOscHandler(8, () => true);

  // The longest line the program writes, the binary of -2147483648, and its
  // menu lines stay whole on one row: the font is the largest of these sizes
  // that gives the terminal that many columns, and never smaller than 11 px.
  const COLUMNS_WANTED = 52;
  const FONT_SIZES = [15, 14.5, 14, 13.5, 13, 12.5, 12, 11.5, 11];
  // A browser may draw text larger than asked (a minimum font size, a
  // low-vision setting), where the terminal measures its cells by the size
  // asked: it is then given the size drawn, so that its cells hold the
  // glyphs and its rows stay inside the window.
  const probe = document.createElement("span");
  probe.setAttribute("aria-hidden", "true");
  probe.textContent = "W".repeat(8);
  probe.style.cssText = "position: fixed; visibility: hidden; white-space: pre; " +
    "font-kerning: none; left: 0; top: 0";
  place.appendChild(probe);
  const measure = document.createElement("canvas").getContext("2d");
  function sizeDrawn(size) {
    probe.style.fontFamily = term.options.fontFamily;
    probe.style.fontSize = `${size}px`;
    measure.font = `${size}px ${term.options.fontFamily}`;
    const drawn = probe.getBoundingClientRect().width / 8;
    const asked = measure.measureText("W").width;
    return asked > 0 && drawn > asked * 1.02 ? Math.round(size * drawn / asked * 2) / 2 : size;
  }
  function fitToWindow() {
    for (const size of FONT_SIZES) {
      term.options.fontSize = sizeDrawn(size);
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
  // Fitted in the next frame, not in the observer's own turn: a new font
  // size may change the size observed.
  new ResizeObserver(() => {
    requestAnimationFrame(() => {
      if (following) {
        fitToWindow();
      }
    });
  }).observe(place);
  term.focus();
  // The page's words on Tab, read with the terminal's input.
  term.textarea.setAttribute("aria-describedby", "keys");

  // The library's live region stops reading after twenty line ends, with
  // its notice, but a line without an end it reads whole, however long. A
  // line longer than twenty rows is told as long output is: the notice in
  // place of the text, and nothing added after it until the region is
  // cleared (at the next key).
  const READ_ROWS = 20;
  let bounding = null;
  function boundLiveRegion() {
    const liveRegion = place.querySelector(".live-region");
    if (bounding) {
      bounding.disconnect();
      bounding = null;
    }
    if (!liveRegion) {
      return;
    }
    bounding = new MutationObserver(() => {
      const text = liveRegion.textContent;
      const tooMuch = Terminal.strings.tooMuchOutput;
      const at = text.indexOf(tooMuch);
      if (at >= 0) {
        if (at + tooMuch.length < text.length) {
          liveRegion.textContent = text.slice(0, at + tooMuch.length);
        }
      } else if (text.length > READ_ROWS * term.cols) {
        liveRegion.textContent = tooMuch;
      }
    });
    bounding.observe(liveRegion, { childList: true, characterData: true, subtree: true });
  }
  // The library makes a new live region each time screen-reader mode is
  // turned on.
  boundLiveRegion();

  const again = document.getElementById("again");
  const notice = document.getElementById("notice");

  // ---- The program's input and output: what it is given waits for its
  // reads, and its writes for the screen.

  // What the program is given: chunks of bytes, and null for an end of input.
  let queue = [];
  // The program's pending read: how many bytes fit, and how to hand them over.
  let reader = null;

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
      if (behind === 0 && redrawWanted) {
        redrawLine();
      } else if (behind === 0) {
        cursorOffset = offsetHere();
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

  // Whether the program may be given input now: there is some, the screen
  // keeps up, and the slice of work is not over (else the next task is
  // asked for).
  function mayGive() {
    if (queue.length === 0 || yielding || behind >= SCREEN_BEHIND) {
      return false;
    }
    if (performance.now() - sliceStart > SLICE_MS) {
      yielding = true;
      nextTask.port2.postMessage(null);
      return false;
    }
    return true;
  }

  function serve() {
    if (reader === null || !mayGive()) {
      return;
    }
    const waiting = reader;
    reader = null;
    waiting.resolve(taken(waiting.room));
  }

  // The input for one read of `room` bytes.
  function taken(room) {
    let given;
    if (queue[0] === null) {
      // One read sees the end; the C library remembers it.
      queue.shift();
      given = new Uint8Array(0);
    } else if (queue[0].length >= room) {
      // A long line: the read gets a view of it, not a copy.
      given = queue[0].subarray(0, room);
      queue[0] = queue[0].subarray(room);
      if (queue[0].length === 0) {
        queue.shift();
      }
    } else {
      // As many waiting bytes as fit, up to an end of input: the C library
      // reads them as it would from a pipe, with fewer reads.
      given = new Uint8Array(room);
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
    return given;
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

  // Whether the page is still in the task of a key or a paste.
  let keyTask = false;
  function inKeyTask() {
    if (!keyTask) {
      keyTask = true;
      setTimeout(() => { keyTask = false; }, 0);
    }
  }

  // ---- The line being edited, not yet given to the program, and where it
  // began on the screen (its first cell's column), which its erase needs.

  let editing = Line.begin(null, term.cols);
  // Where a line begins is read from the screen once all that was written
  // before it is drawn, at once when the terminal has nothing left to parse,
  // else when the terminal parses this mark, written just before the line's
  // first echo; `lines` tells a mark of the line being edited from an old one.
  const START_MARK = 7787;
  let lines = 0;
  // How far the line's first cell is from its row's beginning, counting the
  // rows of one wrapped line whole, so that it is found again after a resize.
  let startOffset = 0;
  function offsetHere() {
    const buffer = term.buffer.active;
    let row = buffer.baseY + buffer.cursorY;
    let rows = 0;
    while (row > 0 && buffer.getLine(row)?.isWrapped) {
      row -= 1;
      rows += 1;
    }
    return rows * term.cols + buffer.cursorX;
  }
  function startHere() {
    startOffset = offsetHere();
    editing.start = term.buffer.active.cursorX;
    editing.cols = term.cols;
  }
  // The same offset of the cursor, each time the terminal has drawn all it
  // was given: a resize reflows the cursor's row but leaves the cursor in the
  // column it had, so that a line not yet begun would begin inside the
  // prompt; the cursor is put back where the offset says (redrawLine).
  let cursorOffset = null;
  term.parser.registerOscHandler(START_MARK, (data) => {
    if (Number(data) === lines && editing.start === null) {
      startHere();
    }
    return true;
  });

  // Data typed (keys, pastes, input events) goes through the line
  // discipline; once the program has ended, a line end starts it again.
  // The keys that the terminal library makes into escape sequences (the
  // arrows, Home, F1, Alt with a key) mean nothing in a line: only text is
  // taken, an escape that was typed or pasted included.
  function typed(data, byKey) {
    inKeyTask();
    notice.textContent = "";
    if (byKey && data.length > 1 && data[0] === "\x1b") {
      return;
    }
    if (!running) {
      if (data.includes("\r") || data.includes("\n")) {
        start();
      }
      showLine();
      return;
    }
    // A line that begins after a line end in the same data (a paste of
    // several lines) is a line of its own: its first cell is found as any
    // line's is, once the lines before it are drawn.
    const cut = Math.max(data.lastIndexOf("\r"), data.lastIndexOf("\n"),
                         data.lastIndexOf("\x04")) + 1;
    if (cut > 0 && cut < data.length) {
      typed(data.slice(0, cut), byKey);
      typed(data.slice(cut), byKey);
      return;
    }
    let mark = "";
    if (editing.line === "") {
      lines += 1;
      editing = Line.begin(null, term.cols);
      if (behind === 0) {
        startHere();
      } else {
        mark = `\x1b]${START_MARK};${lines}\x07`;
      }
    }
    const edited = Line.edit(editing, data);
    editing = { line: edited.line, start: edited.start, cols: edited.cols, simple: edited.simple };
    if (edited.echo !== "") {
      show(mark + edited.echo);
    }
    for (const chunk of edited.given) {
      give(chunk === null ? null : utf8Of(chunk));
    }
    showLine();
  }

  // After a resize the terminal has reflowed the rows, the line's too; the
  // line is drawn again from its first cell, so that it is whole and its
  // tabs are where the new width puts them. The screen is read once the
  // terminal has drawn all it was given.
  let redrawWanted = false;
  function redrawLine() {
    redrawWanted = false;
    const buffer = term.buffer.active;
    let first = buffer.baseY + buffer.cursorY;
    while (first > 0 && buffer.getLine(first)?.isWrapped) {
      first -= 1;
    }
    const cols = term.cols;
    if (editing.line === "" && cursorOffset !== null && running) {
      const row = first + Math.floor(cursorOffset / cols) - (buffer.baseY + buffer.cursorY);
      show((row < 0 ? `\x1b[${-row}A` : row > 0 ? `\x1b[${row}B` : "") +
           `\x1b[${cursorOffset % cols + 1}G`);
    }
    if (editing.line === "" || editing.start === null) {
      editing.cols = term.cols;
      return;
    }
    const startRow = first + Math.floor(startOffset / cols);
    const up = buffer.baseY + buffer.cursorY - startRow;
    editing.start = startOffset % cols;
    editing.cols = cols;
    show((up > 0 ? `\x1b[${up}A` : "") + `\x1b[${editing.start + 1}G\x1b[J` +
         Line.echoOf(editing.line));
  }
  term.onResize(() => {
    redrawWanted = true;
    if (behind === 0) {
      redrawLine();
    }
  });

  // A selection that shows something: one of blanks alone copies nothing.
  const selected = () => term.hasSelection() && term.getSelection().trim() !== "";

  // The input element holds the line being edited, for screen readers to
  // read back, and for the browser's Backspace to find what it deletes; a
  // finished line is gone from it. Of a long line it holds the end only: the
  // browser lays out again all it holds at every edit, and a million digits
  // would cost it a long task at each key. While a composition or the
  // selection is shown in it, it is left alone.
  const LINE_SHOWN = 1024;
  const shownLine = () => (editing.line.length > LINE_SHOWN
    ? editing.line.slice(-LINE_SHOWN) : editing.line);
  function showLine() {
    const shown = shownLine();
    if (!composing && !selected() && term.textarea.value !== shown) {
      term.textarea.value = shown;
    }
  }

  // ---- Where text comes from. xterm.js turns key presses into data, but it
  // turns Ctrl+V, Ctrl+C and Tab into control characters, and in
  // screen-reader mode it drops text that comes without a key press
  // (dictation, an input method's commit, many on-screen keyboards). So the
  // keys are shared out as KEYS says, and pastes, drops, compositions and
  // input events are the page's, caught before the library sees them.

  let composing = false;
  // The page's text goes to the line through the terminal library, as its
  // own keys' data does: the library then draws the echo in the frame of the
  // key, as it does for its own input, instead of a frame later.
  let passing = false;
  function pass(text) {
    passing = true;
    try {
      term.input(text, true);
    } finally {
      passing = false;
    }
  }
  // A key left to the browser brings its text in its input event, which
  // Firefox fires in a later task, after the next key's keydown when the
  // typist is quick; the library gives a key's data at its keydown. So the
  // library's data waits for the input events of the keys typed before it,
  // and the line gets every key in the order typed. A key whose input event
  // never comes (the browser kept it) holds nothing up for long: a second
  // at most, which a busy machine's tasks, late as they may be, stay well
  // inside.
  const INPUT_AWAITED_MS = 1000;
  let awaited = 0;
  let awaitedSince = 0;
  let held = [];
  let heldTimer = null;
  function releaseHeld() {
    clearTimeout(heldTimer);
    heldTimer = null;
    const data = held;
    held = [];
    for (const d of data) {
      typed(d, true);
    }
  }
  function inputCame() {
    awaited = Math.max(0, awaited - 1);
    if (awaited === 0 && held.length > 0) {
      releaseHeld();
    }
  }
  term.onData((data) => {
    if (passing) {
      // The page's own text, from an input event or a paste: in order already.
      if (data !== "") {
        typed(data, false);
      }
      return;
    }
    if (data === "") {
      return;
    }
    if (awaited > 0 && performance.now() - awaitedSince > INPUT_AWAITED_MS) {
      awaited = 0;
    }
    if (awaited === 0 && held.length === 0) {
      typed(data, true);
      return;
    }
    held.push(data);
    if (heldTimer === null) {
      heldTimer = setTimeout(() => {
        awaited = 0;
        releaseHeld();
      }, INPUT_AWAITED_MS);
    }
  });

  // Returning false leaves a key to the browser.
  term.attachCustomKeyEventHandler((e) => {
    if (e.type === "keyup") {
      return true;
    }
    const key = KEYS.find((k) => k.matches(e));
    if ((key.prevent || key.to === PAGE) && e.type === "keydown") {
      e.preventDefault();
    }
    if (key.act && e.type === "keydown") {
      key.act();
    }
    if (key.input && e.type === "keydown") {
      awaited += 1;
      awaitedSince = performance.now();
    }
    return key.to === LIBRARY;
  });

  const fromTerminal = (e) => e.target === term.textarea;
  // Where the browser is about to put text of its own (a paste or a drop
  // that came without data), so that the text can be read back.
  let insertAt = null;
  // A middle click's paste that WebKit is about to insert (see the paste
  // handler below).
  let middlePasting = false;
  place.addEventListener("beforeinput", (e) => {
    if (fromTerminal(e)) {
      insertAt = term.textarea.selectionStart;
    }
  }, true);
  const FROM_ELSEWHERE = ["insertFromPaste", "insertFromPasteAsQuotation", "insertFromDrop"];
  function insertedText(e) {
    const t = term.textarea;
    const shown = shownLine();
    const from = insertAt !== null ? insertAt : (t.value.startsWith(shown) ? shown.length : 0);
    return e.data || (e.dataTransfer && e.dataTransfer.getData("text/plain")) ||
      t.value.slice(from, t.selectionEnd);
  }
  place.addEventListener("input", (e) => {
    if (!fromTerminal(e)) {
      return;
    }
    e.stopPropagation();
    if (e.isComposing || e.inputType.includes("Composition")) {
      return;
    }
    if (e.inputType === "insertText" && e.data) {
      pass(e.data);
      inputCame();
    } else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
      pass("\r");
      inputCame();
    } else if (e.inputType === "deleteContentBackward") {
      pass("\x7f");
      inputCame();
    } else if (FROM_ELSEWHERE.includes(e.inputType)) {
      const text = insertedText(e);
      if (text !== "") {
        pass(text);
      }
    }
    insertAt = null;
    middlePasting = false;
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
        pass(e.data);
      }
    }
  }, true);
  // A paste by any key, the browser's menu or the middle button: its text as
  // if typed, line ends as Enter. A paste that comes without its data is left
  // to the browser, whose input event then brings the text. So is WebKit's
  // middle click: WebKitGTK fires a paste event that holds the clipboard,
  // then inserts the primary selection with an input event, where Chromium
  // and Firefox give the primary selection in the paste event itself and
  // Firefox inserts nothing after it. Nothing in the events up to the paste
  // tells the two apart, so this one difference is WebKit's by name.
  const middlePasteByInput = navigator.vendor === "Apple Computer, Inc.";
  let middlePressed = false;
  place.addEventListener("mousedown", (e) => {
    middlePressed = e.button === 1;
  }, true);
  place.addEventListener("keydown", () => {
    middlePressed = false;
    middlePasting = false;
  }, true);
  // WebKit's input events of that paste hold its text without the line
  // ends; its textInput event, which comes first, holds them, and is taken
  // instead of the browser's insertion.
  place.addEventListener("textInput", (e) => {
    if (middlePasting && fromTerminal(e) && e.data) {
      middlePasting = false;
      e.preventDefault();
      e.stopPropagation();
      pass(e.data);
    }
  }, true);
  place.addEventListener("paste", (e) => {
    e.stopPropagation();
    const byMiddle = middlePressed && middlePasteByInput;
    middlePressed = false;
    middlePasting = byMiddle;
    const text = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
    if (text !== "" && !byMiddle) {
      e.preventDefault();
      pass(text);
    }
  }, true);
  // A text dragged onto the terminal is typed as a paste is, wherever it is
  // dropped; a drop without readable text is left to the browser.
  const carriesText = (e) => e.dataTransfer && Array.from(e.dataTransfer.types).includes("text/plain");
  for (const type of ["dragenter", "dragover"]) {
    place.addEventListener(type, (e) => {
      if (carriesText(e)) {
        e.preventDefault();
        e.dataTransfer.dropEffect = "copy";
      }
    }, true);
  }
  place.addEventListener("drop", (e) => {
    const text = e.dataTransfer ? e.dataTransfer.getData("text/plain") : "";
    if (text !== "") {
      e.preventDefault();
      e.stopPropagation();
      term.focus();
      pass(text);
    }
  }, true);
  // The selection is also the input element's selected text, so that the
  // copy keys and the browser's Copy command find something to copy.
  let selectionShown = false;
  term.onSelectionChange(() => {
    if (composing) {
      return;
    }
    if (selected()) {
      term.textarea.value = term.getSelection();
      term.textarea.select();
      // Firefox gives the X primary selection only what a user's command
      // selects, not a script's select().
      if (document.activeElement === term.textarea) {
        document.execCommand("selectAll");
      }
      selectionShown = true;
    } else if (selectionShown) {
      selectionShown = false;
      showLine();
    }
  });
  // A copy with nothing to copy leaves the clipboard as it was: the terminal
  // library, which would write its blank selection there, never sees it.
  place.addEventListener("copy", (e) => {
    e.stopPropagation();
    if (selected() && e.clipboardData) {
      e.clipboardData.setData("text/plain", term.getSelection());
      e.preventDefault();
    }
  }, true);
  // A double-click, a right-click or a long press selects the word under the
  // pointer: the library places a selection's pointer half a cell to the
  // right, so that a drag's ends fall between characters, which for a word
  // would be the next cell's.
  function underThePointer(e) {
    const cell = term.element.querySelector(".xterm-screen").getBoundingClientRect().width / term.cols;
    Object.defineProperty(e, "clientX", { value: e.clientX - cell / 2 });
  }
  place.addEventListener("mousedown", (e) => {
    if ((e.button === 0 && e.detail === 2) || e.button === 2) {
      underThePointer(e);
    }
  }, true);
  place.addEventListener("contextmenu", underThePointer, true);
  // A click anywhere else on the page (its text, its margins) leaves the
  // keyboard with the terminal, where the page's body would take it and
  // every key after it would reach nothing. The page's controls keep theirs.
  document.addEventListener("mousedown", (e) => {
    if (!(e.target instanceof Element) || e.target.closest(".xterm, button, a[href], input, select, textarea")) {
      return;
    }
    e.preventDefault();
    term.focus();
  }, true);

  // ---- The program's life: started, run, ended, started again.

  let running = false;
  let ended = null;
  let runs = 0;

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
      // Written into a line being typed ahead, the program's output leaves
      // the line's start no longer where the cursor would go back to.
      if (editing.line !== "") {
        editing.start = null;
      }
      // The program's answer to a key, written in the key's own task, is
      // drawn in the frame of the key too, as the terminal library draws
      // the first write after its own input: the library is told of input
      // (no data) just before.
      if (keyTask && behind === 0) {
        term.input("", true);
      }
      show(bytes);
    },
    // Input already waiting is read at once, without the program being
    // unwound and wound up again for each read: a long line takes many.
    conversorReadNow(fd, room) {
      return reader === null && mayGive() ? taken(room) : null;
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
    editing = Line.begin(null, term.cols);
    cursorOffset = null;
    writes = [];
    firstWrite = 0;
    writeBytes = 0;
    running = true;
    again.hidden = true;
    notice.textContent = "";
    // The first run has a fresh terminal, which a reset would only redraw.
    if (runs > 0) {
      term.reset();
    }
    showLine();
    term.focus();
    let finish;
    ended = new Promise((resolve) => { finish = resolve; });
    // A new instance each time: the program starts from its first state.
    const program = await createConversor({
      ...io,
      instantiateWasm(imports, receive) {
        compiled = compiled || new WebAssembly.Module(wasm);
        const instance = new WebAssembly.Instance(compiled, imports);
        receive(instance);
        return instance.exports;
      },
    });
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

  // ---- The interface the tests use.

  // For the tests, which feed prepared bytes and read back exactly what the
  // program wrote. Bytes travel as strings of code points 0 to 255.
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const textOf = (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join("");
  const kept = () => writes.slice(firstWrite);
  // Every read's bytes, in every run, kept only when the address asks for
  // them (?keep-reads): what the program got, to set beside what the same
  // keys give a program at a real terminal.
  const reads = [];
  if (new URLSearchParams(location.search).has("keep-reads")) {
    const read = io.conversorRead;
    const readNow = io.conversorReadNow;
    io.conversorRead = (fd, room) => read(fd, room).then((bytes) => {
      reads.push(textOf(bytes));
      return bytes;
    });
    io.conversorReadNow = (fd, room) => {
      const bytes = readNow(fd, room);
      if (bytes !== null) {
        reads.push(textOf(bytes));
      }
      return bytes;
    };
  }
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
    get line() { return editing.line; },
    reads() { return reads.join(""); },
    // The program waits for a line, with nothing left to read or to draw.
    get waiting() { return reader !== null && queue.length === 0 && behind === 0; },
    get cursor() {
      const b = term.buffer.active;
      return { x: b.cursorX, y: b.cursorY, base: b.baseY };
    },
    // The text from the top of the scroll-back, one string a line however
    // many rows it wraps onto.
    lines() {
      const b = term.buffer.active;
      const lines = [];
      for (let i = 0; i < b.length; i++) {
        const row = b.getLine(i);
        const next = b.getLine(i + 1);
        const text = row.translateToString(!(next && next.isWrapped));
        if (row.isWrapped && lines.length > 0) {
          lines[lines.length - 1] += text;
        } else {
          lines.push(text);
        }
      }
      return lines;
    },
    set screenReaderMode(on) {
      term.options.screenReaderMode = on;
      boundLiveRegion();
    },
    fixSize(cols, rows) {
      following = false;
      term.resize(cols, rows);
    },
  };

  start();
})();

