// A PNG's pixels, read by pngjs whatever its kind (a browser's screenshot,
// rsvg-convert's icons): { width, height, pixel(x, y) }, the pixel as its
// four bytes, RGBA, at the nearest whole pixel. Throws on bytes that are no
// PNG.
"use strict";

function readPng(bytes) {
  // Required here, so that listing the tests needs no npm package.
  const { PNG } = require("pngjs");
  const png = PNG.sync.read(bytes);
  const pixel = (x, y) => {
    const at = (Math.round(y) * png.width + Math.round(x)) * 4;
    return png.data.subarray(at, at + 4);
  };
  return { width: png.width, height: png.height, pixel };
}

module.exports = { readPng };
