"use strict";
// korvat.script.lib is a console library Prometheus reads with html/template: one definition of
// plain JavaScript, which loads without a page.
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const {LIBRARY, scriptOf, loadKorvat} = require("./load-script.js");

const DEFINE = '{{ define "korvat_functions" -}}\n';
const END = "\n{{- end }}\n";

test("the library is one definition without a template action, and loads outside a page", () => {
  assert.doesNotThrow(() => scriptOf(fs.readFileSync(LIBRARY, "utf8")));
  assert.deepStrictEqual(Object.keys(loadKorvat()).sort(), ["agentRowMarkup", "agentRows",
    "compareBytes", "csv", "csvCell", "csvFileName", "deviceRowMarkup", "deviceRows", "escaped",
    "folded", "searchQueries", "time"]);
});

test("the check takes the script between the definition's lines", () => {
  assert.deepStrictEqual(scriptOf("{{/* what it is */}}\n" + DEFINE + "var korvat = {};" + END),
    {script: "var korvat = {};", firstLine: 2});
});

for (const [name, text, error] of [
  ["no definition", "var korvat = {};\n", /not one/],
  ["a second definition after the end",
    DEFINE + "var korvat = {};" + END + '{{ define "other" }}x{{ end }}\n', /not one/],
  ["text after the end", DEFINE + "var korvat = {};" + END + "var x;\n", /not one/],
  ["another name", '{{ define "korvat_script" -}}\nvar korvat = {};' + END, /not one/],
  ["an action inside", DEFINE + "var korvat = {};\nvar p = {{ pathPrefix }};" + END,
    /line 3 has "\{\{": a template action/],
  ["a nested definition", DEFINE + '{{ define "x" }}{{ end }}' + END, /template action/],
  ["braces closing twice", DEFINE + "function f() { if (x) { y(); }}" + END, /"\}\}"/],
  ["the end of the script", DEFINE + 'var s = "</SCRIPT>";' + END, /end of the script/],
  ["an HTML comment", DEFINE + "while (i-->0) f();" + END, /HTML comment/],
  ["a backtick string", DEFINE + "var s = `x`;" + END, /backtick/],
]) {
  test(`the check refuses a library with ${name}`, () => {
    assert.throws(() => scriptOf(text), error);
  });
}

test("a script that touches the page as it loads does not load", (t) => {
  const file = require("node:path").join(require("node:os").tmpdir(),
    `korvat-script-${process.pid}.lib`);
  fs.writeFileSync(file, DEFINE + "var korvat = {at: document.title};" + END);
  t.after(() => fs.unlinkSync(file));
  assert.throws(() => loadKorvat(file), /document is not defined/);
});
