// Makes the one self-contained page: the template with the program's
// WebAssembly (base64), its glue, the terminal library's script and style,
// and the page's own, all inline. The Content-Security-Policy allows exactly
// these scripts, by their hashes, and no connection or outside source at all.
//
// usage: node make-page.js OUTPUT VERSION TEMPLATE PAGE_CSS TERMINAL_JS
//                          PROGRAM_JS PROGRAM_WASM NODE_MODULES ICON_SVG LINE_JS
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

const [output, version, template, pageCss, terminalJs, programJs, programWasm, modules, iconSvg,
       lineJs] = process.argv.slice(2);

const read = (file) => fs.readFileSync(file, "utf8");
// A source map comment would make a browser's developer tools ask for a file
// that is not there.
const withoutSourceMap = (text) => text.replace(/\n\/\/# sourceMappingURL=\S*\s*$/, "\n");
const xterm = path.join(modules, "@xterm", "xterm");
const fitAddon = path.join(modules, "@xterm", "addon-fit");

// The terminal library's license asks that its notice go with every copy.
const notice = (name, dir) =>
  `/*! ${name}, under this license:\n\n${read(path.join(dir, "LICENSE")).trim()}\n*/\n`;

const parts = {
  XTERM_CSS: read(path.join(xterm, "css", "xterm.css")),
  PAGE_CSS: read(pageCss),
  PROGRAM_WASM: fs.readFileSync(programWasm).toString("base64"),
  XTERM_JS: notice("@xterm/xterm", xterm) + withoutSourceMap(read(path.join(xterm, "lib", "xterm.js"))),
  FIT_JS: notice("@xterm/addon-fit", fitAddon) +
          withoutSourceMap(read(path.join(fitAddon, "lib", "addon-fit.js"))),
  PROGRAM_JS: read(programJs),
  LINE_JS: read(lineJs),
  TERMINAL_JS: read(terminalJs),
};
for (const [name, text] of Object.entries(parts)) {
  // Inline text must not close its own element early.
  if (/<\/(script|style)/i.test(text)) {
    throw new Error(`${name} holds a closing tag and cannot be put inline`);
  }
}

const scripts = ["XTERM_JS", "FIT_JS", "PROGRAM_JS", "LINE_JS", "TERMINAL_JS"];
const hashes = scripts.map(
  (name) => `'sha256-${crypto.createHash("sha256").update(parts[name], "utf8").digest("base64")}'`);
// WebAssembly is compiled from the bytes in the page ('wasm-unsafe-eval');
// styles are inline, and the terminal sets its own; the only image is the
// icon, a data: address in the page. Nothing may be fetched, framed, posted
// or connected to.
const policy = [
  "default-src 'none'",
  `script-src ${hashes.join(" ")} 'wasm-unsafe-eval'`,
  "style-src 'unsafe-inline'",
  "img-src data:",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

// The program's icon, the same drawing as conversor.exe's, as the tab's icon.
const icon = `data:image/svg+xml;base64,${fs.readFileSync(iconSvg).toString("base64")}`;
let page = read(template).replace(/@VERSION@/g, version).replace("@POLICY@", policy)
  .replace("@ICON@", icon);
for (const [name, text] of Object.entries(parts)) {
  // A function, so that "$" in the text is not read as a pattern.
  page = page.replace(`@${name}@`, () => text);
}
fs.writeFileSync(output, page);
