// The published site's page only: registers the service worker that keeps
// the site for use without a network, once the page has loaded, so that the
// program starts first. Where no worker can be (a private window, a copy
// opened from disk) the page works as it does without one.
"use strict";
if ("serviceWorker" in navigator) {
  window.addEventListener("load", () => {
    navigator.serviceWorker.register("service-worker.js").catch(() => {});
  });
}
