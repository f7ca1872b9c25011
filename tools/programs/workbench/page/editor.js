// Laying out the panel on the board: in Arrange mode a click selects a gauge, a drag moves it, a corner
// resizes it, the palette adds gauges; in Fly mode clicks go to the gauges' mouse areas. The server keeps
// the working copy of the configuration and its undo history; the page asks it for each edit and saves.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const board = window.workbenchLayout;
  const wb = window.workbench;
  const DRAG_THRESHOLD = 3; // px the pointer moves before a press on a gauge becomes a drag
  const OVERRIDE_MS = 3000; // the longest a gauge is drawn where an edit put it before the state says so

  const element = window.workbenchElement;

  // Also read by the browser tests.
  const editor = (wb.editor = {
    enabled: null, // until the first state says
    arranging: false,
    selected: null, // {window, key, index}
    drag: null,
    edits: 0,       // edits the server took from this page
    saveRefused: null,
  });

  // ---- the bar above the board ----

  const bar = $('board-bar');
  bar.innerHTML = `
    <div class="bar-row">
      <div class="group zoom" role="group" aria-label="Zoom">
        <button type="button" id="zoom-out" title="Zoom out (-)">−</button>
        <button type="button" id="zoom-fit" title="Zoom to fit the board (0)">Fit</button>
        <button type="button" id="zoom-in" title="Zoom in (+)">+</button>
        <span id="zoom-level" class="muted"></span>
      </div>
      <div class="group" id="mode-group">
        <button type="button" id="mode" title="Switch between Fly and Arrange (a)"></button>
        <span id="mode-text"></span>
      </div>
      <label class="group edit-only">Snap grid
        <input type="number" id="snap" min="0" step="1" placeholder="off"> units</label>
      <div class="group edit-only">
        <button type="button" id="undo" title="Undo (Ctrl+Z)">Undo</button>
        <button type="button" id="redo" title="Redo (Ctrl+Y)">Redo</button>
      </div>
      <div class="group edit-only">
        <button type="button" id="save" class="primary">Save</button>
        <span id="unsaved" class="unsaved" hidden>● unsaved edits</span>
        <span id="edit-status" class="muted" role="status"></span>
      </div>
    </div>
    <div class="bar-row">
      <span id="pointer" class="pointer muted">Point at a window to see the position in its units.</span>
      <span class="group selection-row" id="selection-row" hidden>
        <code id="gauge-line"></code>
        <button type="button" id="copy-line">Copy</button>
        <button type="button" id="remove-gauge" title="Remove the gauge's line (Delete)">Remove</button>
      </span>
    </div>
    <div id="save-banner" class="banner" role="alert" hidden>
      <span id="save-banner-text"></span>
      <div class="banner-actions">
        <button type="button" id="load-from-disk">Load from disk</button>
        <button type="button" id="keep-edits">Keep my edits</button>
      </div>
    </div>
    <div id="palette" class="palette" hidden>
      <ul id="palette-list" class="palette-list"
          aria-label="Every gauge of the gauges folder: drag one onto a window to add its line"></ul>
    </div>`;

  $('zoom-in').addEventListener('click', () => board.zoom(1));
  $('zoom-out').addEventListener('click', () => board.zoom(-1));
  $('zoom-fit').addEventListener('click', () => board.zoom(0));
  $('mode').addEventListener('click', () => setArranging(!editor.arranging));

  function setArranging(on) {
    editor.arranging = on && editor.enabled;
    document.body.classList.toggle('arranging', editor.arranging);
    $('mode').textContent = editor.arranging ? 'Switch to Fly' : 'Switch to Arrange';
    $('mode-text').textContent = editor.arranging
      ? 'Arrange: a click selects, a drag moves or resizes; drag new gauges from the palette.'
      : 'Fly: clicks go to the gauges.';
    $('palette').hidden = !editor.arranging;
    for (const part of bar.querySelectorAll('.edit-only')) part.hidden = !editor.enabled;
    if (!editor.arranging) select(null);
    board.fitAgain();
  }

  function status(text, bad = false) {
    $('edit-status').textContent = text;
    $('edit-status').classList.toggle('bad', bad);
  }

  // ---- talking to the server: one edit at a time, in the order made ----

  let queue = Promise.resolve();

  function send(path, params) {
    const sent = queue.then(async () => {
      const response = await fetch(path, { method: 'POST', body: new URLSearchParams(params) });
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) {
        const error = new Error(answer.error || `${path}: ${response.status}`);
        error.status = response.status;
        throw error;
      }
      return answer;
    });
    queue = sent.catch(() => {});
    return sent.finally(() => wb.reload());
  }

  function edit(params) {
    return send('/edit', params).then((answer) => {
      editor.edits += 1;
      status('');
      return answer;
    }, (error) => {
      status(`The edit was not made: ${error.message}`, true);
      throw error;
    });
  }

  function gaugeOf(index) {
    return board.state && board.state.gauges.find((g) => g.index === index);
  }

  // Moves or resizes a gauge; it is drawn at its new place at once, and the state follows.
  function place(g, at) {
    const rect = {
      x: Math.round(at.x), y: Math.round(at.y),
      width: Math.max(1, Math.round(at.width)), height: Math.max(1, Math.round(at.height)),
    };
    const now = board.placeOf(g);
    if (rect.x === now.x && rect.y === now.y && rect.width === now.width && rect.height === now.height) return;
    board.overrides.set(g.index, { ...rect, until: performance.now() + OVERRIDE_MS });
    board.position(g);
    showSelection();
    edit({ op: 'place', gauge: g.index, ...rect }).catch(() => {
      board.overrides.delete(g.index);
      board.update(board.state);
    });
  }

  // ---- selection ----

  function select(index) {
    const g = index === null ? null : gaugeOf(index);
    editor.selected = g ? { window: g.window, key: g.key, index: g.index } : null;
    showSelection();
  }

  // After the panel is built anew (a gauge added or removed), the same gauge is found by its window and key.
  function resolveSelection(state) {
    const chosen = editor.selected;
    if (!chosen) return;
    // The same index first: a key may be given twice in a window.
    const same = state.gauges.find((g) => g.index === chosen.index && g.window === chosen.window && g.key === chosen.key)
      || state.gauges.find((g) => g.window === chosen.window && g.key === chosen.key);
    editor.selected = same ? { window: same.window, key: same.key, index: same.index } : null;
  }

  let box = null;
  function selectionBox() {
    if (!box) {
      box = element('div', { className: 'selection', id: 'selection' },
        ...['nw', 'ne', 'sw', 'se'].map((corner) =>
          element('div', { className: `handle ${corner}`, 'data-corner': corner })));
    }
    return box;
  }

  function showSelection() {
    const g = editor.selected && gaugeOf(editor.selected.index);
    const frame = g && board.frames.get(g.window);
    $('selection-row').hidden = !g;
    if (!g || !frame) {
      if (box) box.remove();
      return;
    }
    const shown = selectionBox();
    if (shown.parentElement !== frame.area) frame.area.append(shown);
    const at = board.placeOf(g);
    const s = board.scale;
    Object.assign(shown.style, {
      left: `${at.x * s}px`, top: `${at.y * s}px`, width: `${at.width * s}px`, height: `${at.height * s}px`,
    });
    $('gauge-line').textContent = g.text || '';
    $('gauge-line').title = `line ${g.line} of the configuration, as it will be written`;
  }

  // ---- the pointer on the board ----

  function unitsAt(area, clientX, clientY) {
    const rect = area.getBoundingClientRect();
    return { x: (clientX - rect.left) / board.scale, y: (clientY - rect.top) / board.scale };
  }

  function snapStep() {
    const step = Number($('snap').value);
    return Number.isFinite(step) && step > 0 ? step : 0;
  }

  function snap(value) {
    const step = snapStep();
    return step > 0 ? Math.round(value / step) * step : Math.round(value);
  }

  function showGrid() {
    const step = snapStep() * board.scale;
    for (const frame of board.frames.values()) {
      frame.area.classList.toggle('grid', editor.arranging && step >= 8);
      frame.area.style.setProperty('--grid', `${step}px`);
    }
  }
  $('snap').addEventListener('input', showGrid);

  function showPointer(event) {
    const area = event.target instanceof Element && event.target.closest('.board');
    if (!area) return;
    const at = unitsAt(area, event.clientX, event.clientY);
    $('pointer').textContent = `Window${area.dataset.window}: x ${Math.floor(at.x)}, y ${Math.floor(at.y)} units`;
  }

  const panel = $('panel');
  // In Arrange mode the board takes the mouse before the gauges do: their clicks and hovers stay in Fly mode.
  // A drag follows the pointer wherever it goes, so it listens on the whole window, before anything else.
  window.addEventListener('mousemove', (event) => {
    showPointer(event);
    if (editor.drag) dragMove(event);
    if (editor.arranging && panel.contains(event.target)) event.stopPropagation();
  }, true);

  panel.addEventListener('mousedown', (event) => {
    if (!editor.arranging || event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    const area = target && target.closest('.board');
    if (!area) return;
    event.stopPropagation();
    event.preventDefault();
    const handle = target.closest('.handle');
    const img = target.closest('img.gauge');
    if (handle && editor.selected) {
      startDrag('resize', gaugeOf(editor.selected.index), event, handle.dataset.corner);
    } else if (img) {
      select(Number(img.dataset.index));
      startDrag('move', gaugeOf(Number(img.dataset.index)), event);
    } else {
      select(null);
    }
  }, true);

  function startDrag(kind, g, event, corner) {
    if (!g) return;
    const frame = board.frames.get(g.window);
    editor.drag = {
      kind, g, corner, area: frame.area, startX: event.clientX, startY: event.clientY, moved: false,
      start: { ...board.placeOf(g) }, at: null,
    };
  }

  function dragTo(drag, event) {
    const s = drag.start;
    if (drag.kind === 'move') {
      const dx = (event.clientX - drag.startX) / board.scale;
      const dy = (event.clientY - drag.startY) / board.scale;
      return { x: snap(s.x + dx), y: snap(s.y + dy), width: s.width, height: s.height };
    }
    // A corner follows the pointer from where it was taken, the opposite one stays; Shift frees the
    // proportions.
    const left = drag.corner.includes('w');
    const top = drag.corner.includes('n');
    const p = {
      x: (left ? s.x : s.x + s.width) + (event.clientX - drag.startX) / board.scale,
      y: (top ? s.y : s.y + s.height) + (event.clientY - drag.startY) / board.scale,
    };
    const anchorX = left ? s.x + s.width : s.x;
    const anchorY = top ? s.y + s.height : s.y;
    let width = Math.abs(snap(p.x) - anchorX);
    let height = Math.abs(snap(p.y) - anchorY);
    if (!event.shiftKey) {
      // The size grows with whichever of the two the pointer has pulled further.
      const k = Math.max(Math.abs(p.x - anchorX) / s.width, Math.abs(p.y - anchorY) / s.height);
      width = snap(s.width * k);
      height = Math.round((width * s.height) / s.width);
    }
    width = Math.max(1, width);
    height = Math.max(1, height);
    return { x: left ? anchorX - width : anchorX, y: top ? anchorY - height : anchorY, width, height };
  }

  function dragMove(event) {
    const drag = editor.drag;
    if (!drag.moved && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < DRAG_THRESHOLD) return;
    drag.moved = true;
    if (drag.kind === 'add') {
      Object.assign(drag.ghost.style, { left: `${event.clientX}px`, top: `${event.clientY}px` });
      drag.ghost.hidden = false;
      return;
    }
    drag.at = dragTo(drag, event);
    board.overrides.set(drag.g.index, { ...drag.at, until: Infinity });
    board.position(drag.g);
    showSelection();
    const { x, y, width, height } = drag.at;
    $('pointer').textContent = `Window${drag.g.window}: ${drag.g.key} at x ${x}, y ${y}, ${width} × ${height} units`;
  }

  window.addEventListener('mouseup', (event) => {
    const drag = editor.drag;
    if (!drag) return;
    editor.drag = null;
    if (drag.kind === 'add') {
      drag.ghost.remove();
      if (drag.moved) drop(drag, event);
      return;
    }
    if (!drag.moved || !drag.at) return;
    board.overrides.delete(drag.g.index);
    place(drag.g, drag.at);
  }, true);

  // ---- the palette ----

  let paletteKey = '';
  function showPalette(state) {
    const palette = state.palette || [];
    const key = JSON.stringify(palette);
    if (key === paletteKey) return;
    paletteKey = key;
    const list = $('palette-list');
    list.replaceChildren();
    for (const entry of palette) {
      const [w, h] = entry.pixels;
      const height = Math.round((entry.sizeXmm * h) / w);
      const item = element('li', {
        className: 'palette-item', 'data-module': entry.module, 'data-title': entry.title,
        title: `${entry.module}!${entry.title}: ${entry.sizeXmm} × ${height} units as placed without a size`,
      }, element('span', { className: 'palette-title' }, entry.title),
      element('span', { className: 'muted' }, ` ${entry.sizeXmm}×${height}`));
      item.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        const ghost = element('div', { className: 'ghost' }, entry.title);
        Object.assign(ghost.style, { width: `${entry.sizeXmm * board.scale}px`, height: `${height * board.scale}px` });
        ghost.hidden = true;
        document.body.append(ghost);
        editor.drag = { kind: 'add', entry, ghost, startX: event.clientX, startY: event.clientY, moved: false };
      });
      list.append(item);
    }
    if (palette.length === 0) {
      list.append(element('li', { className: 'hint' }, 'No gauge of the gauges folder has come in yet.'));
    }
  }

  // The gauge's top-left corner goes where the pointer lets go, in the window under it.
  function drop(drag, event) {
    const under = document.elementFromPoint(event.clientX, event.clientY);
    const area = under && under.closest('.board');
    if (!area) {
      status('Drop a gauge onto a window to add it.');
      return;
    }
    const at = unitsAt(area, event.clientX, event.clientY);
    const before = new Set(board.state.gauges.map((g) => `${g.window} ${g.key}`));
    const windowId = area.dataset.window;
    const { module, title } = drag.entry;
    edit({ op: 'add', window: windowId, module, title, x: snap(at.x), y: snap(at.y) })
      .then(() => { pendingAdd = { window: windowId, before }; }, () => {});
  }

  // Once the added gauge is in the state, it is the one selected.
  let pendingAdd = null;
  function selectAdded(state) {
    if (!pendingAdd) return;
    const added = state.gauges.find((g) =>
      g.window === pendingAdd.window && !pendingAdd.before.has(`${g.window} ${g.key}`));
    if (added) {
      pendingAdd = null;
      select(added.index);
    }
  }

  // ---- the selected gauge's line, undo, redo, remove, save ----

  $('copy-line').addEventListener('click', async () => {
    const text = $('gauge-line').textContent;
    try {
      await navigator.clipboard.writeText(text);
      status('The line is copied.');
    } catch (error) {
      const range = document.createRange();
      range.selectNodeContents($('gauge-line'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      status(document.execCommand('copy') ? 'The line is copied.' : 'Copy the selected line with Ctrl+C.');
    }
  });

  function removeSelected() {
    const g = editor.selected && gaugeOf(editor.selected.index);
    if (!g) return;
    select(null);
    edit({ op: 'remove', gauge: g.index }).catch(() => {});
  }
  $('remove-gauge').addEventListener('click', removeSelected);

  function undo(which) {
    send(`/${which}`, {}).then(() => status(''), (error) => status(error.message, true));
  }
  $('undo').addEventListener('click', () => undo('undo'));
  $('redo').addEventListener('click', () => undo('redo'));

  $('save').addEventListener('click', () => {
    status('Saving…');
    send('/save', {}).then(() => {
      editor.saveRefused = null;
      $('save-banner').hidden = true;
      status('Saved.');
    }, (error) => {
      status('');
      if (error.status === 409) {
        editor.saveRefused = error.message;
        showDiskBanner(true);
      } else {
        status(`Not saved: ${error.message}`, true);
      }
    });
  });

  $('load-from-disk').addEventListener('click', () => {
    select(null);
    send('/load-from-disk', {}).then(() => {
      editor.saveRefused = null;
      $('save-banner').hidden = true;
      status('Loaded from disk.');
    }, (error) => status(error.message, true));
  });
  $('keep-edits').addEventListener('click', () => {
    editor.saveRefused = null;
    $('save-banner').hidden = true;
    $('save-banner').dataset.dismissed = 'yes';
  });

  // A refused Save, or a file changed on disk under unsaved edits: the builder chooses.
  function showDiskBanner(force) {
    const editing = board.state && board.state.editing;
    const changed = editing && editing.diskChanged;
    if (!force && !editor.saveRefused && !changed) {
      $('save-banner').hidden = true;
      return;
    }
    if (!force && !editor.saveRefused && $('save-banner').dataset.dismissed === 'yes') return;
    $('save-banner-text').textContent = editor.saveRefused
      ? `${editor.saveRefused}. Your edits are kept until you choose.`
      : `${board.state.config} changed on disk since the workbench loaded it. Your edits are kept until you choose.`;
    $('save-banner').hidden = false;
    $('save-banner').dataset.dismissed = 'no';
  }

  // ---- keys ----

  function typing(event) {
    const target = event.target;
    return target instanceof HTMLElement
      && (target.isContentEditable || ['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName));
  }

  const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  document.addEventListener('keydown', (event) => {
    if (typing(event) || !editor.enabled) return;
    const control = event.ctrlKey || event.metaKey;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (control && key === 'z' && !event.shiftKey) undo('undo');
    else if (control && (key === 'y' || (key === 'z' && event.shiftKey))) undo('redo');
    else if (control || event.altKey) return;
    else if (key === 'a') setArranging(!editor.arranging);
    else if (key === 'Delete' && editor.arranging && editor.selected) removeSelected();
    else if (ARROWS[key] && editor.arranging && editor.selected) {
      const g = gaugeOf(editor.selected.index);
      if (!g) return;
      const step = event.shiftKey ? 10 : 1;
      const at = board.placeOf(g);
      place(g, { ...at, x: at.x + ARROWS[key][0] * step, y: at.y + ARROWS[key][1] * step });
    } else return;
    event.preventDefault();
  });

  window.workbenchShortcuts = window.workbenchShortcuts || [];
  window.workbenchShortcuts.push(
    ['a', 'Arrange mode (select, move, resize) or Fly mode (clicks go to the gauges)'],
    ['arrows', 'move the selected gauge by one unit; with Shift, by ten'],
    ['Delete', 'remove the selected gauge'], ['Ctrl+Z', 'undo'], ['Ctrl+Y', 'redo']);

  // ---- following the state ----

  board.onSelectGauge = (index) => {
    if (!editor.arranging && editor.enabled) setArranging(true);
    select(index);
    const img = document.getElementById(`gauge-${index}`);
    if (img) img.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  };
  board.onScale = () => {
    showSelection();
    showGrid();
  };

  board.onUpdate = (state) => {
    const editing = state.editing || { enabled: false };
    if (Boolean(editing.enabled) !== editor.enabled) {
      editor.enabled = Boolean(editing.enabled);
      $('mode-group').hidden = !editor.enabled;
      setArranging(editor.arranging);
      if (!editor.enabled) {
        $('pointer').textContent = editing.why || 'Editing is off: the workbench was started with --read-only.';
      }
    }
    // An edit on its way is drawn where it put the gauge until the state says the same, or for a while.
    const now = performance.now();
    for (const [index, at] of board.overrides) {
      const g = state.gauges.find((gauge) => gauge.index === index);
      const arrived = g && g.x === at.x && g.y === at.y && g.width === at.width && g.height === at.height;
      if (arrived || (at.until !== Infinity && now > at.until)) {
        board.overrides.delete(index);
        if (g) board.position(g);
      }
    }
    resolveSelection(state);
    selectAdded(state);
    showPalette(state);
    $('undo').disabled = !(editing.undo > 0);
    $('redo').disabled = !(editing.redo > 0);
    $('undo').textContent = editing.undo > 0 ? `Undo (${editing.undo})` : 'Undo';
    $('redo').textContent = editing.redo > 0 ? `Redo (${editing.redo})` : 'Redo';
    $('unsaved').hidden = !editing.edited;
    document.title = `${editing.edited ? '● ' : ''}Panel workbench · ${state.config}`;
    showDiskBanner(false);
    showSelection();
    showGrid();
  };

  setArranging(false);
})();
