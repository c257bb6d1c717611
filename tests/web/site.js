// The published site (build/web/site/) in a browser, served over
// http://127.0.0.1 by a small server that each run starts and stops, under
// a folder of its own as on a project's GitHub Pages site, with the same
// Cache-Control of ten minutes: installable, kept for use offline by its
// service worker, replaced by the next version's site once that is visited
// online, and keeping to its own folder: the origin's other addresses, and
// another copy's cache, are not its own.
//
// usage: node site.js CASE ENGINE SITE NEXT_SITE
//   ENGINE is chromium, firefox or webkit; NEXT_SITE is the same site built
//   with the next version.
//   installable  Chromium finds the site installable and reads its manifest
//                (its DevTools protocol alone tells either)
//   offline      after a first visit, with the server stopped (and in
//                Chromium the page's network off), a reload shows the menu
//                and a conversion works
//   update       the next version's site, at the same address, replaces the
//                first once visited online; until then the first works offline
//   root         served at the origin's root, beside another application's
//                page and addresses the server has not: those reach the
//                server and show its answer, while the site's own page
//                addresses open offline
//   copies       two copies on one origin, of two versions, of one version
//                and then one updated, beside a copy as the versions before
//                published it, or with caches named as before: each keeps its
//                own cache, and both open offline
//
// Exits 0 when the case holds, 1 when not, 77 (skipped) when the engine is
// missing. CONVERSOR_TEST_TIMEOUT (seconds) bounds the run.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const bridge = require("./browser/browsers");
const { readPng } = require("./png");
const { texts, waitingFor } = bridge;

const WORKER = "service-worker.js";
const MANIFEST = "manifest.webmanifest";
// The folder the site is published under, as a project's site is.
const BASE = "/conversor/";
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                ".webmanifest": "application/manifest+json", ".png": "image/png" };

// A static server of folders, each under an address of its own (the longest
// that fits a request wins), which can be stopped and started again on the
// same port: the sites' addresses stay the same. What no folder holds is a
// plain 404, with a text to tell it by.
const NOT_FOUND = "404: no hay tal archivo";
class Server {
  constructor() {
    this.routes = [];
    this.port = 0;
    this.requests = [];
    this.server = null;
  }

  // `routes` maps an address that ends in "/" to the folder served there; a
  // folder alone is served under BASE. Gives the origin.
  async start(routes) {
    this.routes = Object.entries(typeof routes === "string" ? { [BASE]: routes } : routes)
      .sort((a, b) => b[0].length - a[0].length);
    this.server = http.createServer((request, response) => {
      const where = new URL(request.url, "http://x").pathname;
      this.requests.push(where);
      let file = null;
      const route = this.routes.find(([prefix]) => where.startsWith(prefix));
      if (route) {
        const rest = where.slice(route[0].length) || "index.html";
        file = rest.includes("/") ? null : path.join(route[1], rest);
      }
      if (file && fs.existsSync(file) && fs.statSync(file).isFile()) {
        response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "text/plain",
                                  "Cache-Control": "max-age=600" });
        response.end(fs.readFileSync(file));
      } else {
        response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
        response.end(NOT_FOUND);
      }
    });
    await new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(this.port, "127.0.0.1", resolve);
    });
    this.port = this.server.address().port;
    return `http://127.0.0.1:${this.port}`;
  }

  // Whether the server was asked for `where` since the mark; the mark is the
  // number of requests at the time.
  asked(where, mark = 0) {
    return this.requests.slice(mark).includes(where);
  }

  // No answer at all any more, as with the network gone.
  async stop() {
    const server = this.server;
    this.server = null;
    await new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
  }
}

const version = (folder) =>
  /data-version="([^"]+)"/.exec(fs.readFileSync(path.join(folder, "index.html"), "utf8"))[1];

// What the worker must keep: every file the site publishes but itself, the
// page by the site's own address.
const siteFiles = (folder, url) => fs.readdirSync(folder).filter((f) => f !== WORKER)
  .map((f) => (f === "index.html" ? url : url + f)).sort();

