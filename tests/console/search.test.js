"use strict";
// The search's queries: the text matched as written but for the case of A-Z, in the labels
// that could hold it, each pattern a string PromQL reads back as it was meant.
const test = require("node:test");
const assert = require("node:assert");
const korvat = require("./load-script.js").loadKorvat();

// What PromQL reads from a double-quoted string LITERAL, refusing anything it would refuse and
// every escape JSON has that Go's strings lack (\/) or spell otherwise.
function promqlString(literal) {
  assert.match(literal, /^"[\s\S]*"$/);
  let text = "";
  for (let i = 1; i < literal.length - 1; ++i) {
    const c = literal[i];
    assert.ok(c !== '"' && c !== "\n", `unescaped ${JSON.stringify(c)} in ${literal}`);
    if (c !== "\\") {
      text += c;
      continue;
    }
    const e = literal[++i];
    if (e === "u") {
      const unit = parseInt(literal.slice(i + 1, i + 5), 16);
      assert.ok(/^[0-9a-fA-F]{4}$/.test(literal.slice(i + 1, i + 5)), `bad \\u in ${literal}`);
      assert.ok(unit < 0xD800 || unit >= 0xE000, `a surrogate's escape in ${literal}`);
      text += String.fromCharCode(unit);
      i += 4;
    } else {
      const escapes = {'"': '"', "\\": "\\", b: "\b", f: "\f", n: "\n", r: "\r", t: "\t"};
      assert.ok(e in escapes, `escape \\${e} in ${literal}`);
      text += escapes[e];
    }
  }
  return text;
}
// The selectors of QUERY: [label, the pattern as PromQL reads it].
function selectors(query) {
  return Array.from(query.matchAll(/korvat_device_timeout_polls\{(\w+)=~("(?:[^"\\]|\\.)*")\}/g),
    (found) => [found[1], promqlString(found[2])]);
}
// RE2's whole-value match of PATTERN, in JavaScript's terms: (?i:RUN) as classes of both cases.
function matches(pattern, value) {
  const translated = pattern.replace(/\(\?i:([A-Za-z]+)\)/g, (_, run) =>
    run.replace(/[A-Za-z]/g, (letter) => `[${letter.toLowerCase()}${letter.toUpperCase()}]`));
  return new RegExp(`^(?:${translated})$`).test(value);
}

test("searchQueries writes the queries of a text", () => {
  const name = 'korvat_device_timeout_polls{name=~".*(?i:Pump) 2.*"}';
  const version = 'korvat_device_timeout_polls{version=~".*(?i:Pump) 2.*"}';
  const none = 'korvat_device_timeout_polls{name!~".*(?i:Pump) 2.*",version!~".*(?i:Pump) 2.*"}';
  assert.deepStrictEqual(korvat.searchQueries("  Pump 2 \n", 1000), {
    text: "Pump 2", pattern: ".*(?i:Pump) 2.*", found: `${name} or ${version}`,
    list: `bottomk(1000, ${name} or ${version})`, count: `count(${name} or ${version})`,
    clauses: [`bottomk(1000, ${name})`, `bottomk(1000, ${version})`],
    total: "sum(korvat_devices) - (sum(korvat_device_rows_left_out) or vector(0)) - " +
      `(count(${none}) or vector(0))`});
});

// The total is every row less those that match no label: each label of the search must be
// negated in the one selector, with the same pattern.
test("searchQueries' total leaves out exactly the rows that match no label", () => {
  for (const text of ["0", "cam", "10.1"]) {
    const queries = korvat.searchQueries(text, 1000);
    const negated = [...queries.total.matchAll(/(\w+)!~("(?:[^"\\]|\\.)*")/g)];
    assert.deepStrictEqual(negated.map((match) => match[1]),
                           selectors(queries.found).map(([label]) => label));
    for (const match of negated) assert.strictEqual(JSON.parse(match[2]), queries.pattern);
  }
});

for (const text of ["", " ", "\t\n\r ", "\u00A0\u3000", null]) {
  test(`searchQueries has no query for ${JSON.stringify(text)}`, () => {
    assert.strictEqual(korvat.searchQueries(text, 1000), null);
  });
}

for (const [text, labels] of [
  ["pump", ["name", "version"]],
  ["V1.2", ["name", "version"]],
  ["10 0", ["name", "version"]],
  ["g1", ["name", "version"]],
  ["00:1A:2b", ["name", "version", "mac"]],
  ["00-1a.2B", ["name", "version", "mac"]],
  [" 10.0.0.1 ", ["name", "version", "mac", "remote_ip", "local_ip"]],
  ["7", ["name", "version", "mac", "remote_ip", "local_ip"]],
]) {
  test(`searchQueries looks for ${JSON.stringify(text)} in ${labels.join(", ")}`, () => {
    const queries = korvat.searchQueries(text, 50);
    const found = selectors(queries.found);
    assert.deepStrictEqual(found.map(([label]) => label), labels);
    for (const [, pattern] of found) assert.strictEqual(pattern, queries.pattern);
    assert.strictEqual(queries.found, labels.map((label) =>
      `korvat_device_timeout_polls{${label}=~${JSON.stringify(queries.pattern)}}`).join(" or "));
    assert.strictEqual(queries.list, `bottomk(50, ${queries.found})`);
    assert.strictEqual(queries.count, `count(${queries.found})`);
  });
}

// Each case: a text, values it is in, and values that only a pattern not taken literally (or
// with the case of more than A-Z folded) would find it in.
for (const [text, hits, misses] of [
  ["Pump", ["my PUMP 2", "pump", "xpUmPx"], ["pum", "pu mp"]],
  ["a.b", ["a.b", "xa.bx"], ["axb"]],
  ["1+1", ["1+1"], ["11", "111"]],
  ["x*", ["ax*"], ["x", "xx", "a"]],
  ["(a|b)", ["(a|b)", "(A|B)"], ["a", "b", "ab"]],
  ["[ab]", ["[AB]"], ["a", "b"]],
  ["^10$", ["x^10$y"], ["10"]],
  ["x{2}", ["x{2}"], ["xx"]],
  ["a\\d", ["a\\d", "A\\D"], ["a1", "ad"]],
  ["what?", ["what?"], ["what", "wha"]],
  ["ÉLAN", ["ÉLAN", "Élan"], ["élan", "ELAN"]],
  ["00:1a", ["00:1A:2B"], ["001a"]],
  ["a\"b", ["A\"B"], ["ab"]],
]) {
  test(`searchQueries' pattern for ${JSON.stringify(text)} finds it as written`, () => {
    const [[, pattern]] = selectors(korvat.searchQueries(text, 1000).found);
    for (const value of hits) assert.ok(matches(pattern, value), `misses ${value}`);
    for (const value of misses) assert.ok(!matches(pattern, value), `finds ${value}`);
  });
}

// Each case: a text and the pattern PromQL must read from the query.
for (const [text, pattern] of [
  ['say "hi"', '.*(?i:say) "(?i:hi)".*'],
  ["C:\\dir\\", ".*(?i:C):\\\\(?i:dir)\\\\.*"],
  ["'};alert(1)//", ".*'\\};(?i:alert)\\(1\\)//.*"],
  ["a\nb\tc\u0001", ".*(?i:a)\n(?i:b)\t(?i:c)\u0001.*"],
  ["Ωmega \u2028😀", ".*Ω(?i:mega) \u2028😀.*"],
  ["x\uD800", ".*(?i:x)\uFFFD.*"],
  ["\uDE00x", ".*\uFFFD(?i:x).*"],
]) {
  test(`searchQueries quotes ${JSON.stringify(text)} as PromQL reads it`, () => {
    const queries = korvat.searchQueries(text, 1000);
    for (const query of [queries.found, queries.list, queries.count]) {
      const found = selectors(query);
      assert.strictEqual(found.length, 2);
      for (const [, read] of found) assert.strictEqual(read, pattern);
    }
  });
}
