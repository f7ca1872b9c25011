// The workbench built for the browser (K80-workbench-host.js), driven under node as the standalone page's back
// end drives it through workbench_host.js: a panel folder opened, the clock's passes and the events they
// publish, the page's requests decoded and answered by the routes, and the panel folder's files as the page
// and another program change them.
//
//   node workbench_host_test.js K80-workbench-host.js SAMPLE_PANEL_CFG
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const [hostFile, samplePanel] = process.argv.slice(2);
global.createWorkbenchHost = require(path.resolve(hostFile));
const { WorkbenchHost } = require('../../tools/programs/browser/workbench_host.js');

const SAMPLE = fs.readFileSync(samplePanel);
const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);
const text = (data) => Array.from(data, (b) => String.fromCharCode(b)).join('');

function ask(host, method, route, body = '', query = '') {
  const answer = host.request(method, route, query, body);
  return { status: answer.status, json: JSON.parse(new TextDecoder().decode(answer.body)), answer };
}
const state = (host) => ask(host, 'GET', '/state').json;

// A fresh workbench on these files ({name: text}), opened on `config` and given its first pass.
async function opened(files, config) {
  const host = await WorkbenchHost.create();
  host.clearPanel();
  for (const [name, content] of Object.entries(files)) assert.ok(host.writeFile(name, bytes(content)), name);
  assert.ok(host.open(config), `${config} opens`);
  host.turn();
  return host;
}

// Passes of the clock, each when it asks for one, until the state meets the condition or `ms` pass.
async function until(host, what, condition, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const wait = host.turn();
    host.events();
    if (condition(state(host))) return;
    if (Date.now() > end) assert.fail(`gave up waiting for ${what}`);
    await new Promise((done) => setTimeout(done, Math.min(Math.max(wait, 1), 100)));
  }
}

const ONE_GAUGE = '[Window00]\nsize_mm=300,300\ngauge00=airtemp!WLM K80 Temp gauge, 10, 10, 255, 255\n';

test('the first pass on a panel folder starts its worker and makes an update; the events say so', async () => {
  const host = await WorkbenchHost.create();
  assert.ok(host.writeFile('panel.cfg', SAMPLE));
  assert.ok(host.open('panel.cfg'));
  const wait = host.turn();
  assert.ok(wait >= 0 && wait <= 56, `the next update at most a period (1/18 s) on, not ${wait} ms`);
  const events = host.events();
  assert.deepEqual([...new Set(events.map((event) => event.type))].sort(), ['frame', 'state']);
  const frame = JSON.parse(events.find((event) => event.type === 'frame').data);
  assert.equal(frame.tick, 1);
  assert.equal(frame.pictures.length, 8, 'every gauge drawn at the first update');
  assert.deepEqual(host.events(), [], 'each event is handed out once');

  const shown = state(host);
  assert.equal(shown.worker.status, 'running');
  assert.equal(shown.gauges.length, 8);
  assert.equal(shown.palette.length, 8, 'the palette lists the gauges of the modules built in');
  assert.equal(shown.features.openPanel, true);
  assert.equal(shown.editing.enabled, true);
  assert.equal(shown.config, 'panel.cfg');
});

// A PNG file taken apart as a reader does: every chunk's CRC checked, the image data inflated (zlib checks its
// own sums) and its rows unfiltered where they are stored as they are. Returns {width, height, rgba}.
function readPng(png) {
  const zlib = require('node:zlib');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'the PNG signature');
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const size = png.readUInt32BE(at);
    const typeAndData = png.subarray(at + 4, at + 8 + size);
    assert.equal(png.readUInt32BE(at + 8 + size), zlib.crc32(typeAndData), `the CRC of chunk ${chunks.length}`);
    chunks.push({ type: typeAndData.subarray(0, 4).toString('latin1'), data: typeAndData.subarray(4) });
    at += 12 + size;
  }
  assert.deepEqual(chunks.map((chunk) => chunk.type), ['IHDR', 'IDAT', 'IEND']);
  const width = chunks[0].data.readUInt32BE(0);
  const height = chunks[0].data.readUInt32BE(4);
  assert.deepEqual([...chunks[0].data.subarray(8)], [8, 6, 0, 0, 0], '8 bits a channel, RGBA');
  const rows = zlib.inflateSync(chunks[1].data);
  assert.equal(rows.length, height * (width * 4 + 1), 'a filter byte and the pixels of every row');
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const row = rows.subarray(y * (width * 4 + 1));
    for (let i = 0; i < width * 4; ++i) {
      const left = row[0] === 1 && i >= 4 ? rgba[y * width * 4 + i - 4] : 0;
      assert.ok(row[0] === 0 || row[0] === 1, `row ${y}: filter ${row[0]}`);
      rgba[y * width * 4 + i] = (row[1 + i] + left) & 0xff;
    }
  }
  return { width, height, rgba };
}