// The worker that controls the page, and the caches that hold any of one
// copy's files: which of them each holds, and the version of the page it
// holds. The caches are looked in, never opened: opening one makes it, and
// would make again, empty, a cache that the worker is deleting meanwhile.
function workerState(files, page) {
  return (async () => {
    const held = {};
    for (const name of await caches.keys()) {
      const here = [];
      let version = null;
      for (const file of files) {
        const response = await caches.match(file, { cacheName: name });
        if (response) {
          here.push(file);
        }
        if (response && file === page) {
          version = (/data-version="([^"]+)"/.exec(await response.text()) || [null, null])[1];
        }
      }
      if (here.length > 0) {
        held[name] = { files: here, version };
      }
    }
    const controller = navigator.serviceWorker.controller;
    return { controller: controller ? controller.scriptURL : null, caches: held };
  })();
}

// The workers of the page's registration, as its state at a failure.
function registration() {
  return navigator.serviceWorker.getRegistration().then((r) => r && Object.fromEntries(
    ["installing", "waiting", "active"].map((k) => [k, r[k] && `${r[k].scriptURL} ` +
                                                         r[k].state])));
}

// The copy of the site at `url`, of `folder`'s version, kept whole in one
// cache, the only one that holds any of its files; and, when `controlled`, the
// page under that copy's worker. False when that does not come.
async function waitForCache(page, folder, url, what, controlled = true) {
  const files = siteFiles(folder, url);
  const kept = (state) => Object.values(state.caches);
  const holds = (state) => (!controlled || state.controller === url + WORKER) &&
    kept(state).length === 1 && JSON.stringify(kept(state)[0]) ===
    JSON.stringify({ files, version: version(folder) });
  waitingFor(what);
  // A new worker is installed after the visit, in the background: on a
  // loaded machine that takes seconds.
  const end = Date.now() + 30000;
  let state;
  for (;;) {
    state = await page.evaluate(workerState, files, url);
    if (holds(state) || Date.now() > end) {
      break;
    }
    await bridge.sleep(100);
  }
  console.log(`${what}: ${JSON.stringify(state)}`);
  if (!holds(state)) {
    console.log(`expected ${controlled ? `the page under ${url + WORKER}, and ` : ""}one ` +
                `cache of ${url}'s files, all ${files.length}, its page version ${version(folder)}`);
    console.log(`the registration: ${JSON.stringify(await page.evaluate(registration))}`);
    return false;
  }
  return true;
}

// Opens the site again (a reload), and in it: the menu, a conversion typed
// by the user, and the version the page says it is.
async function reload(page, url, expected, what) {
  waitingFor(`the page again, ${what}`);
  await page.goto(url);
  await page.waitFor(() => window.conversor !== undefined, [], `the program, ${what}`);
  let ok = await page.waitForText(texts.menu_prompt.trim(), `the menu, ${what}`);
  if (ok) {
    await page.type("3");
    await page.press("Enter");
    ok = await page.waitForText(texts.continue, `the announcement, ${what}`);
  }
  if (ok) {
    await page.press("Enter");
    ok = await page.waitForText(texts.number_prompt.trim(), `the prompt, ${what}`);
  }
  if (ok) {
    await page.type("255");
    await page.press("Enter");
    ok = await page.waitForText(bridge.resultLine(255, "FF", 16), `the result, ${what}`);
  }
  const shown = await page.evaluate(() => document.documentElement.dataset.version);
  console.log(`${what}: version ${shown}, ${ok ? "a conversion works" : "no conversion"}`);
  return ok && shown === expected;
}

