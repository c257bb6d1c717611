// Contrast arithmetic: WCAG's ratio of two colours, and how much of a box stands out.
"use strict";

// WCAG's contrast of two CSS colours, rgb() or rgba() as computed styles give them.
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The share of a box's pixels that stand out from the colour `behind` (at
// least `least` to 1), over the whole box or, with ring, its outer two pixels;
// pixel(x, y) gives a pixel of the screen as its bytes, RGB first.
function standingOut(pixel, box, behind, ring = false, least = 3) {
  let out = 0;
  let all = 0;
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.width); x++) {
      const edge = x < box.x + 2 || y < box.y + 2 || x >= box.x + box.width - 3 ||
        y >= box.y + box.height - 3;
      if (ring && !edge) {
        continue;
      }
      all += 1;
      if (contrast(`rgb(${Array.from(pixel(x, y)).slice(0, 3).join(",")})`, behind) >= least) {
        out += 1;
      }
    }
  }
  return all === 0 ? 0 : out / all;
}

module.exports = { contrast, standingOut };