test('the pictures of an update are whole PNG files of the gauges\' sizes', async () => {
  const host = await opened({ 'panel.cfg': SAMPLE.toString('latin1') }, 'panel.cfg');
  const frame = JSON.parse(host.events().find((event) => event.type === 'frame').data);
  const gauges = state(host).gauges;
  for (const [index, , base64] of frame.pictures) {
    const gauge = gauges.find((g) => g.index === index);
    const picture = readPng(Buffer.from(base64, 'base64'));
    assert.deepEqual([picture.width, picture.height], [gauge.backgroundWidth, gauge.backgroundHeight], gauge.title);
    let opaque = 0;
    for (let i = 3; i < picture.rgba.length; i += 4) if (picture.rgba[i] === 255) opaque += 1;
    assert.ok(opaque > 0, `${gauge.title}: some of the picture is drawn`);
    // The same picture asked for by the page.
    const asked = host.request('GET', `/picture/${index}`, '', '');
    assert.equal(asked.status, 200);
    assert.deepEqual(readPng(Buffer.from(asked.body)).rgba, picture.rgba, `${gauge.title}: /picture gives the same`);
  }
});

test('names outside the panel folder are refused', async () => {
  const host = await opened({ 'panel.cfg': ONE_GAUGE }, 'panel.cfg');
  for (const name of ['../escape.cfg', 'sub/panel.cfg', '..', '.', ''])
    assert.equal(host.writeFile(name, bytes('x')), false, `writing "${name}"`);
  assert.equal(host.readFile('../panel/panel.cfg'), null);
  assert.equal(host.readFile('missing.cfg'), null);
  assert.equal(host.open('missing.cfg'), false);
  assert.equal(host.open('../panel/panel.cfg'), false);
  assert.equal(state(host).gauges.length, 1, 'a refused open leaves the panel open');
});

test('requests are decoded as the server decodes them, and answered by its routes', async () => {
  const host = await opened({ 'panel.cfg': SAMPLE.toString('latin1') }, 'panel.cfg');
  const cases = [
    // [form body, the state's name]
    ['name=Climb%20%2B%20turn', 'Climb + turn'],
    ['name=cruise+at+8000', 'cruise at 8000'],
    ['name=%C3%A9t%C3%A9', 'été'],
  ];
  for (const [body, name] of cases) {
    const saved = ask(host, 'POST', '/states/save', body);
    assert.equal(saved.status, 200, `${body}: ${JSON.stringify(saved.json)}`);
    assert.ok(state(host).states.includes(name), `${body} saves "${name}"`);
  }
  const asi = state(host).gauges.find((gauge) => gauge.title === 'K80 ASI');
  const hover = ask(host, 'GET', '/hover', '', `gauge=${asi.index}&x=45&y=270`);
  assert.equal(hover.status, 200, JSON.stringify(hover.json));
  assert.equal(hover.json.cursor, 'CURSOR_DOWN', 'the bug knob\'s lower half');
  assert.equal(ask(host, 'GET', '/hover', '', `gauge=${asi.index}&x=45`).status, 400, 'a parameter missing');
  assert.equal(ask(host, 'GET', '/nothing/here').status, 404);
  // The states were written beside the configuration, where the page keeps them from.
  assert.match(text(host.readFile('panel.states')), /Climb \+ turn/);
});

