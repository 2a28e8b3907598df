"use strict";
// The text functions the tables stand on: escaping for markup, korvat's order of text, folding
// and times.
const test = require("node:test");
const assert = require("node:assert");
const korvat = require("./load-script.js").loadKorvat();

for (const [text, markup] of [
  ["<img src=x onerror=alert(1)>", "&#60;img src=x onerror=alert(1)&#62;"],
  ['"><script>alert(1)</script>', "&#34;&#62;&#60;script&#62;alert(1)&#60;/script&#62;"],
  ["'};alert(1)//", "&#39;};alert(1)//"],
  ["a&amp;b", "a&#38;amp;b"],
  ["plain 10.0.0.1 Ωé 😀 \u2028", "plain 10.0.0.1 Ωé 😀 \u2028"],
  [-2, "-2"],
]) {
  test(`escaped(${JSON.stringify(text)})`, () => {
    assert.strictEqual(korvat.escaped(text), markup);
  });
}

// Pairs in UTF-8's byte order, the first before the second. UTF-16 units order the same only
// below the surrogates: above them a character of U+E000..U+FFFF is one unit at or above
// 0xE000, a character above U+FFFF two from 0xD800 on.
for (const [first, second] of [
  ["", "a"],
  ["a", "ab"],
  ["B", "a"],
  ["\u007F", "\u0080"],
  ["\u07FF", "\u0800"],
  ["\uD7FF", "\uE000"],
  ["\uE000", "\u{10000}"],
  ["\uFF5E", "\u{1F600}"],
  ["\uFFFF", "\u{10000}"],
  ["\u{1F600}", "\u{10FFFF}"],
  ["x\uFFFD", "x\u{1F600}y"],
]) {
  test(`compareBytes puts ${JSON.stringify(first)} before ${JSON.stringify(second)}`, () => {
    assert.ok(korvat.compareBytes(first, second) < 0);
    assert.ok(korvat.compareBytes(second, first) > 0);
    assert.strictEqual(korvat.compareBytes(second, second), 0);
  });
}

test("folded folds A-Z alone", () => {
  assert.strictEqual(korvat.folded("AZaz09 ÀÉÖ İ \u212A ẞ ΩΣ Pump-AB"),
    "azaz09 ÀÉÖ İ \u212A ẞ ΩΣ pump-ab");
});

for (const [seconds, text] of [
  [0, "1970-01-01 00:00:00 UTC"],
  [951782399, "2000-02-28 23:59:59 UTC"],
  [951782400 + 86400, "2000-03-01 00:00:00 UTC"],
  [1797433445, "2026-12-16 15:04:05 UTC"],
  [1797433445.999, "2026-12-16 15:04:05 UTC"],
]) {
  test(`time(${seconds})`, () => {
    assert.strictEqual(korvat.time(seconds), text);
  });
}
