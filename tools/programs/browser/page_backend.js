// The workbench page's second back end: the routes the page asks the workbench's server for (/state,
// /events, /picture/N, /hover, /click, /token, /var, /light, /rate, /restart and the click sound's file),
// answered inside the page by the in-browser host (workbench_host.js), so that the page's own code runs
// unchanged from a file on disk. It keeps what the server keeps of the panel: the tick and the clock, the
// host variables and named variables set, the light, the key log, the pictures and their versions.
'use strict';

(() => {
  // The host's own knowledge of its variables, as the server's host_variables.h lists them.
  const HOST_VARIABLES = {
    1: ['tick counter', 'ticks', 0, 100000, 1, 0],
    31: ['DME 1 distance', 'nautical miles', -1, 200, 0.1, 0],
    32: ['DME 1 ground speed', 'knots', -10, 400, 1, 0],
    35: ['DME 2 distance', 'nautical miles', -1, 200, 0.1, 0],
    36: ['DME 2 ground speed', 'knots', -10, 400, 1, 0],
    61: ['indicated airspeed', 'knots', 0, 300, 1, 0],
    65: ['vertical speed', '1/256 m/s', -8000, 8000, 10, 0, 1 / 1.30048, 'ft/min'],
    350: ['outside air temperature', '256 \u00b0C', -0.25, 0.25, 0.001, 0, 256, '\u00b0C'],
    773: ['avionics power', '0 off, 1 on', 0, 1, 1, 1],
  };
  const UNKNOWN_VARIABLE = ['host variable', '', -1000, 1000, 1, 0];
  const MIN_RATE = 1;
  const MAX_RATE = 100;
  const KEYS_KEPT = 200;

  const realFetch = window.fetch.bind(window);
  const listeners = [];  // the page's event streams
  const panel = {
    config: 'panel.cfg', version: 0, tick: 0, rate: 18, measured: 0, night: false, windows: [], gauges: [],
    errors: [], tokens: new Map(), tokenValues: new Map(), vars: new Map(), varValues: new Map(), keys: [],
    keyIds: 0, pictureVersions: 0, notices: [], updateTimes: [],
  };
  // What the host holds when the panel starts.
  for (const [token, known] of Object.entries(HOST_VARIABLES))
    if (known[5] !== 0) panel.tokenValues.set(Number(token), known[5]);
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

  function update() {
    const began = performance.now();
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

  // Opens a panel configuration's text: the gauges placed, the settings kept from before sent again.
  function open(configText, name) {
    const start = host.open(configText);
    panel.config = name;
    panel.windows = [];
    panel.gauges = [];
    panel.errors = [];
    panel.tokens = new Map();
    panel.vars = new Map();
    for (const [word, ...f] of start.records) {
      if (word === 'window') panel.windows.push({ id: f[0], title: f[1] });
      else if (word === 'gauge') {
        panel.gauges.push({ index: Number(f[0]), line: Number(f[1]), window: f[2], x: Number(f[3]), y: Number(f[4]),
          width: Number(f[5]), height: Number(f[6]), backgroundWidth: Number(f[7]), backgroundHeight: Number(f[8]),
          module: f[9], title: f[10], stopped: '', version: 0, png: null });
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
    for (const [token, value] of panel.tokenValues) host.command(`set\t${token}\t${value}`);
    for (const [name, value] of panel.varValues) if (panel.vars.has(name)) host.command(`var\t${name}\t${value}`);
    host.command(`light\t${panel.night ? 'night' : 'day'}`);
    host.command(`set\t1\t${panel.tick}`);
    changed();
    update();
  }

  function state() {
    const tokens = [...panel.tokens.keys()].sort((a, b) => a - b).map((id) => {
      const known = HOST_VARIABLES[id] ?? UNKNOWN_VARIABLE;
      return { id, name: known[0], unit: known[1], min: known[2], max: known[3], step: known[4],
        value: id === 1 ? panel.tick : (panel.tokenValues.get(id) ?? 0), shownFactor: known[6] ?? 0,
        shownUnit: known[7] ?? '', readers: [...panel.tokens.get(id)].map(title) };
    });
    const vars = [...panel.vars.keys()].sort().map((name) => ({ name, value: panel.varValues.get(name) ?? 0,
      gauge: title(panel.vars.get(name)) }));
    return {
      server: 'in-browser', state: panel.version, config: panel.config, configPath: panel.config,
      gaugesDir: 'the modules built into this page', configGone: false,
      worker: { status: 'running', message: '', restarts: 0, reloads: 0 }, lastEvent: 0,
      tick: panel.tick, rate: panel.rate, measured: panel.measured, light: panel.night ? 'night' : 'day',
      windows: panel.windows,
      gauges: panel.gauges.map(({ png, ...gauge }) => gauge),
      errors: panel.errors, tokens, vars, keys: panel.keys, notices: panel.notices,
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
    if (path === '/click') {
      const answer = host.command(`click\t${params.get('gauge')}\t${params.get('x')}\t${params.get('y')}`);
      const clickedAfter = panel.tick;
      const handled = answer.records.some((fields) => fields[0] === 'clicked' && fields[1] === '1');
      answer.records = answer.records.filter((fields) => fields[0] !== 'tick');
      const step = takeStep(answer);
      if (step.sounds.length || step.keys.length) publish('click', { tick: panel.tick, state: panel.version, ...step });
      setTimeout(update, 0);
      return json({ handled, tick: clickedAfter });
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
    open(window.SAMPLE_PANEL_CONFIG, window.SAMPLE_PANEL_NAME || 'panel.cfg');
    startClock();
    return { open };
  });
  window.workbenchBackend = ready;
})();
