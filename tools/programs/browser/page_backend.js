// The workbench page's second back end: the routes the page asks the workbench's server for (/state,
// /events, /picture/N, /hover, /click, /press, /release, /shown, /token, /var, /light, /rate, /restart and
// the click sound's file), answered inside the page by the in-browser host (workbench_host.js), so that the
// page's own code runs unchanged from a file on disk. It keeps what the server keeps of the panel: the tick and the
// clock, the host variables and named variables set, the light, the key log, a button held, the pictures
// and their versions. The tables of host variables and key names and the panel's layout in design units
// come from the host, which is built with the server's own. What the server alone can do (editing and
// saving the configuration, pausing and stepping the clock, courses, saved states, recordings) the state
// says is missing, and those routes answer that they are not here.
'use strict';

(() => {
  const MIN_RATE = 1;
  const MAX_RATE = 100;
  const KEYS_KEPT = 200;
  // A button held on an area that asks for repeats: its handler is called again before every update from
  // the REPEAT_FROM-th after the press, as the server does (held_button.h), for at most LONGEST_HOLD ms.
  const REPEAT_FROM = 4;
  const LONGEST_HOLD = 60000;
  const NOT_HERE = 'this page runs without the workbench\'s server, which alone does this';
  const ONLY_ON_SERVER = ['/clock', '/profile', '/states/save', '/states/delete', '/states/recall', '/recording',
    '/recording.scenario', '/edit', '/undo', '/save', '/load-from-disk'];

  const realFetch = window.fetch.bind(window);
  const listeners = [];  // the page's event streams
  const panel = {
    config: 'panel.cfg', version: 0, tick: 0, rate: 18, measured: 0, night: false, windows: [], gauges: [],
    errors: [], tokens: new Map(), tokenValues: new Map(), vars: new Map(), varValues: new Map(), keys: [],
    keyIds: 0, pictureVersions: 0, notices: [], updateTimes: [], warnings: [], held: null,
  };
  // The host's tables (browser_host.cpp): each host variable it knows by token, the one for any other, and
  // the key events it names.
  const variables = new Map();
  let unknownVariable = null;
  let keyNames = [];
  let host = null;
  let clock = null;

  const changed = () => {
    panel.version += 1;
    publish('state', { state: panel.version });
  };
  const title = (gauge) => panel.gauges[gauge]?.title ?? '';

  function publish(type, data) {
    const event = new MessageEvent(type, { data: JSON.stringify(data) });
    for (const stream of listeners) stream.dispatch(event);
  }

  // A picture as the server sends it: PNG bytes, base64 in events and whole from /picture/N.
  const canvas = document.createElement('canvas');
  function pngDataUrl(picture) {
    canvas.width = picture.width;
    canvas.height = picture.height;
    canvas.getContext('2d').putImageData(new ImageData(picture.pixels, picture.width, picture.height), 0, 0);
    return canvas.toDataURL('image/png');
  }

  function takeKey(gauge, event, value) {
    let last = null;
    for (let i = panel.keys.length - 1; i >= 0; --i)
      if (panel.keys[i].gauge === gauge && panel.keys[i].title === title(gauge)) {
        last = panel.keys[i];
        break;
      }
    if (last && last.event === event && last.value === value && last.last >= panel.tick - 1) {
      last.count += 1;
      last.last = panel.tick;
      return last;
    }
    const entry = { id: ++panel.keyIds, gauge, title: title(gauge), event, value, count: 1, first: panel.tick, last: panel.tick };
    panel.keys.push(entry);
    if (panel.keys.length > KEYS_KEPT) panel.keys.shift();
    return entry;
  }

  // What a step of the host changed, as the server's events carry it.
  function takeStep(answer) {
    const step = { pictures: [], keys: [], sounds: [] };
    const sent = new Set();
    for (const fields of answer.records) {
      const [word, a, b, c] = fields;
      if (word === 'tick') panel.tick = Number(a);
      else if (word === 'key') sent.add(takeKey(Number(a), Number(b), Number(c)));
      else if (word === 'sound') {
        const file = a === undefined ? '' : b.replace(/\\/g, '/');
        step.sounds.push({ gauge: Number(a), url: `/${file}`, path: b });
      } else if (word === 'token') {
        const readers = panel.tokens.get(Number(a)) ?? new Set();
        if (!readers.has(Number(b))) {
          readers.add(Number(b));
          panel.tokens.set(Number(a), readers);
          changed();
        }
      } else if (word === 'stopped') {
        panel.gauges[Number(a)].stopped = b;
        changed();
      }
    }
    for (const picture of answer.pictures) {
      const gauge = panel.gauges[picture.gauge];
      if (!gauge) continue;
      gauge.version = ++panel.pictureVersions;
      gauge.png = pngDataUrl(picture);
      step.pictures.push([picture.gauge, gauge.version, gauge.png.slice(gauge.png.indexOf(',') + 1)]);
    }
    step.keys = [...sent];
    return step;
  }

  // A click's records: its tick, whether it was handled and whether its area repeats; the rest a step's.
  function click(gauge, x, y) {
    const answer = host.command(`click\t${gauge}\t${x}\t${y}`);
    const field = (word) => answer.records.find((fields) => fields[0] === word)?.[1];
    const done = { handled: field('clicked') === '1', repeats: field('repeats') === '1', tick: panel.tick };
    answer.records = answer.records.filter((fields) => !['tick', 'clicked', 'repeats'].includes(fields[0]));
    const step = takeStep(answer);
    if (step.sounds.length || step.keys.length || step.pictures.length)
      publish('click', { tick: panel.tick, state: panel.version, ...step });
    return done;
  }

  function update() {
    const began = performance.now();
    const held = panel.held;
    if (held && performance.now() - held.since > LONGEST_HOLD) panel.held = null;
    else if (held && ++held.updates >= REPEAT_FROM) click(held.gauge, held.x, held.y);
    const answer = host.command('update');
    const now = performance.now();
    panel.updateTimes.push(now);
    while (panel.updateTimes.length > 2 && now - panel.updateTimes[0] > 2000) panel.updateTimes.shift();
    const times = panel.updateTimes;
    panel.measured = times.length < 2 ? 0 : (times.length - 1) / ((times[times.length - 1] - times[0]) / 1000);
    const step = takeStep(answer);
    publish('frame', { tick: panel.tick, state: panel.version, rate: panel.rate, measured: panel.measured,
      work: performance.now() - began, ...step });
  }

  function startClock() {
    if (clock) clearInterval(clock);
    clock = setInterval(update, 1000 / panel.rate);
  }

  // The host's tables of host variables and key event names.
  function readTables() {
    const variable = (f) => ({ token: Number(f[0]), name: f[1], hostUnit: f[2], pilotUnit: f[3],
      hostPerPilot: Number(f[4]), min: Number(f[5]), max: Number(f[6]), step: Number(f[7]), initial: Number(f[8]) });
    keyNames = [];
    for (const [word, ...f] of host.tables().records) {
      if (word === 'variable') variables.set(Number(f[0]), variable(f));
      else if (word === 'unknown') unknownVariable = variable(f);
      else if (word === 'keyname') keyNames.push({ event: Number(f[0]), name: f[1] });
    }
    // What the host holds when the panel starts.
    for (const [token, known] of variables) if (known.initial !== 0) panel.tokenValues.set(token, known.initial);
  }

  // The panel laid out in design units: each window's size and what of its section goes unused, each
  // gauge's box and key, and the warnings.
  function readLayout() {
    panel.warnings = [];
    for (const [word, ...f] of host.layout().records) {
      if (word === 'size') {
        const window = panel.windows.find((w) => w.id === f[0]);
        if (window) Object.assign(window, { line: Number(f[4]), size: [Number(f[1]), Number(f[2])],
          sizeGiven: f[3] === '1', sizeLine: Number(f[5]), visible: f[6] === '1' });
      } else if (word === 'unused') {
        panel.windows.find((w) => w.id === f[0])?.unused.push({ line: Number(f[1]), key: f[2] });
      } else if (word === 'box') {
        const gauge = panel.gauges[Number(f[0])];
        if (gauge) Object.assign(gauge, { x: Number(f[1]), y: Number(f[2]), width: Number(f[3]),
          height: Number(f[4]), given: { width: f[5] === '1', height: f[6] === '1' }, key: f[7] });
      } else if (word === 'warning') {
        panel.warnings.push({ line: Number(f[0]), window: f[1], gauge: Number(f[2]), kind: f[3], text: f[4] });
      }
    }
  }

  // Opens a panel configuration's text: the gauges placed, the settings kept from before sent again.
  function open(configText, name) {
    const start = host.open(configText);
    const lines = configText.split(/\r\n|\n|\r/);
    panel.config = name;
    panel.windows = [];
    panel.gauges = [];
    panel.errors = [];
    panel.tokens = new Map();
    panel.vars = new Map();
    panel.held = null;
    for (const [word, ...f] of start.records) {
      if (word === 'window') {
        panel.windows.push({ id: f[0], title: f[1], line: 0, size: null, sizeGiven: false, sizeLine: 0,
          visible: true, background: null, unused: [] });
      } else if (word === 'gauge') {
        const line = Number(f[1]);
        panel.gauges.push({ index: Number(f[0]), line, window: f[2], module: f[9], title: f[10], x: Number(f[3]),
          y: Number(f[4]), width: Number(f[5]), height: Number(f[6]), backgroundWidth: Number(f[7]),
          backgroundHeight: Number(f[8]), pixels: [Number(f[7]), Number(f[8])], sizeXmm: 0, key: '',
          text: lines[line - 1] ?? '', edited: false, given: { width: false, height: false }, stopped: '',
          version: 0, png: null });
      } else if (word === 'sizemm') {
        const gauge = panel.gauges[Number(f[0])];
        if (gauge) gauge.sizeXmm = Number(f[1]);
      } else if (word === 'error') panel.errors.push({ line: Number(f[0]), text: f[1] });
      else if (word === 'var') {
        panel.vars.set(f[0], Number(f[2]));
        if (!panel.varValues.has(f[0])) panel.varValues.set(f[0], Number(f[1]));
      } else if (word === 'token') {
        const readers = panel.tokens.get(Number(f[0])) ?? new Set();
        readers.add(Number(f[1]));
        panel.tokens.set(Number(f[0]), readers);
      }
    }
    readLayout();
    for (const [token, value] of panel.tokenValues) host.command(`set\t${token}\t${value}`);
    for (const [name, value] of panel.varValues) if (panel.vars.has(name)) host.command(`var\t${name}\t${value}`);
    host.command(`light\t${panel.night ? 'night' : 'day'}`);
    host.command(`set\t1\t${panel.tick}`);
    changed();
    update();
  }

  // A value as the server's state gives it: NaN and the infinities, which JSON cannot carry, by name.
  const numberJson = (value) => (Number.isFinite(value) ? value : String(value));

  function state() {
    const tokens = [...panel.tokens.keys()].sort((a, b) => a - b).map((id) => {
      const known = variables.get(id) ?? unknownVariable;
      return { id, name: known.name, hostUnit: known.hostUnit, pilotUnit: known.pilotUnit,
        hostPerPilot: known.hostPerPilot, min: known.min, max: known.max, step: known.step,
        value: numberJson(id === 1 ? panel.tick : (panel.tokenValues.get(id) ?? 0)),
        readers: [...panel.tokens.get(id)].map(title) };
    });
    const vars = [...panel.vars.keys()].sort().map((name) => ({ name, value: panel.varValues.get(name) ?? 0,
      gauge: title(panel.vars.get(name)) }));
    return {
      server: 'in-browser', state: panel.version, config: panel.config, configPath: panel.config,
      gaugesDir: 'the modules built into this page', configGone: false,
      worker: { status: 'running', message: '', restarts: 0, reloads: 0 }, lastEvent: 0,
      editing: { enabled: false, why: `Editing is off: ${NOT_HERE}.`, edited: false, undo: 0, redo: 0,
        diskChanged: false, saved: 0 },
      // The server's controls this page does without: the page hides them.
      features: { clock: false, courses: false, states: false, recording: false },
      tick: panel.tick, rate: panel.rate, measured: panel.measured, light: panel.night ? 'night' : 'day',
      windows: panel.windows,
      gauges: panel.gauges.map(({ png, ...gauge }) => gauge),
      warnings: panel.warnings, palette: [],
      errors: panel.errors, tokens, vars, keys: panel.keys, keyNames, notices: panel.notices,
      paused: false, stepsWaiting: 0, profiles: [], held: panel.held !== null, states: [], statesProblems: [],
      recording: { active: false, starting: false, marks: 0, steps: 0, note: '', ready: false },
    };
  }

  const json = (body, status = 200) =>
    new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
  const fail = (error, status = 409) => json({ error: String(error.message ?? error) }, status);

  async function route(path, request, body) {
    const params = new URLSearchParams(body ?? new URL(request, 'file:///').search);
    if (path === '/state') return json(state());
    const picture = path.match(/^\/picture\/(\d+)$/);
    if (picture) {
      const gauge = panel.gauges[Number(picture[1])];
      if (!gauge?.png) return new Response('', { status: 404 });
      const bytes = await (await realFetch(gauge.png)).blob();
      return new Response(bytes, { headers: { 'Content-Type': 'image/png', 'X-Picture-Version': String(gauge.version) } });
    }
    if (path === '/hover') {
      const answer = host.command(`hover\t${params.get('gauge')}\t${params.get('x')}\t${params.get('y')}`);
      const [, cursor, help, row] = answer.records.find((fields) => fields[0] === 'hover');
      return json({ cursor, helpId: Number(help), row: Number(row) });
    }
    if (path === '/click' || path === '/press') {
      const place = { gauge: Number(params.get('gauge')), x: Number(params.get('x')), y: Number(params.get('y')) };
      const clicked = click(place.gauge, place.x, place.y);
      // A press on an area that asks for repeats is held until the release.
      if (path === '/press') {
        const holding = panel.held !== null;
        panel.held = clicked.repeats ? { ...place, updates: 0, since: performance.now() } : null;
        if (holding !== (panel.held !== null)) changed();
      }
      setTimeout(update, 0);
      return json(path === '/press' ? clicked : { handled: clicked.handled, tick: clicked.tick });
    }
    if (path === '/shown') {
      const answer = host.command(`shown\t${Number(params.get('gauge'))}`);
      return json({ shown: answer.records.filter((fields) => fields[0] === 'shown').map((fields) => fields[1]) });
    }
    if (path === '/release') {
      if (panel.held !== null) {
        panel.held = null;
        changed();
      }
      return json({ ok: true });
    }
    if (path === '/token') {
      const id = Number(params.get('id'));
      const value = Number(params.get('value'));
      host.command(`set\t${id}\t${value}`);
      panel.tokenValues.set(id, value);
      if (id === 1) panel.tick = value;
      changed();
      return json({ ok: true });
    }
    if (path === '/var') {
      host.command(`var\t${params.get('name')}\t${Number(params.get('value'))}`);
      panel.varValues.set(params.get('name'), Number(params.get('value')));
      changed();
      return json({ ok: true });
    }
    if (path === '/light') {
      panel.night = params.get('value') === 'night';
      host.command(`light\t${panel.night ? 'night' : 'day'}`);
      changed();
      return json({ ok: true });
    }
    if (path === '/rate') {
      const rate = Number(params.get('value'));
      if (!(rate >= MIN_RATE && rate <= MAX_RATE))
        return fail(`the rate must lie between ${MIN_RATE} and ${MAX_RATE} updates a second`, 400);
      panel.rate = rate;
      panel.updateTimes = [];
      startClock();
      changed();
      return json({ ok: true });
    }
    if (path === '/restart') return json({ ok: true });
    if (path.startsWith('/Sound/')) {
      const bytes = host.wasm.FS.readFile(decodeURIComponent(path));
      return new Response(bytes, { headers: { 'Content-Type': 'audio/wav' } });
    }
    if (ONLY_ON_SERVER.includes(path)) return fail(NOT_HERE, 501);
    return null;
  }

  window.fetch = async (input, init = {}) => {
    const url = new URL(typeof input === 'string' ? input : input.url, location.href);
    if (url.protocol !== 'file:') return realFetch(input, init);
    try {
      await ready;
      const answer = await route(url.pathname, url.href, init.body);
      return answer ?? realFetch(input, init);
    } catch (error) {
      return fail(error);
    }
  };

  // The page's event stream: the clock's frames, clicks' sounds and keys, and changes of the state.
  class PanelEvents extends EventTarget {
    constructor() {
      super();
      this.readyState = 0;
      listeners.push(this);
      setTimeout(() => {
        this.readyState = 1;
        this.dispatchEvent(new Event('open'));
      }, 0);
    }
    dispatch(event) {
      this.dispatchEvent(new MessageEvent(event.type, { data: event.data }));
    }
    close() {
      this.readyState = 2;
      listeners.splice(listeners.indexOf(this), 1);
    }
  }
  PanelEvents.CONNECTING = 0;
  PanelEvents.OPEN = 1;
  PanelEvents.CLOSED = 2;
  window.EventSource = PanelEvents;

  // Ready once the host runs the panel the page carries.
  const ready = WorkbenchHost.create().then((made) => {
    host = made;
    readTables();
    open(window.SAMPLE_PANEL_CONFIG, window.SAMPLE_PANEL_NAME || 'panel.cfg');
    startClock();
    return { open };
  });
  window.workbenchBackend = ready;
})();
