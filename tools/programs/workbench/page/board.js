// The board: each window of the panel configuration drawn as the simulator lays it out. A window's size is
// its design space, in whose units every gauge's place and size are given; the page draws it at one scale
// for all windows, the largest that fits them to the board, times the zoom the builder chooses.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const ZOOM_STEP = 1.25;
  const WARNINGS_WIDTH = 200; // px kept beside a window with warnings, where the board is wide enough

  const element = window.workbenchElement;

  let fittedTo = ''; // the board's width and the browser's height the fit was worked out for
  const board = (window.workbenchLayout = {
    scale: 1,          // page pixels per design unit
    fit: 1,            // the scale at which every window fits the board
    refit: true,       // the fit is to be worked out again
    zoomSteps: 0,      // zoom in (+) and out (-) from the fit, in steps of ZOOM_STEP
    frames: new Map(), // window id -> { section, area, window }
    shownHidden: new Set(), // windows hidden in the simulator that the builder asked to see
    state: null,
    overrides: new Map(), // gauge index -> {x, y, width, height} while an edit is on its way
    onSelectGauge: null,  // set by the editor: a warning clicked selects its gauge
    onScale: null,        // set by the editor: the scale changed
    onUpdate: null,       // set by the editor: called after each state
  });

  // A window's size in design units: the one it gives, else the one the server worked out for it.
  function windowSize(win, state) {
    if (win.size) return win.size;
    const placed = state.gauges.filter((g) => g.window === win.id);
    return [Math.max(1, ...placed.map((g) => g.x + g.width)), Math.max(1, ...placed.map((g) => g.y + g.height))];
  }

  function warningsOf(state, id) {
    return (state.warnings || []).filter((w) => w.window === id);
  }

  // A page opened from a file has no server to load pictures from: the page's back end answers its
  // fetches, so the background is fetched and shown from the bytes it gives. Kept by URL, which changes
  // when the bitmap does.
  const backgroundsFetched = new Map();
  function showBackground(picture, url) {
    if (location.protocol !== 'file:') {
      picture.src = url;
      return;
    }
    if (!backgroundsFetched.has(url))
      backgroundsFetched.set(url, fetch(url).then((answer) => answer.ok ? answer.blob() : null)
        .then((bytes) => bytes && URL.createObjectURL(bytes)));
    backgroundsFetched.get(url).then((shown) => { if (shown) picture.src = shown; });
  }

  // Builds an empty frame for a window; the page's own code puts the gauges in its area.
  board.frame = (win, state) => {
    const [width, height] = windowSize(win, state);
    const area = element('div', {
      className: 'board', 'data-window': win.id, 'data-width': width, 'data-height': height,
    });
    if (win.background) {
      const picture = element('img', {
        className: 'window-background', alt: '', draggable: 'false', 'data-window': win.id,
      });
      showBackground(picture, win.background.url);
      area.append(picture);
    }
    const heading = element('h2', {},
      element('span', { className: 'window-title' }, win.title || `Window${win.id}`),
      element('span', { className: 'window-facts' },
        ` [Window${win.id}] · ${width} × ${height} units${win.sizeGiven === false || !win.size ? ' (no size_mm)' : ''}`
        + (win.line ? ` · line ${win.line}` : '')));
    if (win.visible === false) {
      const hide = element('button', { type: 'button', className: 'small' }, 'Hide');
      hide.addEventListener('click', () => {
        board.shownHidden.delete(win.id);
        board.fitAgain();
      });
      heading.append(element('span', { className: 'hidden-tag' }, ' hidden in the simulator (visible=0) '), hide);
    }
    const column = element('div', { className: 'window-main' }, heading, area);
    const unused = win.unused || [];
    if (unused.length > 0) {
      column.append(element('details', { className: 'unused' },
        element('summary', {}, `${unused.length} ${unused.length === 1 ? 'key' : 'keys'} the workbench does not use`),
        element('ul', {}, ...unused.map((entry) => element('li', {}, `line ${entry.line}: ${entry.key}`)))));
    }
    const warnings = element('ul', { className: 'window-warnings', 'data-window': win.id });
    const section = element('section', { className: 'window', 'data-window': win.id }, column, warnings);
    board.frames.set(win.id, { section, area, warnings, window: win, size: [width, height] });
    return { section, area };
  };

  // What of the windows the frames are built from: another window, size, background or list of unused
  // keys builds the board anew; an edit of a gauge does not.
  board.windowsKey = (state) => JSON.stringify(state.windows.map((w) => [
    w.id, w.title, w.size, w.sizeGiven, w.line, w.visible, w.background && w.background.url, w.unused,
  ]));

  // Before the board is built anew. The fit is worked out again only for other windows or sizes.
  let framesKey = '';
  board.reset = (state) => {
    board.frames.clear();
    board.overrides.clear();
    const key = JSON.stringify(state.windows.map((w) => [w.id, w.size, w.visible]));
    if (key !== framesKey) board.refit = true;
    framesKey = key;
  };

  // The fit worked out again now; unless forced, only when the board's width or the browser's height
  // changed (a row of the bar above that comes or goes leaves the scale as it is).
  board.fitAgain = (force = true) => {
    if (!force && `${$('panel').clientWidth} ${window.innerHeight}` === fittedTo) return;
    board.refit = true;
    board.update(board.state);
  };

  // The scale at which every shown window fits the board's width and the browser's height below the first
  // window's top. Its warnings
  // go beside it where there is room, else below. It is worked out again when the panel is built anew, the
  // browser resized, the mode switched or the zoom reset, and not at each state: a warning or a selection
  // that comes or goes while the builder drags never changes the scale.
  function fitScale() {
    const panel = $('panel');
    const room = panel.clientWidth - 4;
    const first = [...board.frames.values()].find((frame) => !frame.section.hidden);
    // Its top where the page and the board are scrolled to their start.
    const top = first ? first.area.getBoundingClientRect().top + panel.scrollTop + window.scrollY : 0;
    const tall = Math.max(160, window.innerHeight - top - 16);
    let scale = Infinity;
    for (const [id, frame] of board.frames) {
      if (frame.section.hidden) continue;
      const [width, height] = frame.size;
      const warned = board.state && warningsOf(board.state, id).length > 0;
      const beside = warned && room > 3 * WARNINGS_WIDTH ? WARNINGS_WIDTH : 0;
      scale = Math.min(scale, (room - beside) / width, tall / height);
    }
    return Number.isFinite(scale) && scale > 0 ? scale : 1;
  }

  function px(value) {
    return `${value * board.scale}px`;
  }

  // Where a gauge is drawn: its place in design units, or the one an edit on its way gives it.
  board.placeOf = (g) => board.overrides.get(g.index) || { x: g.x, y: g.y, width: g.width, height: g.height };

  board.position = (g) => {
    const shown = window.workbench.gauges[g.index];
    if (!shown) return;
    const at = board.placeOf(g);
    Object.assign(shown.img.style, { left: px(at.x), top: px(at.y), width: px(at.width), height: px(at.height) });
    Object.assign(shown.note.style, { left: px(at.x), top: px(at.y), width: px(at.width) });
    shown.img.classList.toggle('edited', Boolean(g.edited));
  };

  // Everything that follows the state or the scale without building the panel anew.
  board.update = (state) => {
    if (!state) return;
    board.state = state;
    for (const [id, frame] of board.frames) {
      const win = state.windows.find((w) => w.id === id) || frame.window;
      frame.section.hidden = win.visible === false && !board.shownHidden.has(id);
    }
    showHiddenList(state);
    if (board.refit) {
      board.refit = false;
      board.fit = fitScale();
      fittedTo = `${$('panel').clientWidth} ${window.innerHeight}`;
    }
    const scale = board.fit * ZOOM_STEP ** board.zoomSteps;
    const changed = scale !== board.scale;
    board.scale = scale;
    for (const frame of board.frames.values()) {
      const [width, height] = frame.size;
      frame.area.style.width = px(width);
      frame.area.style.height = px(height);
    }
    for (const g of state.gauges) board.position(g);
    placeTitles(state);
    for (const [id, frame] of board.frames) showWarnings(frame, warningsOf(state, id), state);
    showLooseWarnings(state);
    const zoom = $('zoom-level');
    if (zoom) zoom.textContent = `${Math.round(scale * 100)}% (${scale.toFixed(2)} px a unit)`;
    if (changed && board.onScale) board.onScale();
    if (board.onUpdate) board.onUpdate(state);
  };

  // Each gauge's title beside it (board_extras.js), placed again when a gauge or the scale moved.
  let titlesKey = '';
  function placeTitles(state) {
    const extras = window.workbenchBoard;
    if (!extras) return;
    const key = JSON.stringify([board.scale, [...board.frames.keys()], state.gauges.map((g) => board.placeOf(g))]);
    const elements = extras.gaugeElements();
    if (key === titlesKey && elements.every((img) => document.querySelector(`.gauge-title[data-for="${img.id}"]`))) return;
    titlesKey = key;
    extras.placeTitles(elements);
  }
  board.placeTitles = () => {
    titlesKey = '';
    if (board.state) placeTitles(board.state);
  };

  function showWarnings(frame, warnings, state) {
    const key = JSON.stringify(warnings);
    if (frame.warnings.dataset.key === key) return;
    frame.warnings.dataset.key = key;
    frame.warnings.replaceChildren(...warnings.map((warning) => {
      const row = element('li', { 'data-kind': warning.kind, 'data-line': warning.line, 'data-gauge': warning.gauge },
        element('span', { className: 'line' }, `line ${warning.line}`), `: ${warning.text}`);
      if (warning.gauge >= 0 && state.gauges.some((g) => g.index === warning.gauge)) {
        row.classList.add('pickable');
        row.title = 'Select the gauge';
        row.addEventListener('click', () => board.onSelectGauge && board.onSelectGauge(warning.gauge));
      }
      return row;
    }));
    frame.warnings.hidden = warnings.length === 0;
  }

  // Warnings of no window shown (one the page has no frame for) go above the windows.
  function showLooseWarnings(state) {
    const loose = (state.warnings || []).filter((w) => !board.frames.has(w.window));
    let list = $('loose-warnings');
    if (!list) {
      list = element('ul', { id: 'loose-warnings', className: 'window-warnings loose' });
      $('panel').prepend(list);
    }
    list.replaceChildren(...loose.map((warning) => element('li',
      { 'data-kind': warning.kind, 'data-line': warning.line },
      element('span', { className: 'line' }, `line ${warning.line}`), `: ${warning.text}`)));
    list.hidden = loose.length === 0;
  }

  // Windows the simulator keeps hidden until asked are listed, each with a button that shows it here.
  function showHiddenList(state) {
    let list = $('hidden-windows');
    if (!list) {
      list = element('div', { id: 'hidden-windows', className: 'hidden-windows' });
      $('panel').prepend(list);
    }
    const hidden = state.windows.filter((w) => w.visible === false);
    const key = JSON.stringify(hidden.map((w) => [w.id, w.title, board.shownHidden.has(w.id)]));
    if (list.dataset.key === key) return;
    list.dataset.key = key;
    list.replaceChildren();
    list.hidden = hidden.length === 0;
    if (hidden.length === 0) return;
    list.append(element('span', {}, 'Hidden in the simulator until asked for: '));
    for (const win of hidden) {
      const shown = board.shownHidden.has(win.id);
      const button = element('button', { type: 'button', className: 'small', 'data-window': win.id },
        `${shown ? 'Hide' : 'Show'} ${win.title || `Window${win.id}`}`);
      button.addEventListener('click', () => {
        if (board.shownHidden.has(win.id)) board.shownHidden.delete(win.id);
        else board.shownHidden.add(win.id);
        board.fitAgain();
      });
      list.append(button);
    }
  }

  // ---- zoom ----

  board.zoom = (steps) => {
    board.zoomSteps = steps === 0 ? 0 : Math.max(-8, Math.min(12, board.zoomSteps + steps));
    if (steps === 0) board.refit = true;
    board.update(board.state);
  };

  function typing(event) {
    const target = event.target;
    return target instanceof HTMLElement
      && (target.isContentEditable || ['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName));
  }

  document.addEventListener('keydown', (event) => {
    if (typing(event) || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === '+' || event.key === '=') board.zoom(1);
    else if (event.key === '-') board.zoom(-1);
    else if (event.key === '0') board.zoom(0);
    else return;
    event.preventDefault();
  });

  let resizing = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => board.fitAgain(false), 100);
  });

  window.workbenchShortcuts = window.workbenchShortcuts || [];
  window.workbenchShortcuts.push(['+', 'zoom in'], ['-', 'zoom out'], ['0', 'zoom to fit the board']);
})();
