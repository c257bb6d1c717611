// The site's service worker. On the first visit it keeps every file of the
// site in a cache of its own, and from then on answers from that cache, so
// that the page opens and runs with no network. A new version's worker,
// found on a visit online, fills a cache of its own, takes over and deletes
// the old version's; until then the old one goes on serving.
//
// The site may be one of several things on its origin: served at the root
// beside other pages, or one of two copies in folders side by side (a
// classroom's and a trial's). So it answers only for its own files and its
// own page addresses, and it keeps and deletes only its own caches.
"use strict";
const VERSION = "@VERSION@";
// Every file of the site; "./" is the page itself (index.html).
const FILES = @FILES@;

// The folder this copy is served from, which is the worker's scope.
const FOLDER = new URL("./", self.location).href;
// A cache's name is its copy's scope and its version, apart by blanks: an
// address holds no blank, so no copy's names begin with another's. Nor do
// they begin with "conversor-", the names of the versions before, whose
// workers delete every cache named so when they take over.
const PREFIX = `conversor ${self.registration.scope} `;
const CACHE = PREFIX + VERSION;
// The addresses answered here, without their query: the site's files, and
// the addresses that open its page.
const OWN = new Set(FILES.map((file) => new URL(file, self.location).href));
const PAGES = new Set([FOLDER, new URL("index.html", FOLDER).href]);

self.addEventListener("install", (event) => {
  // Fresh from the server: the browser's own HTTP cache may still hold the
  // files of the version before.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: "reload" }))))
    .then(() => self.skipWaiting()));
});

// A file directly in this copy's folder: a copy in a folder within it has
// files of its own.
const mine = (address) => address.startsWith(FOLDER) &&
                          !address.slice(FOLDER.length).includes("/");

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) {
        await caches.delete(name);
      } else if (name.startsWith("conversor-") &&
                 await caches.match(FOLDER, { cacheName: name })) {
        // A version before this one named its cache by the version alone,
        // which two copies of that version share: only this copy's files go,
        // and the cache once none is left.
        const cache = await caches.open(name);
        for (const request of await cache.keys()) {
          if (mine(request.url)) {
            await cache.delete(request);
          }
        }
        if ((await cache.keys()).length === 0) {
          await caches.delete(name);
        }
      }
    }
    await self.clients.claim();
  })());
});

// What the site holds comes from the cache, and its page addresses opened as
// pages get the page; if the cache has lost it, the network. Anything else
// of the origin is not answered here: the browser asks the server.
// The cache is looked in, never opened: opening makes it, and an old
// version's worker still answering while the new one deletes its cache
// would make it again, empty, for good.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  const address = new URL(request.url);
  address.search = "";
  const page = request.mode === "navigate" && PAGES.has(address.href);
  if (request.method !== "GET" || !(page || OWN.has(address.href))) {
    return;
  }
  const kept = (what) => caches.match(what, { cacheName: CACHE, ignoreSearch: true });
  event.respondWith((async () => (await kept(page ? FOLDER : request)) || fetch(request))());
});