// The network off: the server stopped, and in Chromium the page offline too,
// through one DevTools session a page.
const sessions = new WeakMap();
async function offline(page, server, on) {
  if (page.engine === "chromium") {
    if (!sessions.has(page)) {
      const session = await page.createCDPSession();
      await session.send("Network.enable");
      sessions.set(page, session);
    }
    const cdp = sessions.get(page);
    await cdp.send("Network.emulateNetworkConditions",
                   { offline: on, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  }
  if (on) {
    await server.stop();
  }
}

// What the page reported as wrong, or broke of its policy; and whether it
// asked for anything outside the sites at `urls`.
async function problems(page, ...urls) {
  const found = await page.problems();
  for (const v of await page.evaluate(() => window.policyViolations || [])) {
    found.push(`policy violation: ${v}`);
  }
  for (const r of await page.requests()) {
    if (!urls.some((url) => r.startsWith(url)) && !r.startsWith("data:")) {
      found.push(`a request outside the site: ${r}`);
    }
  }
  return found;
}

// The first visit, then a reload with the network off.
async function firstVisitThenOffline(browser, server, site) {
  const url = await server.start(site) + BASE;
  const page = await browser.open(url);
  let ok = await waitForCache(page, site, url, "the first visit");
  if (ok) {
    await offline(page, server, true);
    ok = await reload(page, url, version(site), "offline");
  }
  return { page, url, ok };
}

async function checkOffline(browser, site) {
  const server = new Server();
  const { page, url, ok } = await firstVisitThenOffline(browser, server, site);
  const found = await problems(page, url);
  found.forEach((p) => console.log(p));
  return ok && found.length === 0;
}

async function checkUpdate(browser, site, next) {
  if (version(site) === version(next)) {
    console.log(`both sites are version ${version(site)}`);
    return false;
  }
  const server = new Server();
  const first = await firstVisitThenOffline(browser, server, site);
  if (!first.ok) {
    return false;
  }
  const { page, url } = first;
  // The next version, at the same address, once online again: the visit that
  // finds it still shows the page kept, and the new worker replaces the old
  // one's cache meanwhile; the page then opened is the new one, online and
  // offline.
  await server.start(next);
  await offline(page, server, false);
  waitingFor("a visit online");
  await page.goto(url);
  let ok = await waitForCache(page, next, url, "after a visit online") &&
           await reload(page, url, version(next), "online, once replaced");
  if (ok) {
    await offline(page, server, true);
    ok = await reload(page, url, version(next), "offline, once replaced");
  }
  const found = await problems(page, url);
  found.forEach((p) => console.log(p));
  return ok && found.length === 0;
}

// Another application of the origin, beside the site served at its root: a
// page and the script it loads, whose title says that both came from the
// server.
const OTHER_TITLE = "Otra aplicación";
function otherApplication() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "conversor-otra-"));
  fs.writeFileSync(path.join(folder, "index.html"),
                   `<!DOCTYPE html>\n<html lang="es"><head><meta charset="utf-8"><title>-</title>` +
                   `<script src="app.js"></script></head><body><p>${OTHER_TITLE}</p></body></html>\n`);
  fs.writeFileSync(path.join(folder, "app.js"), `document.title = ${JSON.stringify(OTHER_TITLE)};\n`);
  return folder;
}

// The origin's addresses that are not the site's, with the site at its root:
// opened as pages, each reaches the server (every request named) and shows
// what the server answers, never the converter.
const NOT_THE_SITE = [
  { where: "/otra-app/", asked: ["/otra-app/", "/otra-app/app.js"], title: OTHER_TITLE },
  { where: "/no-existe.txt", asked: ["/no-existe.txt"], text: NOT_FOUND },
  { where: "/carpeta/", asked: ["/carpeta/"], text: NOT_FOUND },
];

async function checkRoot(browser, site) {
  const other = otherApplication();
  const server = new Server();
  try {
    const url = await server.start({ "/": site, "/otra-app/": other }) + "/";
    const page = await browser.open(url);
    let ok = await waitForCache(page, site, url, "the first visit, at the origin's root");
    for (const c of ok ? NOT_THE_SITE : []) {
      const mark = server.requests.length;
      waitingFor(`${c.where}, online`);
      await page.goto(url + c.where.slice(1));
      const shown = await page.waitFor((title, text) => {
        const body = document.body ? document.body.innerText.trim() : "";
        return (title ? document.title === title : body === text) && [document.title, body];
      }, [c.title || null, c.text || null], `what the server answers for ${c.where}`, 5000) ||
        await page.evaluate(() => [document.title, document.body ? document.body.innerText
          .trim().slice(0, 80) : ""]);
      const missed = c.asked.filter((where) => !server.asked(where, mark));
      const holds = missed.length === 0 && (c.title ? shown[0] === c.title : shown[1] === c.text);
      console.log(`${c.where}: shows ${JSON.stringify(shown)}` +
                  (missed.length ? `; the server was not asked for ${missed.join(", ")}` : ""));
      ok = ok && holds;
    }
    // The site's own page addresses still open it with the network off.
    if (ok) {
      await offline(page, server, true);
      for (const where of [url, url + "index.html"]) {
        ok = ok && await reload(page, where, version(site), `offline, at ${where}`);
      }
    }
    // Chromium may report each missing page opened here as a resource that
    // failed to load: those the case opened on purpose.
    const found = (await problems(page, url)).filter((p) => !p.includes("status of 404"));
    found.forEach((p) => console.log(p));
    return ok && found.length === 0;
  } finally {
    if (server.server) {
      await server.stop();
    }
    fs.rmSync(other, { recursive: true, force: true });
  }
}

