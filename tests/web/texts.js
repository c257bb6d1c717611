// The program's texts, from tests/texts.json, for every web test and the
// measuring tools: the page must show them byte for byte, so none is copied.
"use strict";
const fs = require("fs");
const path = require("path");

const texts = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "texts.json"), "utf8"));

// A result's line as the program writes it: resultLine(255, "FF", 16).
const resultLine = (value, digits, base) => texts.result_line.replace("{value}", value)
  .replace("{digits}", digits).replace("{base}", base);

module.exports = { texts, resultLine };
