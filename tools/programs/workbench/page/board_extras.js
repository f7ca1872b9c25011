// The page at any size, and what the board shows besides the gauges: the controls column folds away (and
// starts folded in a narrow window), each gauge's title stands under or over it, the hover answer shows
// in a tooltip beside the pointer, and the whole panel is drawn onto a canvas for a PNG download. Each
// function takes the board's gauge elements (the <img> of each gauge, inside its board inside its window),
// so it does not care how the board lays them out.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // ---- the controls column ----

  // Narrower than this, the controls start folded, so that the panel has the window.
  const NARROW_WINDOW = 1280;

  function foldControls(folded) {
    document.body.classList.toggle('controls-folded', folded);
    fitWindows();
    const button = $('fold-controls');
    button.setAttribute('aria-expanded', String(!folded));
    button.textContent = folded ? 'Show controls' : 'Hide controls';
  }

  // ---- the panel in the window ----

  // The windows are drawn at the scale that fits them to the board (board.js): folding the controls or
  // resizing the board works it out again. Returns the scale.
  function fitWindows() {
    const layout = window.workbenchLayout;
    if (!layout) return 1;
    layout.fitAgain(false);
    $('panel').dataset.scale = String(layout.scale);
    return layout.scale;
  }

  // ---- gauge titles ----

  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  // A gauge's box on its board, to the fraction of a pixel the board's scale puts it at.
  function box(img) {
    const board = img.offsetParent.getBoundingClientRect();
    const own = img.getBoundingClientRect();
    return {
      left: own.left - board.left, top: own.top - board.top,
      right: own.right - board.left, bottom: own.bottom - board.top,
    };
  }

  // A label with the title of each gauge, on the gauge's board: centred under the gauge where no other
  // gauge stands, else over it, else inside its lower edge. The board keeps the window's size: a label
  // under its lowest gauge hangs below it.
  function placeTitles(gauges) {
    const placed = gauges.filter((img) => img && img.offsetParent);
    for (const old of document.querySelectorAll('.gauge-title')) old.remove();
    for (const img of placed) {
      const board = img.offsetParent;
      const label = document.createElement('div');
      label.className = 'gauge-title';
      label.dataset.for = img.id;
      label.textContent = img.dataset.title || img.alt;
      board.append(label);
      const own = box(img);
      const width = label.offsetWidth;
      const height = label.offsetHeight;
      const left = Math.round((own.left + own.right - width) / 2);
      const others = placed.filter((other) => other !== img && other.offsetParent === board).map(box);
      const free = (top) => top >= 0 && !others.some((other) => overlaps(other, {
        left, top, right: left + width, bottom: top + height,
      }));
      let top = own.bottom + 2;
      let where = 'under';
      if (!free(top)) {
        top = own.top - height - 2;
        where = 'over';
      }
      if (!free(top)) {
        top = own.bottom - height;
        where = 'inside';
      }
      label.dataset.where = where;
      label.style.left = `${left}px`;
      label.style.top = `${top}px`;
    }
  }

  // ---- the hover tooltip ----

  // Shows `text` beside the pointer at (x, y) in the window, flipped to the pointer's other side where
  // the window ends.
  function showTip(text, x, y) {
    const tip = $('hover-tip');
    tip.textContent = text;
    tip.hidden = false;
    const gap = 14;
    const width = tip.offsetWidth;
    const height = tip.offsetHeight;
    const left = x + gap + width <= window.innerWidth ? x + gap : Math.max(0, x - gap - width);
    const top = y + gap + height <= window.innerHeight ? y + gap : Math.max(0, y - gap - height);
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
  }

  function hideTip() {
    $('hover-tip').hidden = true;
  }

  // ---- the picture of the whole panel ----

  const MARGIN = 16;
  const TITLE_BAR = 28;

  // The cssText of a colour property of an element, as a canvas takes it.
  const colour = (element, property) => getComputedStyle(element).getPropertyValue(property).trim();

  // Everything drawn on a board as it is laid out (at its own size, whatever the page's zoom): for each
  // window its frame and title bar, the board's background colour and background pictures, then each
  // gauge's picture at its placed size. Windows stand one under the other, as on the page.
  async function panelCanvas(gauges) {
    // The board shows each window at the layout's scale: places and sizes are taken back to the window's
    // own units.
    const k = window.workbenchLayout ? window.workbenchLayout.scale : 1;
    const own = (element) => ({
      left: element.offsetLeft / k, top: element.offsetTop / k,
      width: element.offsetWidth / k, height: element.offsetHeight / k,
    });
    const boards = [];
    for (const img of gauges) {
      const board = img && img.closest('.board');
      if (!board) continue;
      let entry = boards.find((b) => b.board === board);
      if (!entry) boards.push((entry = { board, gauges: [] }));
      entry.gauges.push(img);
    }
    for (const entry of boards) {
      entry.width = Math.round(Number(entry.board.dataset.width) || own(entry.board).width);
      entry.height = Math.round(Number(entry.board.dataset.height) || own(entry.board).height);
    }
    const width = Math.max(200, ...boards.map((b) => b.width)) + 2 * MARGIN + 2;
    const height = boards.reduce((sum, b) => sum + TITLE_BAR + b.height + 2 + MARGIN, MARGIN);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const root = document.documentElement;
    context.fillStyle = colour(root, '--ground') || '#17191c';
    context.fillRect(0, 0, width, height);
    let y = MARGIN;
    for (const { board, gauges: shown, width: boardWidth, height: boardHeight } of boards) {
      const frame = board.closest('.window') || board;
      const title = frame.querySelector('h2')?.textContent ?? '';
      const w = boardWidth + 2;
      const h = TITLE_BAR + boardHeight + 2;
      context.fillStyle = colour(root, '--panel') || '#26292d';
      context.fillRect(MARGIN, y, w, h);
      context.strokeStyle = colour(root, '--line') || '#3d4147';
      context.lineWidth = 1;
      context.strokeRect(MARGIN + 0.5, y + 0.5, w - 1, h - 1);
      context.fillStyle = colour(root, '--ink') || '#e6e6e3';
      context.font = '14px "Liberation Sans", Arial, sans-serif';
      context.textBaseline = 'middle';
      context.fillText(title, MARGIN + 10, y + TITLE_BAR / 2);
      const left = MARGIN + 1;
      const top = y + TITLE_BAR + 1;
      context.fillStyle = getComputedStyle(board).backgroundColor;
      context.fillRect(left, top, boardWidth, boardHeight);
      // Background pictures: a CSS background image of the board, and any picture on it that is no gauge.
      const backgroundUrl = /url\("?([^")]+)"?\)/.exec(getComputedStyle(board).backgroundImage);
      if (backgroundUrl) {
        const picture = new Image();
        picture.src = backgroundUrl[1];
        try {
          await picture.decode();
          context.drawImage(picture, left, top, boardWidth, boardHeight);
        } catch (error) {
          // A background that cannot be read is left out; the board's colour stands.
        }
      }
      for (const picture of board.querySelectorAll('img')) {
        if (shown.includes(picture) || !picture.complete || picture.naturalWidth === 0) continue;
        const at = own(picture);
        context.drawImage(picture, left + at.left, top + at.top, at.width, at.height);
      }
      for (const img of shown) {
        if (!img.complete || img.naturalWidth === 0) continue;
        context.globalAlpha = img.classList.contains('stopped') ? 0.35 : 1;
        // A gauge at its place in the window's units, as the layout has it.
        const g = window.workbench.state?.gauges.find((gauge) => gauge.index === Number(img.dataset.index));
        const at = g && window.workbenchLayout ? window.workbenchLayout.placeOf(g) : own(img);
        const [x, y0, gw, gh] = 'x' in at ? [at.x, at.y, at.width, at.height] : [at.left, at.top, at.width, at.height];
        context.drawImage(img, left + x, top + y0, gw, gh);
        context.globalAlpha = 1;
      }
      y += h + MARGIN;
    }
    return canvas;
  }

  // The panel's picture as a PNG file the browser downloads, named after the configuration.
  async function downloadPanel(gauges) {
    const canvas = await panelCanvas(gauges);
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
    const config = window.workbench.state?.config || 'panel';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${config.replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '_') || 'panel'}.png`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  const gaugeElements = () => (window.workbench.gauges || []).map((g) => g && g.img).filter(Boolean);

  window.workbenchBoard = {
    foldControls, fitWindows, placeTitles, showTip, hideTip, panelCanvas, downloadPanel, gaugeElements,
  };

  // "c" folds and unfolds the controls, except while a field takes the keys.
  (window.workbenchShortcuts = window.workbenchShortcuts || []).push(['c', 'fold or unfold the controls']);
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'c' || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target.closest && event.target.closest('input, select, textarea, [contenteditable]')) return;
    foldControls(!document.body.classList.contains('controls-folded'));
  });

  document.addEventListener('DOMContentLoaded', () => {
    foldControls(window.innerWidth < NARROW_WINDOW);
    new ResizeObserver(() => fitWindows()).observe($('panel'));
    $('fold-controls').addEventListener('click', () => {
      foldControls(!document.body.classList.contains('controls-folded'));
    });
    $('panel-png').addEventListener('click', () => {
      downloadPanel(gaugeElements()).catch((error) => {
        $('hover').textContent = `The panel's picture was not made: ${error.message}`;
      });
    });
  });
})();
