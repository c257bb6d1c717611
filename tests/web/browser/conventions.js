// The web checks' side of tests/harness.py's conventions, for node:
// deadline() bounds the run by CONVERSOR_TEST_TIMEOUT and ends it with
// "TIMEOUT: no answer in N s while waiting for X" (exit 1), waitingFor() names
// what is awaited, a missing browser or tool ends it with "SKIPPED: reason"
// (exit 77), the program's texts come from tests/texts.json, and every child
// and temporary folder is ended with the run.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

const SKIP = 77;
const { texts, resultLine } = require("../texts");

// What the run is waiting for, for the message of a timeout; and what to end
// when it comes.
let waiting = "the browser";
const cleanups = [];

function waitingFor(what) {
  waiting = what;
}

// fn is called when the run ends, however it ends.
function onCleanUp(fn) {
  cleanups.push(fn);
}

function cleanUp() {
  while (cleanups.length > 0) {
    try {
      cleanups.pop()();
    } catch (e) {
      // Ending what is already gone.
    }
  }
}

function deadline(fallback = 60) {
  const seconds = Number(process.env.CONVERSOR_TEST_TIMEOUT || fallback);
  setTimeout(() => {
    console.log(`TIMEOUT: no answer in ${seconds} s while waiting for ${waiting}`);
    cleanUp();
    process.exit(1);
  }, seconds * 1000).unref();
}

function skipped(reason) {
  console.log(`SKIPPED: ${reason}`);
  cleanUp();
  process.exit(SKIP);
}

// Runs a check: true is a pass (0), false a failure (1); an exception is a
// failure that says what was awaited.
function main(check) {
  deadline();
  const failed = (e) => {
    console.log(`${e.stack || e}\n(while waiting for ${waiting})`);
    cleanUp();
    process.exit(1);
  };
  // An error outside the check's own promises (a child's broken pipe) ends
  // the run the same way, so that no display or browser outlives it.
  process.on("uncaughtException", failed);
  check().then((ok) => {
    cleanUp();
    process.exit(ok ? 0 : 1);
  }, failed);
}

function temporaryFolder(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  onCleanUp(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Each tool a test needs and the Debian package it comes from, as
// tests/harness.py reads them.
const tools = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "tools.json"), "utf8"));

// A tool a case needs is missing: the test it belongs to is skipped (never
// passed) for it, naming the package to install.
class ToolMissing extends Error {
  constructor(tool) {
    const from = tools[tool];
    super(`${tool} not found ${from === undefined ? "(no package known: add it to tests/tools.json)"
      : from.startsWith("npm:") ? `(${from})` : `(apt-get install ${from})`}`);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A child in a process group of its own, ended with all it started (the
// driver's browser) when the run ends.
function child(command, args, options) {
  const proc = spawn(command, args, { detached: true, ...options });
  onCleanUp(() => process.kill(-proc.pid, "SIGKILL"));
  return proc;
}

module.exports = { SKIP, texts, resultLine, deadline, waitingFor, skipped, main, onCleanUp,
                   temporaryFolder, sleep, child, ToolMissing };
