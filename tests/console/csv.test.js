"use strict";
// The tables as CSV files: RFC 4180 fields and lines, text a spreadsheet would run as a formula
// kept as text, and the file's name.
const test = require("node:test");
const assert = require("node:assert");
const korvat = require("./load-script.js").loadKorvat();

for (const [value, field] of [
  ["Pump A", "Pump A"],
  ["a,b", '"a,b"'],
  ['say "hi"', '"say ""hi"""'],
  ['"', '""""'],
  ["two\nlines", '"two\nlines"'],
  ["two\r\nlines", '"two\r\nlines"'],
  ["Ωé 😀 \u00A0", "Ωé 😀 \u00A0"],
  ["a=b+c", "a=b+c"],
  ["", ""],
  ['=HYPERLINK("http://x","y")', '"\'=HYPERLINK(""http://x"",""y"")"'],
  ["=1+1", "'=1+1"],
  ["+1+1", "'+1+1"],
  ["-2+3", "'-2+3"],
  ["@SUM(A1)", "'@SUM(A1)"],
  ["\t=1", "'\t=1"],
  ["\r=1", "\"'\r=1\""],
  ["+2", "'+2"],
  ["-", "'-"],
  ["-1e5", "'-1e5"],
  ["-0x1F", "'-0x1F"],
  ["-2.", "'-2."],
  ["-2", "-2"],
  ["-0.25", "-0.25"],
  ["0", "0"],
  ["10.0.0.1", "10.0.0.1"],
  [-2, "-2"],
  [0, "0"],
  [null, ""],
]) {
  test(`csvCell(${JSON.stringify(value)})`, () => {
    assert.strictEqual(korvat.csvCell(value), field);
  });
}

test("csv ends every line with CRLF and keeps the text as it is", () => {
  assert.strictEqual(korvat.csv(["Agent", "Device name", "Timeout"], [
    ["scan:9", "Pumpe Größe 2, \"neu\"", "0"],
    ["scan:9", "=cmd|' /C calc'!A0", "-2"],
    ["", "", ""],
  ]), 'Agent,Device name,Timeout\r\nscan:9,"Pumpe Größe 2, ""neu""",0\r\n' +
    "scan:9,'=cmd|' /C calc'!A0,-2\r\n,,\r\n");
  assert.strictEqual(korvat.csv(["MAC address"], []), "MAC address\r\n");
});

for (const [name, seconds, file] of [
  ["devices", 1797433445, "korvat-devices-20261216-150405.csv"],
  ["korvat-quiet", 1797433445.999, "korvat-korvat-quiet-20261216-150405.csv"],
  ["a.b_c-D9", 0, "korvat-a.b_c-D9-19700101-000000.csv"],
  ["../quiet devices/x:1", 951782399, "korvat-..-quiet-devices-x-1-20000228-235959.csv"],
  ["Größe😀\u0000", 1797433445, "korvat-Gr--e---20261216-150405.csv"],
]) {
  test(`csvFileName(${JSON.stringify(name)}, ${seconds})`, () => {
    assert.strictEqual(korvat.csvFileName(name, seconds), file);
  });
}