// Two copies of the site on one origin, as a classroom's and a trial's,
// each visited online in turn (and then, with `update`, the first's folder
// holding that site, visited online again): each keeps its own cache whole,
// and offline each opens as its own version and converts. The second may be
// the site as a version before published it.
const FIRST = "/conversor/";
const SECOND = "/conversor-beta/";
// With `legacy`, caches as the versions before named them, by the version
// alone, are there before the update: LEGACY says which addresses each holds
// (FIRST's, or those of a third copy that is not served now) and which of
// them must be left, those of the third copy alone.
const THIRD = "/conversor-2024/";
const COPIES = [
  { what: "two versions", first: "site", second: "next" },
  { what: "beside a copy of a version before", first: "site", second: "before" },
  { what: "one version, then the first updated", first: "site", second: "site", update: "next" },
  { what: "caches named as before, then the first updated", first: "site", second: "site",
    update: "next", legacy: true },
];
const LEGACY = {
  "conversor-1.2.0": { holds: [FIRST, FIRST + "icon-192.png", THIRD], left: [THIRD] },
  "conversor-1.1.0": { holds: [FIRST], left: null },
  "conversor-1.0.0": { holds: [THIRD, THIRD + "icon-192.png"],
                       left: [THIRD, THIRD + "icon-192.png"] },
};

// The site as the versions before published it: their worker named its
// cache by the version alone, and deleted every other cache named so when
// it took over. Made in a folder of its own, removed with the run.
function siteBefore(site) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "conversor-before-"));
  bridge.onCleanUp(() => fs.rmSync(folder, { recursive: true, force: true }));
  for (const file of fs.readdirSync(site).filter((f) => f !== WORKER)) {
    fs.copyFileSync(path.join(site, file), path.join(folder, file));
  }
  const files = fs.readdirSync(site).filter((f) => f !== WORKER)
    .map((f) => (f === "index.html" ? "./" : f));
  fs.writeFileSync(path.join(folder, WORKER), `"use strict";
const CACHE = "conversor-1.3.0";
self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(${JSON.stringify(files)}))
    .then(() => self.skipWaiting()));
});
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("conversor-") &&
                                                        name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") {
    return;
  }
  const kept = (what) => caches.match(what, { cacheName: CACHE, ignoreSearch: true });
  event.respondWith((async () => (await kept(request)) ||
                                 (request.mode === "navigate" && await kept("./")) ||
                                 fetch(request))());
});
`);
  return folder;
}

// Makes the caches of `legacy` (name: addresses), or reads which addresses
// each holds, null for a cache that is gone.
function legacyCaches(legacy, make) {
  return (async () => {
    const held = {};
    for (const [name, addresses] of Object.entries(legacy)) {
      if (make) {
        const cache = await caches.open(name);
        for (const address of addresses) {
          await cache.put(address, new Response(address));
        }
      }
      held[name] = await caches.has(name) ? (await (await caches.open(name)).keys())
        .map((r) => r.url).sort() : null;
    }
    return held;
  })();
}

