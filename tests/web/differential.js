// The page beside the kernel's own line discipline: one seeded random
// sequence of keys, pastes, resizes and clicks beside the terminal, given to
// the page (real key, clipboard and mouse events in the browser) and to the
// native program at a real terminal in cooked mode with `stty echoctl` (a
// tmux pane: its screen is a real terminal's, read back with capture-pane).
// After each step both programs wait for a line with nothing left to read,
// and what each program has read so far (the page's own record of its reads;
// strace's record of the native program's reads from its standard input)
// and what each screen shows (rows and cursor) must agree.
//
// driver.js runs it: node driver.js differential ENGINE PAGE SOURCE. The
// native program is built from SOURCE with the host's compiler. The seed is
// printed; it is 1 unless CONVERSOR_SEED=N replays another run, or
// CONVERSOR_SEED=random draws one; CONVERSOR_DIFF_STEPS is its length
// (40 steps), CONVERSOR_DIFF_ONLY=KIND,... draws only those kinds of step.
//
// What is given to both is what a terminal's own line discipline treats as
// text or as the edits the page also makes (erase, kill, line end). Left out,
// because there the kernel does what no page does: the signal keys (Ctrl+C,
// Ctrl+\, Ctrl+Z), flow control (Ctrl+S, Ctrl+Q), Ctrl+D (an end of input
// ends the run; the typed dialogues test it), literal-next, word erase and
// reprint (Ctrl+V, Ctrl+W, Ctrl+R), BS (the page's line takes it as an erase,
// the kernel's default erase is DEL alone), the arrows and other keys that
// the page keeps out of the line, letters with combining accents and wide
// characters (the kernel erases code points one column each), lines longer
// than the kernel's 4095 bytes, and the digit 0 (a menu choice of 0 would end
// the program).
//
// Where the two cannot show the same, a part of the screen is set aside.
// After a resize, until the screens agree again, the text is compared line
// by line (each terminal wraps a line anew its own way), not row by row. A
// C1 control (U+0080-U+009F) is echoed by the kernel as its bytes, which
// tmux draws as nothing (and then erases one column too many for it), so
// from the line that holds one until the screens meet again only the rows
// above that line are compared (and, after a resize too, nothing of the
// screen); the program's bytes are compared in full. So it is, for the same
// span, for two erases the kernel cannot place: its erase of a tab counts
// columns from the program's last line end as if no row ever wrapped, which
// is wrong where a wrap (of the prompt or of the line) moves the tab to other
// stops, or the last column cuts it short; after a resize with a tab in the
// line (tmux's reflow keeps no cells for the tab, and puts its cursor back
// over them); and once the
// program has written into the line being typed, neither knows where the
// line began (the kernel's backspaces, which tmux takes back up a wrapped
// row and xterm.js does not, and its tab stops, go by its own count).
"use strict";
const fs = require("fs");
const path = require("path");
const { spawnSync } = require("child_process");
const { texts, waitingFor, temporaryFolder, sleep, onCleanUp } = require("./browser/conventions");
const Line = require(path.join(__dirname, "..", "..", "web", "line.js"));

const TMUX = process.env.CONVERSOR_TMUX || "/usr/bin/tmux";
const STRACE = process.env.CONVERSOR_STRACE || "/usr/bin/strace";
const MENU_PROMPT = texts.menu_prompt.trim();

// Why the test cannot run here (a missing tool, with its Debian package), or
// null.
function unavailable() {
  for (const [file, debian] of [[TMUX, "tmux"], [STRACE, "strace"]]) {
    if (!fs.existsSync(file)) {
      return `${file} not found (apt-get install ${debian})`;
    }
  }
  for (const [tool, debian] of [["cmake", "cmake"], ["ninja", "ninja-build"], ["c++", "g++"]]) {
    if (spawnSync("sh", ["-c", `command -v ${tool}`]).status !== 0) {
      return `${tool} not found (apt-get install ${debian})`;
    }
  }
  return null;
}

