"use strict";
// The console's functions as a page gets them: the JavaScript of korvat.script.lib's one
// template definition, run in a context of its own that has nothing of a browser but
// TextEncoder, so that a script touching the page as it loads fails here.
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const LIBRARY = path.join(__dirname, "..", "..", "prometheus", "console_libraries",
  "korvat.script.lib");

// Template comments, the one definition, and nothing after its end.
const SHAPE = new RegExp(String.raw`^((?:\{\{/\*[\s\S]*?\*/\}\}\n)*` +
  String.raw`\{\{ define "korvat_functions" -\}\}\n)([\s\S]*)\n\{\{- end \}\}\n?$`);

// The JavaScript inside TEXT, a console library, or an Error saying why Prometheus would not
// serve it as written. html/template reads the text inside a <script>: an action would be
// expanded, and these would end the script or change how the text after it is escaped.
function scriptOf(text) {
  const shape = SHAPE.exec(text);
  if (!shape) {
    throw new Error('not one {{ define "korvat_functions" -}} ... {{- end }} after comments');
  }
  const script = shape[2], firstLine = shape[1].split("\n").length - 1;
  for (const [mark, why] of [[/\{\{/, "a template action"], [/\}\}/, "a template action's end"],
    [/<\/script/i, "the end of the script"], [/<!--|-->/, "an HTML comment"],
    [/`/, "a backtick string, which html/template may not know"]]) {
    const found = mark.exec(script);
    if (found) {
      const line = firstLine + script.slice(0, found.index).split("\n").length;
      throw new Error(`line ${line} has ${JSON.stringify(found[0])}: ${why}`);
    }
  }
  return {script, firstLine};
}

// The object korvat of the library (FILE, korvat.script.lib by default). Its functions' answers
// are copied into this realm, so that deepStrictEqual compares values and not the prototypes of
// two realms.
function loadKorvat(file = LIBRARY) {
  const {script, firstLine} = scriptOf(fs.readFileSync(file, "utf8"));
  const context = vm.createContext({TextEncoder});
  vm.runInContext(script, context, {filename: file, lineOffset: firstLine});
  const korvat = {};
  for (const [name, fn] of Object.entries(context.korvat)) {
    korvat[name] = (...args) => {
      const answer = fn(...args);
      return typeof answer === "object" && answer !== null ? structuredClone(answer) : answer;
    };
  }
  return korvat;
}

module.exports = {LIBRARY, scriptOf, loadKorvat};