async function twoCopies(browser, folders, c) {
  const server = new Server();
  const routes = (first) => ({ [FIRST]: folders[first], [SECOND]: folders[c.second] });
  const origin = await server.start(routes(c.first));
  const [first, second] = [origin + FIRST, origin + SECOND];
  let firstFolder = folders[c.first];
  const page = await browser.open(first);
  try {
    let ok = await waitForCache(page, firstFolder, first, `${c.what}: the first copy visited`);
    if (ok) {
      waitingFor(`${c.what}: the second copy`);
      await page.goto(second);
      ok = await waitForCache(page, folders[c.second], second,
                              `${c.what}: the second copy visited`);
    }
    const legacy = (list) => Object.fromEntries(Object.entries(LEGACY).map(([name, l]) =>
      [name, l[list] && l[list].map((where) => origin + where).sort()]));
    if (ok && c.legacy) {
      const made = await page.evaluate(legacyCaches, legacy("holds"), true);
      console.log(`${c.what}: caches named as before: ${JSON.stringify(made)}`);
    }
    if (ok && c.update) {
      await server.stop();
      await server.start(routes(c.update));
      firstFolder = folders[c.update];
      // Visited twice: WebKit looks for a new worker on a visit that comes
      // from a page of the same copy, not from another copy's.
      waitingFor(`${c.what}: the first copy, updated`);
      await page.goto(first);
      await page.goto(first);
      ok = await waitForCache(page, firstFolder, first, `${c.what}: the first copy updated`);
    }
    ok = ok && await waitForCache(page, firstFolder, first, `${c.what}: the first copy kept`,
                                  false) &&
         await waitForCache(page, folders[c.second], second, `${c.what}: the second copy kept`,
                            false);
    if (ok && c.legacy) {
      const left = await page.evaluate(legacyCaches, legacy("holds"), false);
      console.log(`${c.what}: caches named as before, left: ${JSON.stringify(left)}`);
      // In the caches' order: WebDriver gives an object back with its keys sorted.
      const same = (a, b) => JSON.stringify(Object.entries(a).sort()) ===
                             JSON.stringify(Object.entries(b).sort());
      if (!same(left, legacy("left"))) {
        console.log(`expected ${JSON.stringify(legacy("left"))}`);
        ok = false;
      }
    }
    if (ok) {
      await offline(page, server, true);
      ok = await reload(page, first, version(firstFolder), `${c.what}: offline, the first copy`) &&
           await reload(page, second, version(folders[c.second]),
                        `${c.what}: offline, the second copy`);
    }
    const found = await problems(page, first, second);
    found.forEach((p) => console.log(p));
    return ok && found.length === 0;
  } finally {
    if (server.server) {
      await server.stop();
    }
    await page.close();
  }
}

async function checkCopies(browser, site, next) {
  if (version(site) === version(next)) {
    console.log(`both sites are version ${version(site)}`);
    return false;
  }
  let ok = true;
  const before = siteBefore(site);
  for (const c of COPIES) {
    const holds = await twoCopies(browser, { site, next, before }, c);
    console.log(`${c.what}: ${holds ? "both copies kept" : "FAILED"}`);
    ok = ok && holds;
  }
  return ok;
}

const hex = (rgb) => "#" + rgb.match(/\d+/g).slice(0, 3)
  .map((n) => Number(n).toString(16).padStart(2, "0")).join("");

// A PNG's width and height, from its header.
function pngSize(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(signature)) {
    return null;
  }
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// Usable as maskable: opaque everywhere, and outside the circle of 40 % of
// its size around the centre (all that a system's mask is sure to keep) only
// the one background colour, so that no shape of mask cuts the drawing.
function maskableProblem(bytes) {
  let image;
  try {
    image = readPng(bytes);
  } catch (e) {
    return `not a PNG that can be read (${e.message})`;
  }
  const background = image.pixel(0, 0);
  const centre = image.width / 2;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const pixel = image.pixel(x, y);
      if (pixel[3] !== 255) {
        return `not opaque at (${x}, ${y})`;
      }
      if (Math.hypot(x + 0.5 - centre, y + 0.5 - centre) > 0.4 * image.width &&
          !pixel.equals(background)) {
        return `the drawing reaches (${x}, ${y}), outside the safe zone`;
      }
    }
  }
  return null;
}

