// The panel builder's own files in the page that runs without a server: "Open panel…" (a file picker, a
// folder or a drop) hands their panel configuration and the bitmaps beside it to the in-browser workbench;
// a Save goes back into their file where the browser lets the page write it, and is downloaded otherwise.
// The saved states of each configuration are kept in the browser's storage, so that they outlive a reload.
// Where the workbench's server serves the page, it reads and writes the files itself: nothing here shows.
//
// The configuration's bytes go from the user's file to the workbench and back untouched: they are kept as
// Uint8Array throughout and never read as text.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const WATCH_MS = 1000;         // how often the user's file is looked at for a change made by another program
  const STATES_KEY = 'K80 workbench states: ';   // + the configuration's name: its states file, base64

  const element = window.workbenchElement;

  // Also read by the browser tests.
  const files = (window.workbenchPanelFiles = {
    active: false,
    backend: null,
    config: null,   // the open configuration's file name
    handle: null,   // the user's file the page may write back (File System Access API), or null
    known: null,    // the configuration's bytes in the panel folder as last loaded, saved or taken from the user
    seen: null,     // {lastModified, size} of the user's file when last read
    watcher: null,
  });

  // ---- bytes ----

  function sameBytes(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // localStorage keeps strings: the bytes go in as base64, one character per byte before encoding.
  function toBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // A file of the panel folder, copied out of the workbench's memory, which may move as it grows.
  function readFolder(name) {
    const bytes = files.backend.readPanelFile(name);
    return bytes ? new Uint8Array(bytes) : null;
  }

  async function bytesOf(file) {
    return new Uint8Array(await file.arrayBuffer());
  }

  // A panel configuration: panel.cfg, or the archive's sample K80-panel.cfg.txt.
  const isConfig = (name) => /\.cfg(\.txt)?$/i.test(name);

  // The file beside a configuration where the workbench keeps its saved states: its name with the last
  // extension made .states (panel.cfg: panel.states).
  function statesFile(config) {
    const dot = config.lastIndexOf('.');
    return `${dot > 0 ? config.slice(0, dot) : config}.states`;
  }

  // ---- what the page shows ----

  let openButton = null;
  let folderButton = null;
  let input = null;
  let banner = null;
  let note = null;
  let dropTarget = null;

  // A problem, in the banner under the header; `choices` are buttons that go with it.
  function problem(text, choices = []) {
    banner.replaceChildren(element('span', {}, text));
    if (choices.length) banner.append(element('div', { className: 'banner-actions' }, ...choices));
    banner.classList.toggle('note', choices.length > 0);
    banner.hidden = false;
  }

  function clearProblem() {
    banner.hidden = true;
    banner.replaceChildren();
  }

  // What the last open or save did, beside the button.
  function tell(text) {
    note.textContent = text;
    note.title = text;
  }

  function build() {
    openButton = element('button', { type: 'button', id: 'open-panel', className: 'header-button',
      title: 'Open your panel.cfg and the background bitmaps beside it' }, 'Open panel…');
    folderButton = element('button', { type: 'button', id: 'open-panel-folder', className: 'header-button',
      title: 'Open a panel folder: its panel.cfg and the bitmaps in it' }, 'Open panel folder…');
    folderButton.hidden = typeof window.showDirectoryPicker !== 'function';
    // Taken through the button where the browser has no file picker that gives the page a file to write to.
    input = element('input', { type: 'file', id: 'open-panel-files', className: 'visually-hidden', multiple: '',
      tabindex: '-1', 'aria-label': 'Your panel.cfg and its bitmaps' });
    note = element('span', { id: 'panel-file-note', className: 'panel-file-note', role: 'status' });
    const header = document.querySelector('header');
    const before = $('panel-png');
    header.insertBefore(openButton, before);
    header.insertBefore(folderButton, before);
    header.insertBefore(note, before);
    header.append(input);
    // The windows are fitted again to the room the header leaves them now.
    if (window.workbenchLayout) window.workbenchLayout.fitAgain();
    banner = element('div', { id: 'panel-files-banner', className: 'banner', role: 'alert' });
    banner.hidden = true;
    header.after(banner);
    dropTarget = element('div', { id: 'drop-target', className: 'drop-target' },
      element('p', {}, 'Drop your panel.cfg and the bitmaps beside it to open them.'));
    dropTarget.hidden = true;
    document.body.append(dropTarget);

    openButton.addEventListener('click', () => pickFiles());
    folderButton.addEventListener('click', () => pickFolder());
    input.addEventListener('change', () => {
      const chosen = [...input.files];
      input.value = '';
      if (chosen.length) openChosen(Promise.all(chosen.map(async (file) => ({ name: file.name, bytes: await bytesOf(file) }))));
    });
    listenForDrops();
  }

  // ---- one thing at a time: opening, saving and watching the user's file never overlap ----

  let chain = Promise.resolve();
  function serial(work) {
    const done = chain.then(work);
    chain = done.catch(() => {});
    return done;
  }

  // ---- opening ----

  const cancelled = (error) => error && error.name === 'AbortError';

  async function pickFiles() {
    if (typeof window.showOpenFilePicker !== 'function') {
      input.click();
      return;
    }
    let handles;
    try {
      handles = await window.showOpenFilePicker({ multiple: true });
    } catch (error) {
      if (!cancelled(error)) problem(`The files were not opened: ${error.message}`);
      return;
    }
    openChosen(Promise.all(handles.map(fromHandle)));
  }

  async function pickFolder() {
    let folder;
    try {
      folder = await window.showDirectoryPicker();
    } catch (error) {
      if (!cancelled(error)) problem(`The folder was not opened: ${error.message}`);
      return;
    }
    openChosen(fromFolder(folder));
  }

  async function fromHandle(handle) {
    const file = await handle.getFile();
    return { name: handle.name || file.name, bytes: await bytesOf(file), handle, file };
  }

  // The files directly in a folder (the bitmaps a configuration names lie beside it).
  async function fromFolder(folder) {
    const found = [];
    for await (const entry of folder.values()) if (entry.kind === 'file') found.push(await fromHandle(entry));
    if (found.length === 0) throw new Error(`the folder ${folder.name} holds no file`);
    return found;
  }

  function listenForDrops() {
    let depth = 0;  // dragenter and dragleave come for every element the drag passes
    const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
    window.addEventListener('dragenter', (event) => {
      if (!files.active || !carriesFiles(event)) return;
      event.preventDefault();
      depth += 1;
      dropTarget.hidden = false;
    });
    window.addEventListener('dragover', (event) => {
      if (!files.active || !carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    window.addEventListener('dragleave', () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) dropTarget.hidden = true;
    });
    window.addEventListener('drop', (event) => {
      depth = 0;
      dropTarget.hidden = true;
      if (!files.active || !carriesFiles(event)) return;
      event.preventDefault();
      // The handles must be asked for while the drop lasts; with them, Save writes the file back.
      const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
      const asked = items.map((item) => (typeof item.getAsFileSystemHandle === 'function'
        ? item.getAsFileSystemHandle().catch(() => null) : Promise.resolve(null)));
      const plain = items.map((item) => item.getAsFile());
      openChosen((async () => {
        const handles = await Promise.all(asked);
        const found = [];
        for (let i = 0; i < items.length; ++i) {
          const handle = handles[i];
          if (handle && handle.kind === 'directory') found.push(...(await fromFolder(handle)));
          else if (handle && handle.kind === 'file') found.push(await fromHandle(handle));
          else if (plain[i]) found.push({ name: plain[i].name, bytes: await bytesOf(plain[i]) });
        }
        return found;
      })());
    });
  }

  // Files read from the picker, the folder or the drop: the configuration among them is opened, or the
  // builder is asked which one when there are several.
  function openChosen(reading) {
    clearProblem();
    reading.then((chosen) => {
      const configs = chosen.filter((file) => isConfig(file.name));
      if (configs.length === 0) {
        problem(`None of ${chosen.map((file) => file.name).join(', ')} is a panel configuration. `
          + 'Open your panel.cfg (a file ending in .cfg), with the bitmaps beside it if it names any.');
      } else if (configs.length === 1) {
        open(configs[0], chosen);
      } else {
        problem('Several panel configurations came at once. Which one do you open?', configs.map((config) => {
          const button = element('button', { type: 'button', 'data-config': config.name }, config.name);
          button.addEventListener('click', () => {
            clearProblem();
            open(config, chosen);
          });
          return button;
        }));
      }
    }, (error) => problem(`The files were not read: ${error.message}`));
  }

  function open(config, chosen) {
    return serial(async () => {
      const name = config.name;
      tell(`Opening ${name}…`);
      const handed = new Map(chosen.map((file) => [file.name, { name: file.name, bytes: file.bytes }]));
      // The states kept for this configuration go back beside it, unless the builder brought its file.
      const states = storedStates(name);
      const beside = statesFile(name);
      if (states && !handed.has(beside)) handed.set(beside, { name: beside, bytes: states });
      try {
        await files.backend.openPanel(name, [...handed.values()]);
      } catch (error) {
        tell('');
        problem(`${name} was not opened: ${error.message || error}`);
        return;
      }
      files.config = name;
      files.handle = config.handle || null;
      files.known = readFolder(name) || config.bytes;
      files.seen = config.file ? { lastModified: config.file.lastModified, size: config.file.size } : null;
      watch();
      tell(files.handle ? `${name} is open; Save writes it back.` : `${name} is open; Save downloads it.`);
      if (window.workbench && window.workbench.reload) window.workbench.reload();
    });
  }

  // ---- the user's file: looked at before a save and about once a second ----

  // Takes the user's file into the panel folder when it differs from what the workbench has, as another
  // program's change to it: the workbench loads it, or refuses a Save over it. `always` reads it even when
  // its date and size say it is the same.
  async function takeUserFile(always) {
    const handle = files.handle;
    if (!handle) return;
    const file = await handle.getFile();
    if (!always && files.seen && file.lastModified === files.seen.lastModified && file.size === files.seen.size) return;
    const bytes = await bytesOf(file);
    if (handle !== files.handle) return;
    files.seen = { lastModified: file.lastModified, size: file.size };
    if (sameBytes(bytes, files.known)) return;
    await files.backend.writePanelFile(files.config, bytes);
    files.known = bytes;
  }

  let unreadable = false;
  let looking = false;
  function watch() {
    clearInterval(files.watcher);
    files.watcher = null;
    unreadable = false;
    if (!files.handle) return;
    files.watcher = setInterval(() => {
      if (looking) return;
      looking = true;
      serial(() => takeUserFile(false)).finally(() => {
        looking = false;
      }).then(() => {
        if (unreadable) clearProblem();
        unreadable = false;
      }, (error) => {
        if (!unreadable) problem(`${files.config} cannot be read from your disk: ${error.message}. `
          + 'The workbench keeps the panel as it was.');
        unreadable = true;
      });
    }, WATCH_MS);
  }

  // ---- saving ----

  async function mayWrite(handle) {
    const mode = { mode: 'readwrite' };
    if (typeof handle.queryPermission === 'function' && (await handle.queryPermission(mode)) === 'granted') return true;
    if (typeof handle.requestPermission !== 'function') return typeof handle.queryPermission !== 'function';
    return (await handle.requestPermission(mode)) === 'granted';
  }

  function download(bytes, name) {
    const link = element('a', { download: name });
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // After a Save the workbench took: its bytes go to the user's file, or to a download.
  async function saved() {
    const name = files.config;
    const bytes = readFolder(name);
    if (!bytes) throw new Error(`the workbench has no ${name} after the Save`);
    files.known = bytes;
    const handle = files.handle;
    if (handle) {
      let why = 'the browser did not allow writing to it';
      try {
        if (await mayWrite(handle)) {
          const writable = await handle.createWritable();
          await writable.write(bytes);
          await writable.close();
          const file = await handle.getFile();
          files.seen = { lastModified: file.lastModified, size: file.size };
          tell(`Saved into your ${name}.`);
          return;
        }
      } catch (error) {
        why = error.message;
      }
      download(bytes, name);
      tell(`${name} was downloaded: ${why}. Put it in place of your own.`);
      return;
    }
    download(bytes, name);
    tell(`${name} was downloaded: put it in place of your own.`);
  }

  // ---- states ----

  function storedStates(config) {
    try {
      const text = localStorage.getItem(STATES_KEY + config);
      return text === null ? null : fromBase64(text);
    } catch (error) {
      return null;
    }
  }

  function keepStates() {
    const config = files.backend.configName();
    try {
      const bytes = readFolder(statesFile(config));
      if (bytes) localStorage.setItem(STATES_KEY + config, toBase64(bytes));
      else localStorage.removeItem(STATES_KEY + config);
    } catch (error) {
      problem(`The saved states of ${config} are not kept for the next visit: ${error.message}`);
    }
  }

  // The states kept from an earlier visit go back beside the configuration the page opens first.
  async function restoreStates() {
    const config = files.backend.configName();
    const stored = storedStates(config);
    if (stored && !sameBytes(stored, readFolder(statesFile(config))))
      await files.backend.writePanelFile(statesFile(config), stored);
  }

  // ---- the back end's requests ----

  async function beforeRequest(path, method) {
    if (method !== 'POST' || !files.handle || (path !== '/save' && path !== '/load-from-disk')) return;
    // A change the user made to their file since it was last taken is taken now: the workbench then refuses
    // a Save over it, and "Load from disk" loads the file as it is now.
    await serial(() => takeUserFile(true)).catch((error) => {
      problem(`${files.config} could not be read from your disk before the ${path.slice(1)}: ${error.message}`);
    });
  }

  async function afterRequest(path, method, status) {
    if (path.startsWith('/states/')) keepStates();
    if (path === '/save' && method === 'POST' && status === 200) {
      await serial(saved).catch((error) => problem(`${files.config} was not written back: ${error.message}`));
    }
  }

  async function start(backend) {
    const state = await (await fetch('/state', { cache: 'no-store' })).json();
    if (!state.features || state.features.openPanel !== true) return;
    files.backend = backend;
    files.config = backend.configName();
    files.known = readFolder(files.config);
    backend.beforeRequest(beforeRequest);
    backend.afterRequest(afterRequest);
    build();
    files.active = true;
    await restoreStates();
  }

  // Only the page that runs without a server has a back end in it.
  const whenReady = () => {
    if (!window.workbenchBackend) return;
    Promise.resolve(window.workbenchBackend).then(start).catch((error) => {
      if (banner) problem(`Opening your own panel is not available: ${error.message}`);
      else console.error('Opening your own panel is not available:', error);
    });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', whenReady);
  else whenReady();
})();
