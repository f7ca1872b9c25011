// The workbench page: builds the panel and its controls from what the server says the gauges' records
// hold, keeps the pictures current from the server's event stream, and sends clicks, hovers and settings.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // What the page knows; also read by the browser tests and the benchmark.
  const wb = (window.workbench = {
    state: null,            // the last /state
    tick: 0,                // the last update's tick
    frames: 0,              // frame events received
    gauges: [],             // per gauge: { img, want, asked, have, displayedTick, displayedAt, ... }
    soundsPlayed: 0,
    soundErrors: 0,
    clickLatencies: [],     // ms from a click to its changed picture on screen
    clickSteps: [],         // for each, when its steps were done (ms after the click)
    work: [],               // ms the server spent on each of the last updates, the worker's part and the pictures'
    lastClick: null,
    afterLive: [],          // functions called each time the page shows the updates' changing texts (other page
                            // files add theirs, to show their own changing texts in the same frame)
  });
  wb.reload = () => loadState();

  let layoutKey = '';
  let stateLoading = null;
  let stateWanted = 0;
  let audio = null;
  const soundBuffers = new Map();
  const keyRows = new Map();

  // What changes at every update (the clock, the tick counter, the key log's counts) is shown at most every
  // LIVE_MS, all of it in one frame: nobody reads a counter faster, and every frame with a changed text costs
  // the browser a layout, a paint and a commit of the page. The newest values are always shown in the end: a
  // frame event after a pause (a step) shows them at once, and a timer shows the last ones when the clock stops.
  const LIVE_MS = 250;
  const live = { frame: null, keys: new Map(), shownAt: -Infinity, timer: null };

  // ---- talking to the server ----

  async function post(path, params) {
    const response = await fetch(path, { method: 'POST', body: new URLSearchParams(params) });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(answer.error || `${path}: ${response.status}`);
    return answer;
  }

  function loadState() {
    if (stateLoading) {
      stateWanted += 1;
      return stateLoading;
    }
    stateLoading = fetch('/state', { cache: 'no-store' })
      .then((response) => response.json())
      .then((state) => {
        build(state);
        // What a new state says is shown at once, the changing texts with it.
        showLive();
      })
      .catch(() => {})
      .finally(() => {
        stateLoading = null;
        if (stateWanted > 0) {
          stateWanted = 0;
          loadState();
        }
      });
    return stateLoading;
  }

  // ---- the panel ----

  function build(state) {
    if (wb.state && wb.state.server !== state.server) {
      // Another server: its key events are counted anew.
      keyRows.clear();
      live.keys.clear();
      $('keys').replaceChildren();
    }
    wb.state = state;
    $('config').textContent = `${state.config} · gauges from ${state.gaugesDir}`;
    document.title = `Panel workbench · ${state.config}`;
    // A gauge moved or resized keeps its picture: the board places it anew without building the panel.
    const key = `${state.server} ` + JSON.stringify(state.gauges.map((g) => [g.index, g.window, g.title]))
      + window.workbenchLayout.windowsKey(state) + (state.gauges.length === 0 ? state.worker.status : '');
    if (key !== layoutKey) {
      layoutKey = key;
      buildPanel(state);
    }
    // The board places the gauges at the window's scale, and their titles beside them (board.js).
    window.workbenchLayout.update(state);
    state.gauges.forEach((g) => {
      const shown = wb.gauges[g.index];
      if (!shown) return;
      shown.img.classList.toggle('stopped', g.stopped !== '');
      shown.note.hidden = g.stopped === '';
      shown.note.textContent = g.stopped ? `${g.title} ${g.stopped}` : '';
      if (g.version > shown.want) {
        shown.want = g.version;
        fetchPicture(g.index);
      }
    });
    showErrors(state.errors);
    showWorker(state.worker);
    $('config-banner').hidden = !state.configGone;
    $('config-banner').textContent = state.configGone
      ? `${state.config} is gone. The panel is loaded again when it is back; until then it shows the panel as it was.` : '';
    buildTokens(state.tokens);
    buildVars(state.vars);
    $('night').checked = state.light === 'night';
    if (document.activeElement !== $('rate')) $('rate').value = state.rate;
    showClock(state.tick, state.measured, state.rate);
    window.workbenchUnits.showKeyNames(state.keyNames || []);
    for (const entry of state.keys) showKey(entry);
    const notices = $('notice-list');
    notices.replaceChildren(...state.notices.map((text) => element('li', {}, text)));
    $('notices').hidden = state.notices.length === 0;
  }

  const element = window.workbenchElement;
  const setText = window.workbenchSetText;

  // Writes a field's value only when it differs from the one shown, as setText does a text. A slider keeps
  // its value to its range and step, so what it made of the last value written is kept too: that value again
  // leaves it as it is.
  function setValue(input, value) {
    const text = String(value);
    if (input.value === text || (input.written === text && input.value === input.madeOf)) return;
    input.value = text;
    input.written = text;
    input.madeOf = input.value;
  }

  function buildPanel(state) {
    const panel = $('panel');
    panel.replaceChildren();
    wb.gauges = [];
    if (state.gauges.length === 0) {
      panel.append(element('p', { className: 'hint' },
        state.worker.status === 'running' ? 'The panel configuration places no gauge that can run.' : 'Loading the panel…'));
    }
    // The board draws each window's frame and places the gauges in it (board.js).
    window.workbenchLayout.reset(state);
    for (const window of state.windows) {
      const placed = state.gauges.filter((g) => g.window === window.id);
      const { section, area: board } = workbenchLayout.frame(window, state);
      for (const g of placed) {
        const img = element('img', {
          className: 'gauge', id: `gauge-${g.index}`, alt: g.title, draggable: 'false',
          'data-index': g.index, 'data-line': g.line, 'data-title': g.title,
        });
        const note = element('div', { className: 'gauge-note' });
        note.hidden = true;
        board.append(img, note);
        wb.gauges[g.index] = {
          img, note, want: 0, asked: 0, have: 0, loading: false, url: null, displayedTick: -1, displayedAt: 0,
          steps: null,
        };
        attachMouse(img, g.index);
      }
      panel.append(section);
    }
  }

  // A picture is shown once it is decoded: the image keeps showing the old one until then, so the gauge never
  // shows half of one. A picture asked for after it supersedes it.
  async function showPicture(index, version, tick, url, announced, fetched) {
    const shown = wb.gauges[index];
    if (!shown || version <= shown.asked) {
      if (url.startsWith('blob:')) URL.revokeObjectURL(url);
      return;
    }
    shown.asked = version;
    shown.img.src = url;
    try {
      await shown.img.decode();
    } catch (error) {
      // Superseded, or a picture the browser cannot read; the next one follows.
    }
    if (shown.asked !== version) {
      if (url.startsWith('blob:')) URL.revokeObjectURL(url);
      return;
    }
    const decoded = performance.now();
    if (shown.url) URL.revokeObjectURL(shown.url);
    shown.url = url.startsWith('blob:') ? url : null;
    shown.have = version;
    requestAnimationFrame(() => {
      shown.displayedTick = Math.max(shown.displayedTick, tick);
      shown.displayedAt = performance.now();
      shown.steps = { announced, fetched, decoded, displayed: shown.displayedAt };
      noteClickAnswered(index);
    });
  }

  // The newest picture of a gauge, from the server, when the page knows of one it has not got.
  async function fetchPicture(index) {
    const shown = wb.gauges[index];
    if (!shown || shown.loading || shown.asked >= shown.want) return;
    shown.loading = true;
    const asked = performance.now();
    try {
      const response = await fetch(`/picture/${index}`, { cache: 'no-store' });
      if (!response.ok) throw new Error(response.status);
      const version = Number(response.headers.get('X-Picture-Version'));
      const url = URL.createObjectURL(await response.blob());
      showPicture(index, version, wb.tick, url, asked, performance.now());
    } catch (error) {
      // The next frame or state asks again.
    } finally {
      shown.loading = false;
    }
  }

  // ---- mouse ----

  function backgroundPixel(event, index) {
    const g = wb.state.gauges.find((gauge) => gauge.index === index);
    const box = event.currentTarget.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * g.backgroundWidth) / box.width);
    const y = Math.floor(((event.clientY - box.top) * g.backgroundHeight) / box.height);
    return {
      g, x: Math.min(Math.max(x, 0), g.backgroundWidth - 1), y: Math.min(Math.max(y, 0), g.backgroundHeight - 1),
      clientX: event.clientX, clientY: event.clientY,
    };
  }

  const CURSORS = { CURSOR_UP: 'n-resize', CURSOR_DOWN: 's-resize', CURSOR_HAND: 'pointer', CURSOR_NONE: 'default' };

  function attachMouse(img, index) {
    let asking = false;
    let pending = null;
    const ask = async (at) => {
      asking = true;
      try {
        const response = await fetch(`/hover?gauge=${index}&x=${at.x}&y=${at.y}`, { cache: 'no-store' });
        const shown = await response.json();
        if (response.ok) {
          img.style.cursor = CURSORS[shown.cursor] || 'default';
          const area = shown.row >= 0 ? `a click calls the handler of mouse row ${shown.row}` : 'no clickable area';
          if (img.matches(':hover'))
            window.workbenchBoard.showTip(`${at.g.module}!${at.g.title} (line ${at.g.line}) at ${at.x},${at.y}: `
              + `${shown.cursor}, help id ${shown.helpId}; ${area}`, at.clientX, at.clientY);
        }
      } catch (error) {
        // The next move asks again.
      } finally {
        asking = false;
        if (pending) {
          const next = pending;
          pending = null;
          ask(next);
        }
      }
    };
    img.addEventListener('mouseleave', () => window.workbenchBoard.hideTip());
    img.addEventListener('mousemove', (event) => {
      const at = backgroundPixel(event, index);
      if (asking) pending = at;
      else ask(at);
    });
    img.addEventListener('mousedown', async (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      wakeAudio();
      const at = backgroundPixel(event, index);
      const click = { gauge: index, x: at.x, y: at.y, at: performance.now(), tick: null, answered: false };
      wb.lastClick = click;
      // A press: the server clicks, and repeats the click while the button is held on an area that asks
      // for it, until the button comes up, the pointer leaves the gauge or the page loses the focus.
      held = true;
      try {
        const answer = await post('/press', { gauge: index, x: at.x, y: at.y });
        click.answeredAt = performance.now();
        click.tick = answer.tick;
        click.handled = answer.handled;
        click.repeats = answer.repeats;
        if (!held && answer.repeats) release();
        noteClickAnswered(index);
      } catch (error) {
        $('hover').textContent = `The click was not taken: ${error.message}`;
      }
    });
    let held = false;
    const release = () => {
      held = false;
      post('/release', {}).catch(() => {});
    };
    const letGo = () => {
      if (held) release();
    };
    img.addEventListener('mouseup', letGo);
    img.addEventListener('mouseleave', letGo);
    window.addEventListener('mouseup', letGo);
    window.addEventListener('blur', letGo);
  }

  // A click's effect shows from the update after it; once a picture of that update or later is on screen,
  // the click is answered.
  function noteClickAnswered(index) {
    const click = wb.lastClick;
    const shown = wb.gauges[index];
    if (!click || click.answered || click.gauge !== index || click.tick === null || !shown) return;
    if (shown.displayedTick > click.tick && shown.displayedAt >= click.at) {
      click.answered = true;
      wb.clickLatencies.push(shown.displayedAt - click.at);
      // Where the time went, from the click on: the server's answer, the update's frame event, the
      // picture fetched, decoded and on screen.
      const since = (t) => Math.round(t - click.at);
      const steps = shown.steps;
      wb.clickSteps.push({
        answered: since(click.answeredAt), announced: since(steps.announced), fetched: since(steps.fetched),
        decoded: since(steps.decoded), displayed: since(steps.displayed),
      });
    }
  }

  // ---- controls ----

  function buildTokens(tokens) {
    const box = $('tokens');
    const ids = tokens.map((t) => t.id).join(',');
    if (box.dataset.ids !== ids) {
      box.dataset.ids = ids;
      box.replaceChildren(...tokens.map(tokenControl));
      if (tokens.length === 0) box.append(element('p', { className: 'hint' }, 'None so far.'));
    }
    for (const token of tokens) {
      const row = box.querySelector(`[data-token="${token.id}"]`);
      if (!row) continue;
      row.querySelector('.token-readers').textContent =
        `read by ${token.readers.map((r) => `“${r}”`).join(', ')}`;
      if (!beingEdited(row)) setTokenShown(row, token, window.workbenchUnits.fromState(token.value));
    }
  }

  // A control the user is moving or typing in keeps what they give it; otherwise it shows the host's value.
  function beingEdited(row) {
    const number = row.querySelector('[data-token-number]');
    return row.dataset.sending || document.activeElement === number ||
      performance.now() - Number(row.dataset.editedAt || 0) < 1000;
  }

  // Shows a raw host value: the slider and the field in the pilot unit, the raw value beside them.
  function setTokenShown(row, token, raw) {
    const units = window.workbenchUnits;
    const pilot = units.toPilot(token, raw);
    if (Number.isFinite(pilot)) setValue(row.querySelector('input[type="range"]'), pilot);
    setValue(row.querySelector('[data-token-number]'), units.pilotText(token, pilot));
    setText(row.querySelector('.token-unit'), token.pilotUnit === 'on/off' ? units.switchText(raw) : token.pilotUnit);
    setText(row.querySelector('.token-shown'), units.hostText(token, raw));
  }

  function tokenControl(token) {
    const units = window.workbenchUnits;
    const unitName = token.pilotUnit || 'raw units';
    const slider = element('input', {
      type: 'range', min: token.min, max: token.max, step: token.step,
      'aria-label': `host variable ${token.id} in ${unitName}`, 'data-token-slider': token.id,
    });
    const number = element('input', { type: 'text', inputmode: 'decimal', spellcheck: 'false', className: 'value',
      'aria-label': `host variable ${token.id} in ${unitName}`, 'data-token-number': token.id });
    const row = element('div', { className: 'token', 'data-token': token.id },
      element('div', { className: 'token-name' },
        element('span', {}, element('b', {}, `${token.id}`), ` ${token.name}`),
        element('span', { className: 'token-shown', 'data-token-host': token.id })),
      element('div', { className: 'token-row' }, slider, number, element('span', { className: 'token-unit' })),
      element('div', { className: 'token-readers' }));
    setTokenShown(row, token, units.fromState(token.value));

    // While a value is on its way, the newest one waits and goes next; none is sent twice.
    let sending = false;
    let waiting = null;
    const send = async (value) => {
      if (sending) {
        waiting = value;
        return;
      }
      sending = true;
      row.dataset.sending = '1';
      try {
        await post('/token', { id: token.id, value: units.wire(value) });
      } catch (error) {
        $('hover').textContent = `Host variable ${token.id} was not set: ${error.message}`;
      } finally {
        sending = false;
        delete row.dataset.sending;
        if (waiting !== null) {
          const next = waiting;
          waiting = null;
          send(next);
        }
      }
    };
    slider.addEventListener('input', () => {
      row.dataset.editedAt = performance.now();
      const raw = units.toHost(token, Number(slider.value));
      setTokenShown(row, token, raw);
      send(raw);
    });
    number.addEventListener('change', () => {
      if (number.value.trim() === '') return;  // emptied on the way to a new value
      const pilot = units.parseTyped(number.value);
      if (pilot === null) {
        $('hover').textContent = `“${number.value}” is not a number: type a decimal, NaN or Infinity.`;
        return;
      }
      const raw = units.toHost(token, pilot);
      setTokenShown(row, token, raw);
      send(raw);
    });
    return row;
  }

  function buildVars(vars) {
    const box = $('vars');
    const names = vars.map((v) => v.name).join(',');
    if (box.dataset.names !== names) {
      box.dataset.names = names;
      box.replaceChildren();
      if (vars.length === 0) box.append(element('p', { className: 'hint' }, 'None.'));
      for (const v of vars) {
        // Any 32-bit integer typed, or 0 and 1 at a click.
        const input = element('input', { type: 'text', inputmode: 'numeric', spellcheck: 'false', className: 'value',
          'data-var': v.name, 'aria-label': `named variable ${v.name}` });
        const set = (value) => post('/var', { name: v.name, value }).then(loadState).catch((error) => {
          $('hover').textContent = `${v.name} was not set: ${error.message}`;
        });
        input.addEventListener('change', () => {
          if (input.value.trim() === '') return;
          const value = window.workbenchUnits.parseWhole(input.value);
          if (value === null) {
            $('hover').textContent = `${v.name} takes a whole number from -2147483648 to 2147483647, not “${input.value}”.`;
            return;
          }
          set(value);
        });
        const quick = (value) => {
          const button = element('button', { type: 'button', className: 'quick', 'data-var-set': v.name,
            'data-value': value, 'aria-label': `${v.name} = ${value}` }, `${value}`);
          button.addEventListener('click', () => set(value));
          return button;
        };
        box.append(element('div', { className: 'var', 'data-var-row': v.name },
          element('div', {}, element('b', {}, v.name), ' ', element('span', { className: 'var-owner' },
            `registered by “${v.gauge}”`)),
          element('div', { className: 'token-row' }, input, quick(0), quick(1))));
      }
    }
    for (const v of vars) {
      const input = box.querySelector(`[data-var="${v.name}"]`);
      if (input && document.activeElement !== input) input.value = v.value;
      for (const button of box.querySelectorAll(`[data-var-set="${v.name}"]`))
        button.classList.toggle('current', Number(button.dataset.value) === v.value);
    }
  }

  $('night').addEventListener('change', (event) => {
    post('/light', { value: event.target.checked ? 'night' : 'day' }).catch(() => {});
  });
  $('rate').addEventListener('change', (event) => {
    post('/rate', { value: event.target.value }).catch((error) => {
      $('hover').textContent = error.message;
    });
  });

  // ---- what the server reports ----

  function showClock(tick, measured, rate) {
    // A paused clock moves only when stepped: its measured rate says nothing then.
    setText($('clock'), wb.state && wb.state.paused ? `tick ${tick} · paused at ${rate} updates a second`
      : `tick ${tick} · ${measured.toFixed(1)} of ${rate} updates a second`);
  }

  // Line 0 is the file as a whole.
  function showErrors(errors) {
    $('errors').hidden = errors.length === 0;
    $('error-list').replaceChildren(...errors.map((error) => error.line > 0
      ? element('li', { 'data-line': error.line }, element('span', { className: 'line' }, `line ${error.line}`), `: ${error.text}`)
      : element('li', { 'data-line': 0 }, element('span', { className: 'line' }, 'the file'), `: ${error.text}`)));
  }

  function showWorker(worker) {
    const banner = $('worker-banner');
    banner.classList.toggle('note', worker.status === 'running');
    if (worker.status === 'running' && worker.restarts > 0) {
      banner.textContent = `The gauges' worker was restarted (${worker.restarts} ${worker.restarts === 1 ? 'time' : 'times'}) and runs again. ${worker.message}`;
      banner.hidden = false;
    } else if (worker.status !== 'running' && worker.message) {
      banner.textContent = worker.message;
      banner.hidden = false;
      if (worker.status === 'failed') {
        // Given up: a try more, when the panel builder asks for it.
        const again = element('button', { type: 'button', id: 'restart-worker' }, 'Start the worker again');
        again.addEventListener('click', () => {
          again.disabled = true;
          post('/restart', {}).then(loadState).catch((error) => {
            again.disabled = false;
            $('hover').textContent = `The worker was not started: ${error.message}`;
          });
        });
        banner.append(element('div', { className: 'banner-actions' }, again));
      }
    } else {
      banner.hidden = true;
    }
    banner.dataset.status = worker.status;
  }

  function hex(number) {
    return `0x${number.toString(16).toUpperCase()}`;
  }

  // A key event sent again at every update changes only its count and ticks: those two are written in place,
  // and the row is built anew only when what it names changes.
  function showKey(entry) {
    let row = keyRows.get(entry.id);
    // A count only grows: an entry older than the one shown (a state read before the last events) is not shown.
    if (row && entry.count < row.count) return;
    if (!row) {
      row = element('li', { 'data-event': entry.event });
      keyRows.set(entry.id, row);
      $('keys').prepend(row);
      while (keyRows.size > 200) {
        const [oldest] = keyRows.keys();
        keyRows.get(oldest).remove();
        keyRows.delete(oldest);
      }
    }
    const times = entry.count > 1 ? ` ×${entry.count}` : '';
    const when = entry.count > 1 ? `ticks ${entry.first}–${entry.last}` : `tick ${entry.first}`;
    const name = window.workbenchUnits.keyName(entry.event);
    const named = JSON.stringify([entry.title, entry.event, entry.value, name]);
    if (row.named !== named) {
      row.named = named;
      row.replaceChildren(`“${entry.title}”: `, ...(name ? [element('span', { className: 'name' }, name), ' '] : []),
        `${name ? '(' : ''}event ${entry.event}, ${hex(entry.event)}${name ? ')' : ''}, value ${entry.value}`,
        element('span', { className: 'count' }), ' ', element('span', { className: 'when' }));
    }
    row.count = entry.count;
    setText(row.querySelector('.count'), times);
    setText(row.querySelector('.when'), when);
  }

  function showLive() {
    clearTimeout(live.timer);
    live.timer = null;
    live.shownAt = performance.now();
    const frame = live.frame;
    live.frame = null;
    if (frame) {
      showClock(frame.tick, frame.measured, frame.rate);
      const tickRow = document.querySelector('[data-token="1"]');
      const tickToken = wb.state?.tokens.find((t) => t.id === 1);
      if (tickRow && tickToken && !beingEdited(tickRow)) setTokenShown(tickRow, tickToken, frame.tick);
    }
    for (const entry of live.keys.values()) showKey(entry);
    live.keys.clear();
    for (const then of wb.afterLive) then();
  }

  // Shows the changing texts now when they were last shown LIVE_MS ago or more; otherwise once the next frame
  // event comes after that, or, when none does, a little later by the timer.
  function scheduleLive() {
    const since = performance.now() - live.shownAt;
    if (since >= LIVE_MS) showLive();
    else if (!live.timer) live.timer = setTimeout(showLive, LIVE_MS - since + 100);
  }

  function wakeAudio() {
    try {
      if (!audio) audio = new AudioContext();
      if (audio.state === 'suspended') audio.resume();
    } catch (error) {
      audio = null;
    }
  }

  async function playSound(sound) {
    const row = element('li', {}, `“${wb.state?.gauges[sound.gauge]?.title ?? sound.gauge}”: ${sound.path}`);
    $('sounds').prepend(row);
    while ($('sounds').children.length > 50) $('sounds').lastChild.remove();
    try {
      // A sound whose file the server did not find comes without a URL, and with why.
      if (!sound.url) throw new Error(sound.missing || 'the server has no file for it');
      wakeAudio();
      if (!audio) throw new Error('this browser plays no sound');
      if (!soundBuffers.has(sound.url)) {
        soundBuffers.set(sound.url, fetch(sound.url).then(async (response) => {
          if (!response.ok) {
            const answer = await response.json().catch(() => ({}));
            throw new Error(answer.error || `${sound.url}: ${response.status}`);
          }
          return response.arrayBuffer();
        }).then((bytes) => audio.decodeAudioData(bytes)));
      }
      const buffer = await soundBuffers.get(sound.url);
      const source = audio.createBufferSource();
      source.buffer = buffer;
      source.connect(audio.destination);
      source.start();
      wb.soundsPlayed += 1;
    } catch (error) {
      soundBuffers.delete(sound.url);
      wb.soundErrors += 1;
      row.append(element('span', { className: 'bad' }, ` — not played: ${error.message}`));
    }
  }

  function takeEvent(data, isFrame) {
    if (wb.state && data.state !== wb.state.state) loadState();
    if (isFrame) {
      wb.tick = data.tick;
      wb.frames += 1;
      wb.work.push(data.work);
      if (wb.work.length > 200) wb.work.shift();
      live.frame = data;
    }
    // Changed pictures come with the event that announces them.
    const now = performance.now();
    for (const [index, version, png] of data.pictures || []) {
      const shown = wb.gauges[index];
      if (!shown) continue;
      if (version > shown.want) shown.want = version;
      showPicture(index, version, data.tick, `data:image/png;base64,${png}`, now, now);
    }
    for (const entry of data.keys || []) live.keys.set(entry.id, entry);
    for (const sound of data.sounds || []) playSound(sound);
    if (isFrame || live.keys.size > 0) scheduleLive();
  }

  function connect() {
    const events = new EventSource('/events');
    events.addEventListener('open', () => {
      $('connection-banner').hidden = true;
      loadState();
    });
    events.addEventListener('error', () => {
      $('connection-banner').hidden = false;
      // A stream the server refused (it serves only so many) is not tried again by the browser: the page does.
      if (events.readyState === EventSource.CLOSED) setTimeout(connect, 3000);
    });
    events.addEventListener('frame', (event) => takeEvent(JSON.parse(event.data), true));
    events.addEventListener('click', (event) => takeEvent(JSON.parse(event.data), false));
    events.addEventListener('state', () => loadState());
  }

  connect();
  loadState();
})();
