// Makes the published site around its page (index.html, already written by
// make-page.js): the web app manifest, the icons it names, drawn from the
// program's icon with rsvg-convert, and the service worker, which lists
// every file of the site for its cache.
//
// usage: node make-site.js SITE VERSION MANIFEST WORKER ICON_SVG RSVG_CONVERT
"use strict";
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [site, version, manifestFile, workerFile, iconSvg, rsvgConvert] = process.argv.slice(2);
const WORKER = "service-worker.js";
const PAGE = "index.html";

if (!fs.existsSync(path.join(site, PAGE))) {
  throw new Error(`no page in ${site}: make-page.js writes it first`);
}

// A maskable icon is cut to a circle, or any other shape, by the system:
// only the circle of 40 % of its size around the centre is sure to show. So
// the drawing is shrunk onto a square of its own background colour until its
// digits (their farthest corner 7 cells across and 7 down from the centre)
// lie inside that circle, each cell a whole number of pixels, to stay sharp.
function maskable(svg, size) {
  // The drawing's own rounded square gives way to the full square of its
  // colour, whose corners the mask shapes.
  const background = /<rect[^>]*fill="([^"]+)"[^>]*\/>/.exec(svg);
  const inner = /<svg[^>]*>([\s\S]*)<\/svg>/.exec(svg)[1].replace(background[0], "");
  const cell = Math.floor((0.4 * size) / (7 * Math.SQRT2));
  const offset = Math.floor((size - 16 * cell) / 2);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" ` +
         `viewBox="0 0 ${size} ${size}">\n<rect width="${size}" height="${size}" ` +
         `fill="${background[1]}"/>\n<svg x="${offset}" y="${offset}" width="${16 * cell}" ` +
         `height="${16 * cell}" viewBox="0 0 16 16">${inner}</svg>\n</svg>\n`;
}

const manifest = JSON.parse(fs.readFileSync(manifestFile, "utf8"));
const svg = fs.readFileSync(iconSvg, "utf8");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "conversor-site-"));
try {
  for (const icon of manifest.icons) {
    const [width, height] = icon.sizes.split("x").map(Number);
    if (width !== height) {
      throw new Error(`the icon ${icon.src} is not square: ${icon.sizes}`);
    }
    let source = iconSvg;
    if ((icon.purpose || "").split(" ").includes("maskable")) {
      source = path.join(work, `maskable-${width}.svg`);
      fs.writeFileSync(source, maskable(svg, width));
    }
    execFileSync(rsvgConvert, ["-w", `${width}`, "-h", `${height}`, "-o",
                               path.join(site, icon.src), source]);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
fs.copyFileSync(manifestFile, path.join(site, path.basename(manifestFile)));

// The worker keeps every file of the site but itself; the page goes by the
// site's own address, "./".
const files = fs.readdirSync(site).filter((f) => f !== WORKER).sort()
  .map((f) => (f === PAGE ? "./" : f));
const worker = fs.readFileSync(workerFile, "utf8").replace(/@VERSION@/g, version)
  .replace("@FILES@", () => JSON.stringify(files));
fs.writeFileSync(path.join(site, WORKER), worker);
