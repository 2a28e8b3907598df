"use strict";
// The agents table: its rows from the answer of the agents' query, and each row's markup.
const test = require("node:test");
const assert = require("node:assert");
const korvat = require("./load-script.js").loadKorvat();

function cell(number, instance, value, labels = {}) {
  return {metric: Object.assign({korvat_cell: number, job: "korvat", instance}, labels),
    value: [1797433445, value]};
}
function row(instance, fields) {
  return Object.assign({instance, job: "korvat", up: true, bad: false, lastSeen: null,
    interfaces: [], devices: null, leftOut: null, quiet: null, dropped: null}, fields);
}

test("agentRows: the down agents first, then those that cannot poll, then the rest", () => {
  const answer = [
    cell("1", "c:1", "2"),
    cell("2", "c:1", "1", {interface: "eth2", broadcast: "10.0.2.255"}),
    cell("5", "c:1", "3"), cell("3", "c:1", "12"), cell("6", "c:1", "2.5"),
    cell("2", "c:1", "1", {interface: "eth10", broadcast: "10.0.10.255"}),
    cell("2", "c:1", "1", {interface: "Eth0", broadcast: "10.0.0.255"}),
    cell("1", "a:2", "2", {job: "x"}), cell("3", "a:2", "7", {job: "x"}),
    cell("6", "a:2", "3.5", {job: "x"}),
    cell("1", "a:2", "2"),
    cell("1", "d:1", "0"),
    cell("1", "a:1", "1"),
    cell("2", "a:1", "0", {interface: "wlan0", broadcast: "192.168.1.255"}),
    cell("2", "a:1", "1", {interface: "eth0", broadcast: "10.0.0.255"}),
    cell("3", "a:1", "40"), cell("4", "a:1", "5"), cell("5", "a:1", "0"), cell("6", "a:1", "0.4"),
    cell("1", "b:1", "1797430000"),
    cell("3", "e:1", "9"),
    cell("1", "h\u{1F600}:1", "2"), cell("6", "h\u{1F600}:1", "+Inf"),
    cell("1", "h\uFF5E:1", "2"),
  ];
  assert.deepStrictEqual(korvat.agentRows(answer), [
    row("b:1", {up: false, bad: true, lastSeen: 1797430000}),
    row("d:1", {up: false, bad: true}),
    row("a:1", {bad: true, devices: 40, leftOut: 5, quiet: 0, dropped: 0, interfaces: [
      {name: "eth0", polling: true, broadcast: "10.0.0.255"},
      {name: "wlan0", polling: false, broadcast: "192.168.1.255"}]}),
    row("a:2", {}),
    row("a:2", {job: "x", devices: 7, dropped: 4}),
    row("c:1", {devices: 12, quiet: 3, dropped: 2, interfaces: [
      {name: "Eth0", polling: true, broadcast: "10.0.0.255"},
      {name: "eth10", polling: true, broadcast: "10.0.10.255"},
      {name: "eth2", polling: true, broadcast: "10.0.2.255"}]}),
    row("h\uFF5E:1", {}),
    row("h\u{1F600}:1", {dropped: Infinity}),
  ]);
});

test("agentRows keeps a cell to its own agent and job", () => {
  const rows = korvat.agentRows([cell("1", "a:1", "2"), cell("3", "a:1", "5", {job: "other"}),
    cell("3", "a:10", "6"), cell("5", "a", "1")]);
  assert.deepStrictEqual(rows, [row("a:1", {})]);
});

const hostile = "<img src=x onerror=alert(1)>";
for (const [name, fields, markup] of [
  ["an agent that is up and fine", row("c:1", {devices: 12, quiet: 3, dropped: 2, interfaces: [
    {name: "eth0", polling: true, broadcast: "10.0.0.255"},
    {name: "eth1", polling: true, broadcast: "10.0.1.255"}]}),
  '<tr data-instance="c:1" data-up="1"><td><a href="/p/consoles/korvat.html?instance=c%3A1">' +
  'c:1</a></td><td>up</td><td data-csv="eth0: polling 10.0.0.255; eth1: polling 10.0.1.255">' +
  '<div class="korvat-interface">eth0: polling 10.0.0.255</div><div class="korvat-interface">' +
  "eth1: polling 10.0.1.255</div></td><td>12</td><td>3</td><td>2</td></tr>"],
  ["one that cannot poll, of hostile names, with rows left out and nothing counted quiet",
    row("a:1", {bad: true, devices: 40, leftOut: 5, interfaces: [
      {name: hostile, polling: false, broadcast: "'};alert(1)//"}]}),
  '<tr data-instance="a:1" data-up="1" class="korvat-bad"><td><a href="/p/consoles/korvat.html' +
  '?instance=a%3A1">a:1</a></td><td>up</td><td data-csv="&#60;img src=x onerror=alert(1)&#62;: ' +
  'cannot poll &#39;};alert(1)//"><div class="korvat-interface">&#60;img src=x onerror=alert(1)' +
  '&#62;: <span class="korvat-cannot-poll">cannot poll</span> &#39;};alert(1)//</div></td><td>' +
  '40 <span class="korvat-note">(5 more left out by the agent)</span></td><td>0</td><td></td>' +
  "</tr>"],
  ["one that is down, last seen, of a hostile name",
    row('"><b>x</b>&:1', {up: false, bad: true, lastSeen: 1797430000.5}),
  '<tr data-instance="&#34;&#62;&#60;b&#62;x&#60;/b&#62;&#38;:1" data-up="0" class="korvat-bad">' +
  '<td><a href="/p/consoles/korvat.html?instance=%22%3E%3Cb%3Ex%3C%2Fb%3E%26%3A1">&#34;&#62;' +
  '&#60;b&#62;x&#60;/b&#62;&#38;:1</a></td><td><span class="korvat-down">down</span> <div ' +
  'class="korvat-note korvat-last-seen">last seen 2026-12-16 14:06:40 UTC</div></td>' +
  '<td data-csv=""></td><td></td><td></td><td></td></tr>'],
  ["one that is down, never seen, with counts of before",
    row("d:1", {up: false, bad: true, devices: 5, quiet: 2, dropped: 1}),
  '<tr data-instance="d:1" data-up="0" class="korvat-bad"><td><a href="/p/consoles/korvat.html' +
  '?instance=d%3A1">d:1</a></td><td><span class="korvat-down">down</span></td>' +
  '<td data-csv=""></td><td>5</td><td></td><td>1</td></tr>'],
]) {
  test(`agentRowMarkup: ${name}`, () => {
    assert.strictEqual(korvat.agentRowMarkup(fields, "/p"), markup);
  });
}