test('a file another program writes is taken by the watcher, unless there are unsaved edits', async () => {
  const host = await opened({ 'panel.cfg': SAMPLE.toString('latin1') }, 'panel.cfg');
  // One gauge line fewer, no edits: the panel is loaded again as it is now.
  const fewer = SAMPLE.toString('latin1').replace(/^gauge07=.*\r?\n/m, '');
  assert.notEqual(fewer, SAMPLE.toString('latin1'));
  assert.ok(host.writeFile('panel.cfg', bytes(fewer)));
  await until(host, 'the panel to be loaded again', (s) => s.gauges.length === 7 && s.worker.status === 'running');

  // With an edit not saved, another change on disk is kept apart and Save refuses to write over it.
  const gauge = state(host).gauges[0];
  const edit = ask(host, 'POST', '/edit', `op=place&gauge=0&x=${gauge.x + 3}&y=${gauge.y}` +
    `&width=${gauge.width}&height=${gauge.height}`);
  assert.equal(edit.status, 200, JSON.stringify(edit.json));
  const theirs = `${fewer}; a line of another program's\n`;
  assert.ok(host.writeFile('panel.cfg', bytes(theirs)));
  await until(host, 'the change on disk to be seen', (s) => s.editing.diskChanged);
  assert.equal(ask(host, 'POST', '/save').status, 409);
  assert.equal(text(host.readFile('panel.cfg')), theirs, 'the other program\'s bytes stay');
});

test('opening another configuration loads it afresh: a new working copy, nothing to undo', async () => {
  const host = await opened({ 'panel.cfg': SAMPLE.toString('latin1') }, 'panel.cfg');
  const before = state(host);
  const gauge = before.gauges[0];
  ask(host, 'POST', '/edit', `op=place&gauge=0&x=${gauge.x + 3}&y=${gauge.y}&width=${gauge.width}` +
    `&height=${gauge.height}`);
  assert.equal(state(host).editing.undo, 1);

  host.clearPanel();
  assert.ok(host.writeFile('mine.cfg', bytes(ONE_GAUGE)));
  assert.equal(host.readFile('panel.cfg'), null, 'the folder holds the new panel\'s files alone');
  assert.ok(host.open('mine.cfg'));
  host.turn();
  const after = state(host);
  assert.equal(after.config, 'mine.cfg');
  assert.equal(after.gauges.length, 1);
  assert.equal(after.editing.undo, 0);
  assert.equal(after.editing.edited, false);
  assert.notEqual(after.server, before.server, 'the page builds itself afresh');
  assert.equal(after.worker.status, 'running');
});

test('a panel opened again or a recording started starts the gauges from their first state', async () => {
  const shown = (host, gauge) => {
    const answer = ask(host, 'GET', '/shown', '', `gauge=${gauge}`);
    assert.equal(answer.status, 200, JSON.stringify(answer.json));
    return answer.json.shown;
  };
  const ways = [
    // [how the gauges are started again, what does it]
    ['the configuration opened again', (host) => {
      assert.ok(host.open('panel.cfg'));
      host.turn();
    }],
    ['a recording started', async (host) => {
      const started = ask(host, 'POST', '/recording', 'action=start');
      assert.equal(started.status, 200, JSON.stringify(started.json));
      await until(host, 'the recording to start', (s) => s.recording.active);
    }],
  ];
  for (const [how, again] of ways) {
    const host = await opened({ 'panel.cfg': SAMPLE.toString('latin1') }, 'panel.cfg');
    const asi = state(host).gauges.find((gauge) => gauge.title === 'K80 ASI').index;
    const first = shown(host, asi);
    // The bug knob's lower half, turned three times: the bug moves, as the gauge keeps it.
    for (let i = 0; i < 3; ++i)
      assert.equal(ask(host, 'POST', '/click', '', `gauge=${asi}&x=70&y=270`).status, 200);
    host.turn();
    assert.notDeepEqual(shown(host, asi), first, `${how}: the clicks moved the bug`);

    await again(host);
    const index = state(host).gauges.find((gauge) => gauge.title === 'K80 ASI').index;
    assert.deepEqual(shown(host, index), first, `${how}: the gauge starts as it did at the first open`);
  }
});
