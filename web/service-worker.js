// The site's service worker. On the first visit it keeps every file of the
// site in a cache named by the version, and from then on answers from that
// cache, so that the page opens and runs with no network. A new version's
// worker, found on a visit online, fills a cache of its own, takes over and
// deletes the old version's; until then the old one goes on serving.
"use strict";
const CACHE = "conversor-@VERSION@";
// Every file of the site; "./" is the page itself (index.html).
const FILES = @FILES@;

self.addEventListener("install", (event) => {
  // Fresh from the server: the browser's own HTTP cache may still hold the
  // files of the version before.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: "reload" }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("conversor-") &&
                                                        name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// What the site holds comes from the cache; any address of the site that
// the browser opens as a page gets the page. Nothing else is answered here.
// The cache is looked in, never opened: opening makes it, and an old
// version's worker still answering while the new one deletes its cache
// would make it again, empty, for good.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  const kept = (what) => caches.match(what, { cacheName: CACHE, ignoreSearch: true });
  event.respondWith((async () => (await kept(request)) ||
                                 (request.mode === "navigate" && await kept("./")) ||
                                 fetch(request))());
});
