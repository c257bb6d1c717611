// The page as its users reach it: every way text arrives (keys, dictation,
// input methods, on-screen keyboards, pastes, drops, in each engine's order
// of events), copying a result, Tab, the screen of a phone, what a screen
// reader is told, and the page's own words.
//
// Each group is a table of cases in a file of its own, and a test of each
// engine (driver.js reads the groups' names); each case is a function of a
// page that driver.js has opened at the program's first menu, and returns the
// problems it found (none when the case holds), with, where an engine leaves
// it out, why (leftOut). The page is browser/browsers.js's, in any engine:
// puppeteer's verbs that the cases use, and createCDPSession only in
// Chromium. The program's and the page's texts come from tests/texts.json.
"use strict";
const { INPUT } = require("./input");
const { CLIPBOARD } = require("./clipboard");
const { LAYOUT } = require("./layout");
const { PAGE_CASES } = require("./page");
const { LINE } = require("./line");
const { SETTINGS } = require("./settings");
const { LARGE_TEXT } = require("./large-text");

module.exports = {
  GROUPS: { input: INPUT, clipboard: CLIPBOARD, layout: LAYOUT, page: PAGE_CASES, line: LINE,
            settings: SETTINGS, large_text: LARGE_TEXT,
            // Forced colours and less motion as the browser's own settings.
            preferences: SETTINGS.slice(0, 2) },
};