async function checkInstallable(browser, site) {
  const server = new Server();
  const url = await server.start(site) + BASE;
  const page = await browser.open(url);
  let cdp;
  try {
    cdp = await page.createCDPSession();
  } catch (e) {
    if (e instanceof bridge.NotDelivered) {
      bridge.skipped(`whether a site is installable, and its manifest as read, only Chromium's ` +
                     `DevTools protocol tells, which ${browser.engine} has not`);
    }
    throw e;
  }
  const found = [];
  if (!await waitForCache(page, site, url, "the first visit")) {
    found.push("the page is not under its worker, with the site kept");
  }
  waitingFor("Chromium's verdict on installing the site");
  const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
  console.log(`installability errors: ${JSON.stringify(installabilityErrors)}`);
  if (installabilityErrors.length > 0) {
    found.push("Chromium does not find the site installable");
  }
  const read = await cdp.send("Page.getAppManifest");
  console.log(`manifest at ${read.url}, errors ${JSON.stringify(read.errors)}`);
  if (read.url !== url + MANIFEST || read.errors.length > 0 || !read.data) {
    found.push("Chromium did not read the site's manifest without errors");
  }
  const manifest = JSON.parse(read.data || "{}");
  const shown = await page.evaluate(() => ({
    title: document.title, lang: document.documentElement.lang,
    background: getComputedStyle(document.body).backgroundColor }));
  const resolved = (address) => new URL(address, read.url).href;
  const inSite = (address) => address !== undefined && resolved(address).startsWith(url);
  const expect = [
    // The page's own title, in Spanish, as the app's name; a short one for
    // under its icon, a word of it.
    ["name", manifest.name === shown.title && shown.lang === "es"],
    ["short_name", !!manifest.short_name && manifest.short_name.length <= 12 &&
                   shown.title.split(" ").includes(manifest.short_name)],
    ["lang", manifest.lang === "es"],
    ["start_url", inSite(manifest.start_url)],
    ["scope", inSite(manifest.scope) &&
              resolved(manifest.start_url).startsWith(resolved(manifest.scope))],
    ["display", manifest.display === "standalone"],
    ["background_color", manifest.background_color === hex(shown.background)],
    ["theme_color", manifest.theme_color === hex(shown.background)],
  ];
  for (const [field, holds] of expect) {
    if (!holds) {
      found.push(`the manifest's ${field}: ${JSON.stringify(manifest[field])}`);
    }
  }
  // Each icon as the server gives it: a PNG of the size the manifest says.
  const icons = manifest.icons || [];
  for (const icon of icons) {
    const response = await fetch(new URL(icon.src, read.url));
    const bytes = Buffer.from(await response.arrayBuffer());
    const size = pngSize(bytes);
    console.log(`icon ${icon.src}: ${icon.sizes} ${icon.purpose || "any"}, the file ${size}`);
    if (!response.ok || size !== icon.sizes) {
      found.push(`the icon ${icon.src} is not a PNG of ${icon.sizes}`);
    } else if ((icon.purpose || "").split(" ").includes("maskable")) {
      const problem = maskableProblem(bytes);
      if (problem) {
        found.push(`the icon ${icon.src} is not usable as maskable: ${problem}`);
      }
    }
  }
  const sized = (px, purpose) => icons.some((i) => i.sizes === `${px}x${px}` &&
                                               (i.purpose || "any").split(" ").includes(purpose));
  for (const [px, purpose] of [[192, "any"], [512, "any"], [512, "maskable"]]) {
    if (!sized(px, purpose)) {
      found.push(`no icon of ${px} px for ${purpose}`);
    }
  }
  // The page's policy still refuses any connection, to the site or beyond.
  const tried = await page.evaluate(async (manifestUrl) => {
    const results = [];
    for (const address of [manifestUrl, "http://127.0.0.1:9/"]) {
      try {
        await fetch(address);
        results.push(`allowed ${address}`);
      } catch (e) {
        results.push("refused");
      }
    }
    return results;
  }, read.url);
  if (tried.some((t) => t !== "refused")) {
    found.push(`the page's policy let it connect: ${tried.join(", ")}`);
  }
  await page.evaluate(() => { window.policyViolations = []; });
  found.push(...(await problems(page, url)).filter((p) => !p.includes("127.0.0.1:9") &&
                                                         !p.includes(MANIFEST)));
  found.forEach((p) => console.log(p));
  return found.length === 0;
}

const CASES = {
  copies: (browser, site, next) => checkCopies(browser, site, next),
  root: (browser, site) => checkRoot(browser, site),
  installable: (browser, site) => checkInstallable(browser, site),
  offline: (browser, site) => checkOffline(browser, site),
  update: (browser, site, next) => checkUpdate(browser, site, next),
};

bridge.main(async () => {
  const [name, engine, site, next] = process.argv.slice(2);
  if (!CASES[name] || !bridge.ENGINES.includes(engine)) {
    console.log(`usage: node site.js ${Object.keys(CASES).join("|")} ` +
                `${bridge.ENGINES.join("|")} SITE NEXT_SITE`);
    return false;
  }
  for (const folder of [site, next]) {
    if (!fs.existsSync(path.join(folder || "", "index.html"))) {
      console.log(`no site at ${folder}`);
      return false;
    }
  }
  const browser = await bridge.launch(engine);
  try {
    return await CASES[name](browser, site, next);
  } finally {
    await browser.close();
  }
});