// A tool run to its end, within a time limit; its output, or an error.
function run(command, args, what, timeout = 60000) {
  const r = spawnSync(command, args, { timeout, encoding: "utf8",
    env: { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8", TERM: "xterm-256color" } });
  if (r.status !== 0) {
    throw new Error(`${what}: ${command} ${args.join(" ")}: ` +
                    `${r.error || `status ${r.status}`}\n${r.stdout}${r.stderr}`);
  }
  return r.stdout;
}

function buildNative(source) {
  const build = path.join(temporaryFolder("conversor-native-"), "native");
  waitingFor("the native program's build");
  run("cmake", ["-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                "-DCONVERSOR_TESTS=OFF"], "the native program's configure step", 120000);
  run("cmake", ["--build", build, "--target", "conversor"], "the native program's build", 240000);
  return path.join(build, "conversor");
}

// ---- The seeded draw (mulberry32): one seed, one sequence of steps.

function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  const pick = (list) => list[below(list.length)];
  const weighted = (table) => {
    let r = next() * table.reduce((sum, [w]) => sum + w, 0);
    for (const [w, value] of table) {
      r -= w;
      if (r < 0) {
        return value;
      }
    }
    return table[table.length - 1][1];
  };
  return { next, below, pick, weighted };
}

// Printable text: digits (no 0), letters, blanks and signs, Spanish letters.
const PRINTABLE = "123456789123456789abcxyzABC +-.,;:()/*#";
const ACCENTED = Array.from("áéíóúüñÁÉÍÓÚÜÑ¿¡ºª€");
// C0 controls the kernel's line takes as text (echoed ^X); ESC among them.
const C0_TEXT = [0x00, 0x01, 0x02, 0x05, 0x06, 0x07, 0x0b, 0x0c, 0x0e, 0x0f, 0x10, 0x14,
                 0x18, 0x19, 0x1b, 0x1d, 0x1e, 0x1f].map((c) => String.fromCharCode(c));
// Ctrl+letter keys whose data is such a control character.
const CTRL_KEYS = ["a", "b", "e", "f", "g", "k", "l", "n", "p", "t", "x", "y"];
const C1 = Array.from({ length: 32 }, (_, i) => String.fromCharCode(0x80 + i));
// Sequences that would act on a terminal that obeyed them: clear, colours,
// invisible text, mouse reporting, a title, a link, a reset.
const SEQUENCES = ["\x1b[2J", "\x1b[8m", "\x1b[31;1m", "\x1b[?1000h", "\x1b]0;título\x07",
                   "\x1b]8;;http://127.0.0.1:9/\x1b\\enlace\x1b]8;;\x1b\\", "\x1bc", "\x1b[A",
                   "\x1b[H", "\x9b2J", "\x9b8m", "\x9d11;#ffffff\x9c", "\x9b?1000h"];
// Window sizes to resize to: a phone upright and on its side, a tablet, a
// desktop.
const VIEWPORTS = [[390, 844], [844, 390], [768, 1024], [1024, 720], [1280, 800]];

function text(r, length) {
  let s = "";
  for (let i = 0; i < length; i++) {
    s += r.next() < 0.12 ? r.pick(ACCENTED) : r.pick(PRINTABLE);
  }
  return s;
}

function pasted(r) {
  const parts = [];
  for (let n = 1 + r.below(5); n > 0; n--) {
    parts.push(r.weighted([
      [4, () => text(r, 1 + r.below(8))],
      [3, () => r.pick(C0_TEXT)],
      [2, () => r.pick(C1)],
      [2, () => r.pick(SEQUENCES)],
      [1, () => r.pick(["\t", "\x7f", "\x15"])],
      [2, () => r.pick(["\r", "\n", "\r\n"])],
    ])());
  }
  return parts.join("");
}

// One step: { kind, ... } with what it gives. `only`, when given, is the
// kinds drawn (type, key, paste, resize, click).
const STEPS = [
  [6, "type", (r) => ({ kind: "type", text: text(r, 1 + r.below(6)) })],
  [1, "type", (r) => ({ kind: "type", text: text(r, 60 + r.below(300)) })],
  [6, "key", () => ({ kind: "key", key: "Enter" })],
  [2, "key", () => ({ kind: "key", key: "Tab" })],
  [4, "key", (r) => ({ kind: "key", key: "Backspace", times: 1 + r.below(4) })],
  [2, "key", () => ({ kind: "key", key: "Ctrl+U" })],
  [2, "key", (r) => ({ kind: "key", key: `Ctrl+${r.pick(CTRL_KEYS).toUpperCase()}` })],
  [5, "paste", (r) => ({ kind: "paste", text: pasted(r) })],
  [1, "resize", (r) => ({ kind: "resize", viewport: r.pick(VIEWPORTS) })],
  [1, "click", () => ({ kind: "click" })],
];

// The kernel's line holds 4095 bytes; what comes beyond them is dropped.
// A step that would take the line being typed near that is drawn as Enter
// instead, so that no seed reaches it.
const LINE_BYTES = 4000;
// The line's characters (their byte counts) once `bytes` are typed at it, as
// the kernel edits it; null if it grew past LINE_BYTES on the way.
function kernelLine(line, bytes) {
  line = line.slice();
  let size = line.reduce((sum, n) => sum + n, 0);
  for (const c of bytes) {
    if (c === "\r" || c === "\n" || c === "\x15") {
      line = [];
      size = 0;
    } else if (c === "\x7f") {
      size -= line.pop() || 0;
    } else {
      const n = Buffer.byteLength(c, "utf8");
      line.push(n);
      size += n;
      if (size > LINE_BYTES) {
        return null;
      }
    }
  }
  return line;
}

function steps(seed, count, only = null) {
  const r = random(seed);
  const table = STEPS.filter(([, kind]) => !only || only.includes(kind))
    .map(([w, , make]) => [w, make]);
  let line = [];
  return Array.from({ length: count }, () => {
    let s = r.weighted(table)(r);
    let after = kernelLine(line, nativeBytes(s));
    if (after === null) {
      s = { kind: "key", key: "Enter" };
      after = [];
    }
    line = after;
    return s;
  });
}

// ---- The native program at a real terminal: a tmux pane of its own, the
// program under strace, which records every read with its bytes.

class Native {
  constructor(program, cols, rows) {
    Native.count = (Native.count || 0) + 1;
    this.socket = `conversor-diff-${process.pid}-${Native.count}`;
    this.log = path.join(temporaryFolder("conversor-strace-"), "reads");
    onCleanUp(() => spawnSync(TMUX, ["-L", this.socket, "kill-server"], { timeout: 10000 }));
    const command = `stty sane iutf8 echoctl; exec ${STRACE} -o ${this.log} -e trace=read,write ` +
      `-e signal=none -xx -s 65536 ${program}`;
    this.tmux("new-session", "-d", "-x", `${cols}`, "-y", `${rows}`, command,
              ";", "set-option", "-w", "remain-on-exit", "on");
    this.tracer = Number(this.tmux("display-message", "-p", "#{pane_pid}").trim());
  }

  close() {
    spawnSync(TMUX, ["-L", this.socket, "kill-server"], { timeout: 10000 });
  }

  tmux(...args) {
    return run(TMUX, ["-u", "-f", "/dev/null", "-L", this.socket, ...args], "tmux", 20000);
  }

  // Bytes written to the terminal as its keyboard sends them.
  send(bytes) {
    const hex = Array.from(Buffer.from(bytes, "utf8"), (b) => b.toString(16).padStart(2, "0"));
    for (let i = 0; i < hex.length; i += 512) {
      this.tmux("send-keys", "-H", ...hex.slice(i, i + 512));
    }
  }

  resize(cols, rows) {
    this.tmux("resize-window", "-x", `${cols}`, "-y", `${rows}`);
  }

  // The program, strace's child; null once it has ended.
  program() {
    try {
      const children = fs.readFileSync(`/proc/${this.tracer}/task/${this.tracer}/children`,
                                       "utf8").trim();
      return children ? Number(children.split(" ")[0]) : null;
    } catch (e) {
      return null;
    }
  }

  // Whether the program is blocked in a read of its standard input.
  waiting() {
    const pid = this.program();
    if (pid === null) {
      return false;
    }
    try {
      return /^0 0x0 /.test(fs.readFileSync(`/proc/${pid}/syscall`, "utf8"));
    } catch (e) {
      return false;
    }
  }

  screen() {
    const rows = this.tmux("capture-pane", "-p").replace(/\n$/, "").split("\n")
      .map((l) => l.trimEnd());
    const [x, y, base] = this.tmux("display-message", "-p",
                                   "#{cursor_x} #{cursor_y} #{history_size}").trim().split(" ")
      .map(Number);
    return { rows, cursor: { x, y, base } };
  }

  // What strace has written of the program's reads and writes so far ("" before
  // its first line).
  traced() {
    try {
      return fs.readFileSync(this.log, "utf8");
    } catch (e) {
      return "";
    }
  }

  // How many times the program has cleared the screen.
  clears() {
    const log = this.traced();
    return log.split("\\x1b\\x5b\\x48\\x1b\\x5b\\x32\\x4a").length - 1;
  }

  // How many writes the program has made.
  programWrites() {
    const log = this.traced();
    return (log.match(/^write\(1,/gm) || []).length;
  }

  // The text from the top of the scroll-back, a wrapped row joined to the
  // row before it.
  lines() {
    return this.tmux("capture-pane", "-p", "-J", "-S", "-").replace(/\n$/, "").split("\n");
  }

  // The column the kernel counts the cursor at after the program's last
  // write, as n_tty counts its output: from the program's last line end, a
  // tab to the next stop of eight, a backspace one back, other controls and
  // UTF-8's continuation bytes nothing, any other byte one. The rows that
  // the terminal wraps are not seen: the count goes on past them. (The echo
  // counts too: a line end echoed after the program's last write starts
  // again from the first column.)
  column() {
    const log = this.traced();
    let column = 0;
    for (const m of log.matchAll(/^write\(1, "((?:\\x[0-9a-f]{2})*)"/gm)) {
      for (const h of m[1].match(/[0-9a-f]{2}/g) || []) {
        const b = parseInt(h, 16);
        if (b === 0x0a || b === 0x0d) {
          column = 0;
        } else if (b === 0x09) {
          column = (Math.floor(column / 8) + 1) * 8;
        } else if (b === 0x08) {
          column = Math.max(0, column - 1);
        } else if (!(b < 0x20 || b === 0x7f || (b >= 0x80 && b <= 0xbf))) {
          column += 1;
        }
      }
    }
    return column;
  }

  // What the program has read from its standard input, as bytes in a string
  // of code points 0 to 255.
  reads() {
    const log = this.traced();
    let got = "";
    for (const m of log.matchAll(/^read\(0, "((?:\\x[0-9a-f]{2})*)"/gm)) {
      got += m[1].replace(/\\x([0-9a-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));
    }
    return got;
  }
}

// ---- The page, through the tests' browser layer.

async function pageScreen(page) {
  return page.evaluate(() => ({
    rows: Array.from(document.querySelectorAll(".xterm-rows > div"),
                     (row) => row.textContent.replace(/\u00a0/g, " ").trimEnd()),
    cursor: window.conversor.cursor,
  }));
}

// A paste as a user makes one: the text copied for real to the clipboard,
// then Ctrl+V in the terminal.
async function paste(page, value) {
  await page.copy(value);
  await page.chord(["Control"], "v");
}

// What a terminal sends for a key; a terminal's paste sends its line ends as
// Enter (CR), as xterm.js and tmux do.
const KEY_BYTES = { Enter: "\r", Tab: "\t", Backspace: "\x7f" };
function nativeBytes(s) {
  if (s.kind === "type") {
    return s.text;
  }
  if (s.kind === "paste") {
    return s.text.replace(/\r?\n/g, "\r");
  }
  if (s.kind === "key") {
    const one = s.key.startsWith("Ctrl+")
      ? String.fromCharCode(s.key.charCodeAt(5) - 0x40) : KEY_BYTES[s.key];
    return one.repeat(s.times || 1);
  }
  return "";
}

async function givePage(page, s) {
  if (s.kind === "type") {
    await page.type(s.text);
  } else if (s.kind === "paste") {
    await paste(page, s.text);
  } else if (s.kind === "key" && s.key.startsWith("Ctrl+")) {
    await page.chord(["Control"], s.key.slice(5).toLowerCase());
  } else if (s.kind === "key") {
    for (let i = 0; i < (s.times || 1); i++) {
      await page.press(s.key);
    }
  } else if (s.kind === "click") {
    // On the quiet line's text, beside the terminal.
    const at = await page.evaluate(() => {
      const r = document.querySelector("footer").getBoundingClientRect();
      return { x: r.left + Math.min(20, r.width / 2), y: r.top + r.height / 2 };
    });
    await page.mouse.click(at.x, at.y);
  }
}

// The page's terminal at the window's size: its columns and rows once they
// stay the same for a moment.
async function resizePage(page, [width, height]) {
  await page.setViewport({ width, height });
  let last = null;
  for (let i = 0; i < 50; i++) {
    await sleep(100);
    const size = await page.evaluate(() => window.conversor.size);
    if (last && size.cols === last.cols && size.rows === last.rows) {
      return size;
    }
    last = size;
  }
  return last;
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Whether the two screens differ only where the cursor stands when the line
// ends in the last column: the page's erase leaves the cursor at that row's
// pending wrap (xterm.js reports its column as the width), and the kernel's
// backspaces leave it on the next row's first cell. The next character goes
// to the same cell from both.
function atWrap(n, p, cols) {
  const { x, y, base } = p.cursor;
  return same(n.rows, p.rows) && base === n.cursor.base && x === cols &&
    n.cursor.x === 0 && n.cursor.y === y + 1 && (p.rows[y] || "").length === cols &&
    (n.rows[y + 1] || "") === "";
}

// Lines without the blanks at their ends, and without the blank lines at the
// end.
function trimmed(lines) {
  const t = lines.map((l) => l.trimEnd());
  while (t.length > 0 && t[t.length - 1] === "") {
    t.pop();
  }
  return t;
}

// Polls until both programs wait for a line with nothing left to read, and
// both screens have stayed the same for a moment; false after the limit.
async function settle(native, page, what, ms = 20000) {
  waitingFor(what);
  const end = Date.now() + ms;
  let last = null;
  while (Date.now() < end) {
    const ready = native.waiting() && await page.evaluate(() => window.conversor.waiting);
    if (ready) {
      const now = { native: native.screen(), page: await pageScreen(page) };
      if (last && same(last, now)) {
        return now;
      }
      last = now;
    } else {
      last = null;
    }
    await sleep(60);
  }
  return null;
}

// Whether the rows above the absolute row `top` (counted from the top of the
// scroll-back) agree, as far as both screens show them: the page's wider
// notation of a C1 control may have scrolled a row more out of sight.
function agreeAbove(n, p, top) {
  const from = Math.max(n.cursor.base, p.cursor.base);
  const rows = (screen) => screen.rows.slice(Math.max(0, from - screen.cursor.base),
                                             Math.max(0, top - screen.cursor.base));
  return same(rows(n), rows(p));
}

// JSON, with DEL and the C1 controls escaped too: printed raw, they would
// act on the terminal that shows the log, or not show at all.
const shown = (v) => JSON.stringify(v)
  .replace(/[\u007f-\u009f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
function showScreens(n, p) {
  const pad = Math.max(...n.rows.map((r) => r.length), 10);
  const lines = [`  ${"terminal".padEnd(pad)} | page`];
  for (let i = 0; i < Math.max(n.rows.length, p.rows.length); i++) {
    const a = n.rows[i] ?? "";
    const b = p.rows[i] ?? "";
    lines.push(`${a === b ? " " : "*"} ${a.padEnd(pad)} | ${b}`);
  }
  lines.push(`  cursor ${shown(n.cursor)} | ${shown(p.cursor)}`);
  return lines.join("\n");
}

function firstDifference(a, b) {
  let at = 0;
  while (at < a.length && at < b.length && a[at] === b[at]) {
    at += 1;
  }
  return at;
}

// The suite's seeds: fixed, so that every run gives the same answer, and
// chosen so that between them they erase tabs and wrapped rows, paste C0
// and C1 controls and resize the window with a line being typed (1 and 6
// are the two first seeds to fail on the pages with those faults planted).
const SUITE_SEEDS = [1, 6];

async function check(browser, file, source) {
  // CONVERSOR_SEED=N replays one run; CONVERSOR_SEED=random draws a new one.
  const asked = process.env.CONVERSOR_SEED;
  const seeds = asked === "random" ? [Math.floor(Math.random() * 2 ** 31)]
    : asked ? [Number(asked)] : SUITE_SEEDS;
  const program = buildNative(source);
  for (const seed of seeds) {
    if (!await checkSeed(browser, file, program, seed)) {
      return false;
    }
  }
  return true;
}

async function checkSeed(browser, file, program, seed) {
  const count = Number(process.env.CONVERSOR_DIFF_STEPS || 40);
  const only = process.env.CONVERSOR_DIFF_ONLY ? process.env.CONVERSOR_DIFF_ONLY.split(",") : null;
  const replay = `CONVERSOR_SEED=${seed}` + (only ? ` CONVERSOR_DIFF_ONLY=${only.join(",")}` : "");
  console.log(`seed ${seed} (${replay} replays the run), ${count} steps` +
              (only ? ` of the kinds ${only.join(", ")}` : ""));
  const page = await browser.open("file://" + path.resolve(file) + "?keep-reads");
  if (!await page.waitForText(MENU_PROMPT, "the first menu")) {
    return false;
  }
  const size = await page.evaluate(() => window.conversor.size);
  const native = new Native(program, size.cols, size.rows);
  let screens = await settle(native, page, "the first menu in both");
  if (!screens) {
    console.log("the programs did not both come to wait for the first menu's choice");
    return false;
  }
  const plan = steps(seed, count, only);
  // The absolute row where the line being typed began, and, while a C1
  // control is in the line or on the screen, the row of its line.
  let lineTop = screens.native.cursor.base + screens.native.cursor.y;
  let lineX = screens.native.cursor.x;
  let lineK = native.column();
  let c1Top = null;
  // The line being typed as the page holds it after the last step, and
  // whether the program has written since it began.
  let line = "";
  let written = false;
  // Whether the window was resized while the line held a tab, until the
  // screens agree again with the line empty, or the program clears them.
  let reflowedTab = false;
  // Why the kernel's erases in `text` cannot be set beside the page's, or
  // null. The line began at the screen's column x, which the kernel counts
  // as its column k (more, when the prompt before it wrapped).
  const unsure = (text, x, k, cols) => {
    if (reflowedTab) {
      return "the window was resized with a tab in the line (tmux's reflow keeps no cells " +
        "for a tab, and its cursor comes back over them)";
    }
    if (/[\u0080-\u009f]/.test(text)) {
      return "a C1 control came after it";
    }
    if (written && text !== "") {
      return "the program wrote into the line";
    }
    // The kernel erases a tab by the width it counts, from its own column;
    // the terminal drew it by its own tab stops and last column.
    for (let i = text.indexOf("\t"); i >= 0; i = text.indexOf("\t", i + 1)) {
      const drawn = Line.layout(text, 0, x, cols, i).before.x;
      const counted = Line.layout(text, 0, k, Infinity, i).before.x;
      const wide = drawn < cols ? Math.min(cols - 1, (Math.floor(drawn / 8) + 1) * 8) - drawn : 0;
      if (wide !== 8 - counted % 8) {
        return "a tab in it is drawn on the screen wider or narrower than the kernel counts it";
      }
    }
    return null;
  };
  let why = null;
  let setAside = 0;
  // Whether the window has been resized since the screens last agreed: the
  // two terminals then wrap the rows they had anew, each its own way, and
  // what must agree is the text, line by line, the line being typed whole.
  let resized = false;
  let tabbed = false;
  let asLines = 0;
  let asText = 0;
  for (const [i, s] of plan.entries()) {
    const what = `step ${i + 1} of ${count}, ${s.kind} ${shown(s.text ?? s.key ?? s.viewport ?? "")}`;
    if (s.kind === "resize") {
      const to = await resizePage(page, s.viewport);
      native.resize(to.cols, to.rows);
      resized = true;
      reflowedTab = reflowedTab || line.includes("\t");
    }
    const clears = native.clears();
    const programWrites = native.programWrites();
    if (s.kind !== "resize") {
      native.send(nativeBytes(s));
      await givePage(page, s);
    }
    screens = await settle(native, page, `both programs to wait, after ${what}`);
    // A step's echo comes before the program's answer to it: a clear in the
    // step wipes a C1 control echoed in it, unless the line still holds one,
    // whose erase would go wrong on the terminal; from then on the rows
    // above the line are compared.
    const before = line;
    line = await page.evaluate(() => window.conversor.line);
    const cols = (await page.evaluate(() => window.conversor.size)).cols;
    written = line !== "" && (written || native.programWrites() > programWrites);
    if (native.clears() > clears) {
      // What is left of the line is no longer on the screen: the rest of it
      // is typed after the prompt.
      lineTop = screens.native.cursor.base + screens.native.cursor.y;
      lineX = screens.native.cursor.x;
      lineK = native.column();
      c1Top = null;
      reflowedTab = false;
      why = unsure(line, lineX, lineK, cols);
      if (why) {
        c1Top = lineTop;
      }
    } else if (c1Top === null) {
      why = unsure(before + (s.text || ""), lineX, lineK, cols) ||
        unsure(line, lineX, lineK, cols);
      if (why) {
        c1Top = lineTop;
      }
    }
    const got = { native: native.reads(), page: await page.evaluate(() => window.conversor.reads()) };
    const problems = [];
    if (!screens) {
      problems.push("the two programs did not both come to wait for a line with nothing to read " +
                    `(terminal: ${native.waiting() ? "waits" : "does not wait"})`);
      screens = { native: native.screen(), page: await pageScreen(page) };
    }
    if (got.native !== got.page) {
      const at = firstDifference(got.native, got.page);
      problems.push(`the programs read different bytes, from byte ${at}:\n` +
                    `  terminal ${shown(got.native.slice(Math.max(0, at - 20), at + 40))}\n` +
                    `  page     ${shown(got.page.slice(Math.max(0, at - 20), at + 40))}`);
    }
    const n = screens.native;
    const p = screens.page;
    if (same(n, p) || atWrap(n, p, cols)) {
      // Set aside until the screens meet again with nothing unsure left in
      // the line.
      reflowedTab = reflowedTab && line !== "";
      if (!unsure(line, lineX, lineK, cols)) {
        c1Top = null;
      }
      resized = false;
      tabbed = false;
    } else if (resized && c1Top !== null) {
      // Both at once: only the bytes are compared.
      setAside += 1;
    } else if (resized) {
      const lines = { native: trimmed(native.lines()),
                      page: trimmed(await page.evaluate(() => window.conversor.lines())) };
      // A tab is a move of the cursor, not text: tmux's reflow keeps no
      // cells for it where the page draws the line again with its tab, so
      // once a line with one has been typed since the resize the lines are
      // compared without their blanks.
      tabbed = tabbed || before.includes("\t") || line.includes("\t");
      const blankless = (ls) => ls.map((l) => l.replace(/ +/g, ""));
      // tmux's reflow can also join a line to the one before it, or put its
      // cursor's empty row at the end of the row above, where xterm.js
      // keeps the line ends (seeds 488 and 561): the text must then be the
      // same once blanks and line ends are left out.
      const text = (ls) => ls.join("").replace(/ +/g, "");
      if (same(lines.native, lines.page) ||
          (tabbed && same(blankless(lines.native), blankless(lines.page)))) {
        asLines += 1;
      } else if (text(lines.native) === text(lines.page)) {
        asText += 1;
      } else {
        problems.push(`the lines differ since the resize:\n${showScreens(
          { rows: lines.native, cursor: "" }, { rows: lines.page, cursor: "" })}`);
      }
    } else if (c1Top !== null && agreeAbove(n, p, c1Top)) {
      setAside += 1;
    } else {
      const where = c1Top === null ? ""
        : ` (above row ${c1Top} from the top of the scroll-back, as ${why})`;
      problems.push(`the screens differ${where}:\n${showScreens(n, p)}`);
    }
    if (problems.length > 0) {
      console.log(`FAILED at ${what} (seed ${seed}):\n  ${problems.join("\n  ")}`);
      console.log(`the steps up to it: ${shown(plan.slice(0, i + 1))}`);
      console.log(`replay: ${replay} CONVERSOR_DIFF_STEPS=${i + 1}`);
      return false;
    }
    // The kernel counts the line from its column when the line's first
    // character came: after the program's last write, or, where a line end
    // was echoed after it, from the first column.
    if (native.programWrites() > programWrites) {
      lineK = native.column();
    } else if (/[\r\n]/.test(nativeBytes(s))) {
      lineK = 0;
      if (line !== "") {
        lineTop = n.cursor.base + n.cursor.y - Line.layout(line, 0, 0, cols).row;
        lineX = 0;
      }
    }
    if (line === "") {
      lineTop = n.cursor.base + n.cursor.y;
      lineX = n.cursor.x;
    }
  }
  const problems = await page.problems();
  for (const problem of problems) {
    console.log(problem);
  }
  console.log(`the page and the terminal agree over ${count} steps (seed ${seed}); ` +
              `${asLines} of them compared line by line after a resize and ${asText} as text ` +
              `only, ${setAside} above a ` +
              `line whose erases are set aside only; ` +
              `${native.reads().length} bytes read by each program`);
  await page.close();
  native.close();
  return problems.length === 0;
}

module.exports = { unavailable, check, steps };
