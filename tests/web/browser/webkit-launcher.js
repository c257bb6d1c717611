// WebKit: WebKitWebDriver drives MiniBrowser over classic WebDriver
// (webdriver.js), on an Xvfb display of this run's own (MiniBrowser has no
// headless mode) or on the display given.
"use strict";
const fs = require("fs");
const net = require("net");
const path = require("path");
const { waitingFor, child } = require("./conventions");
const { startXvfb } = require("./display");
const webdriver = require("./webdriver");

const WEBKIT_DRIVER = process.env.CONVERSOR_WEBKIT_DRIVER || "/usr/bin/WebKitWebDriver";

// MiniBrowser is not on the PATH: it lies in WebKitGTK's folder of the
// machine's architecture. Null when it is not found.
function miniBrowser() {
  if (process.env.CONVERSOR_MINIBROWSER) {
    return process.env.CONVERSOR_MINIBROWSER;
  }
  for (const lib of ["/usr/lib", ...fs.readdirSync("/usr/lib").map((d) => `/usr/lib/${d}`)]) {
    for (const version of ["webkit2gtk-4.1", "webkit2gtk-4.0", "webkitgtk-6.0"]) {
      const file = path.join(lib, version, "MiniBrowser");
      if (fs.existsSync(file)) {
        return file;
      }
    }
  }
  return null;
}

// A port of the loopback that nothing listens on yet, for the driver.
function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function launchWebKit(display) {
  display = display || await startXvfb();
  const port = await freePort();
  waitingFor("WebKitWebDriver to start");
  child(WEBKIT_DRIVER, [`--port=${port}`],
        { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
  return webdriver.session(`http://127.0.0.1:${port}`, { alwaysMatch: {
    "webkitgtk:browserOptions": { binary: miniBrowser(), args: ["--automation"] } } });
}

module.exports = { WEBKIT_DRIVER, miniBrowser, launchWebKit };
