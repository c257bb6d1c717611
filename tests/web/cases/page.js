// The page group: what the page says, and what it keeps of a long session.
"use strict";
const { TEXTS, PAGE, MENU_PROMPT, FAREWELL, textarea } = require("./common");

// What the page says: to screen readers, in its title, region, quiet line
// and end note; and what it keeps of a long session.
const PAGE_CASES = [
  {
    name: "screen_reader_texts_in_spanish",
    run: async (page) => {
      const problems = [];
      const names = await page.evaluate(() => ({
        input: document.querySelector(".xterm-helper-textarea").getAttribute("aria-label"),
        region: document.getElementById("terminal").getAttribute("aria-label"),
        strings: { ...Terminal.strings },
      }));
      if (names.input !== PAGE.prompt_label) {
        problems.push(`the terminal's input is named ${JSON.stringify(names.input)}`);
      }
      if (names.region !== PAGE.region_label) {
        problems.push(`the terminal's region is named ${JSON.stringify(names.region)}`);
      }
      if (names.strings.tooMuchOutput !== PAGE.too_much_output) {
        problems.push(`the long-output notice is ${JSON.stringify(names.strings.tooMuchOutput)}`);
      }
      return problems;
    },
  },
  {
    // A paste of many lines: the terminal's live region gives up, in
    // Spanish, and the page's own then reads the question the program waits on.
    name: "after_a_long_paste_the_prompt_is_read",
    run: async (page, t) => {
      const problems = [];
      await page.focus(".xterm-helper-textarea");
      await t.paste(page, "9\n\n".repeat(15));
      await t.waitForText(page, MENU_PROMPT);
      const read = await page.waitForFunction((prompt) =>
        document.getElementById("notice").textContent.includes(prompt),
      { timeout: 5000 }, MENU_PROMPT).then(() => true, () => false);
      const said = await page.evaluate(() => ({
        live: document.querySelector(".live-region").textContent,
        notice: document.getElementById("notice").textContent,
      }));
      if (!said.live.includes(PAGE.too_much_output)) {
        problems.push(`the live region says ${JSON.stringify(said.live.slice(-200))}`);
      }
      if (!read) {
        problems.push(`the page's notice says ${JSON.stringify(said.notice)}, not the prompt`);
      }
      return problems;
    },
  },
  {
    name: "the_page_s_words",
    run: async (page, t) => {
      const problems = [];
      const words = await page.evaluate(() => ({
        title: document.title, footer: document.querySelector("footer").textContent,
      }));
      if (words.title !== PAGE.title) {
        problems.push(`the title is ${JSON.stringify(words.title)}`);
      }
      if (!words.footer.includes(PAGE.no_data_sent)) {
        problems.push(`the quiet line says ${JSON.stringify(words.footer.trim())}`);
      }
      // Tab's way out of the terminal, said on the page and with the
      // terminal's input.
      const described = await page.evaluate(() => {
        const id = document.querySelector(".xterm-helper-textarea").getAttribute("aria-describedby");
        const said = id && document.getElementById(id);
        return said ? said.textContent : null;
      });
      if (!words.footer.includes(PAGE.tab_keys) || described !== PAGE.tab_keys) {
        problems.push(`Tab's way out is not said: the quiet line says ${JSON.stringify(words.footer.trim())}, ` +
                      `the terminal's input is described by ${JSON.stringify(described)}`);
      }
      await page.evaluate(() => window.conversor.feed("0\n\n"));
      await t.waitForText(page, PAGE.start_again);
      const rows = await t.screen(page);
      const ends = rows.filter((r) => /terminad/i.test(r));
      if (ends.length !== 1 || ends[0] !== FAREWELL) {
        problems.push(`the end is said ${ends.length} times: ${JSON.stringify(ends)}`);
      }
      return problems;
    },
  },
  {
    // The log of the program's writes, kept for the tests: a page opened as
    // users open it keeps none; asked for it, it keeps the latest writes, up
    // to a megabyte, of a session that writes more.
    name: "the_log_of_writes_is_kept_only_when_asked_and_bounded",
    run: async (page, t) => {
      const problems = [];
      if (await page.evaluate(() => window.conversor.writes().length) !== 0) {
        problems.push("a page opened without asking keeps the program's writes");
      }
      await page.goto(page.url() + "?keep-writes");
      await page.waitForFunction(() => window.conversor !== undefined);
      await page.evaluate(() => {
        window.conversor.feed("9\n\n".repeat(5000) + "0\n\n");
        window.conversor.endInput();
      });
      const status = await page.evaluate(() => window.conversor.ended());
      const kept = await page.evaluate(() => ({ length: window.conversor.output().length,
                                                count: window.conversor.writes().length,
                                                end: window.conversor.output().slice(-40) }));
      if (status !== 0 || !kept.end.endsWith(TEXTS.farewell)) {
        problems.push(`the session ended with status ${status}, output ending ${JSON.stringify(kept.end)}`);
      }
      if (kept.length > (1 << 20) || kept.count > 16384) {
        problems.push(`the log holds ${kept.length} bytes in ${kept.count} writes`);
      }
      return problems;
    },
  },
];

module.exports = { PAGE_CASES };
