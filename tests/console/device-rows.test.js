"use strict";
// Device tables: the rows of Prometheus' answer in korvat's order, and each row's markup.
const test = require("node:test");
const assert = require("node:assert");
const korvat = require("./load-script.js").loadKorvat();

function series(labels, value) {
  return {metric: Object.assign({__name__: "korvat_device_timeout_polls", job: "korvat"}, labels),
    value: [1797433445, value]};
}
test("a row's cells and line, a missing label empty", () => {
  assert.deepStrictEqual(korvat.deviceRows([series({instance: "scan:9", remote_ip: "10.0.0.7",
    name: "Pump A", mac: "00:1A:2B:3C:4D:5E", version: "V1.2"}, "-3")]), [{
    cells: ["scan:9", "10.0.0.7", "", "Pump A", "00:1A:2B:3C:4D:5E", "V1.2", "-3"],
    line: "10.0.0.7,pump a,,v1.2,00:1a:2b:3c:4d:5e", wide: false}]);
});

// Each case: the rows' labels in the answer's order, and where each of them goes.
for (const [name, rows, order] of [
  ["by agent first, whatever the rest",
    [{instance: "b:1", remote_ip: "1", name: "a"}, {instance: "a:1", remote_ip: "9", name: "z"}],
    [1, 0]],
  ["the sender's address before the name, as text and not as a number",
    [{remote_ip: "10.0.0.2", name: "a"}, {remote_ip: "10.0.0.10", name: "b"}], [1, 0]],
  ["the name before the local address",
    [{remote_ip: "1", name: "b", local_ip: "1"}, {remote_ip: "1", name: "a", local_ip: "9"}],
    [1, 0]],
  ["the local address before the version, the version before the MAC address",
    [{local_ip: "2", version: "1", mac: "1"}, {local_ip: "1", version: "2", mac: "0"},
      {local_ip: "2", version: "0", mac: "2"}], [1, 2, 0]],
  ["A-Z folded, nothing else",
    [{name: "beta"}, {name: "Alpha"}, {name: "élan"}, {name: "ALPHA2"}, {name: "Élan"}],
    [1, 3, 0, 4, 2]],
  ["UTF-8's order where UTF-16's differs",
    [{name: "\u{1F600}"}, {name: "\uFF5E"}, {name: "\uE000"}, {name: "z"}], [3, 2, 1, 0]],
  ["UTF-8's order in the agent's name too",
    [{instance: "\u{10000}", name: "a"}, {instance: "\uFFFD", name: "b"}], [1, 0]],
  ["the answer's order kept for equal rows", [{name: "same", mac: ""}, {name: "same"}], [0, 1]],
]) {
  test(`deviceRows orders ${name}`, () => {
    const answer = rows.map((labels, index) => series(labels, String(index)));
    assert.deepStrictEqual(korvat.deviceRows(answer).map((row) => row.cells[6]),
      order.map(String));
  });
}

test("deviceRows gives no row for no series", () => {
  assert.deepStrictEqual(korvat.deviceRows([]), []);
});

for (const [name, cells, markup] of [
  ["an answering row",
    ["scan:9", "10.0.0.7", "192.168.1.20", "Pump A", "00:1A:2B:3C:4D:5E", "V1.2", "0"],
    '<tr><td>scan:9</td><td>10.0.0.7</td><td>192.168.1.20</td><td>Pump A</td><td><a href="' +
    '/p/consoles/korvat-device.html?mac=00%3A1A%3A2B%3A3C%3A4D%3A5E">00:1A:2B:3C:4D:5E</a></td>' +
    "<td>V1.2</td><td>0</td></tr>"],
  ["a quiet row of hostile text",
    ["a'b", '"><b>', "</td>", "<img src=x onerror=alert(1)>", "x\"&y=1#z", "'};alert(1)//",
      "-2"],
    '<tr class="korvat-quiet"><td>a&#39;b</td><td>&#34;&#62;&#60;b&#62;</td><td>&#60;/td&#62;' +
    "</td><td>&#60;img src=x onerror=alert(1)&#62;</td><td><a href=\"/p/consoles/korvat-device" +
    '.html?mac=x%22%26y%3D1%23z">x&#34;&#38;y=1#z</a></td><td>&#39;};alert(1)//</td>' +
    "<td>-2 quiet</td></tr>"],
  ["a timeout of polls, not quiet", ["", "", "", "", "", "", "3"],
    '<tr><td></td><td></td><td></td><td></td><td><a href="/p/consoles/korvat-device.html?mac=">' +
    "</a></td><td></td><td>3</td></tr>"],
]) {
  test(`deviceRowMarkup: ${name}`, () => {
    assert.strictEqual(korvat.deviceRowMarkup(cells, "/p"), markup);
  });
}
