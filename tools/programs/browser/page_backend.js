// The workbench page's second back end: the page's requests and event stream, carried to the workbench that
// runs inside the page (workbench_host.js) instead of to the workbench's server, so that the page's own code
// runs unchanged from a file on disk. The workbench answers every request itself, with the server's own
// routes; this file only carries them: window.fetch for the page's paths becomes a request to it, its events
// go to the page's EventSource, and a timer gives its clock a pass whenever one is due, and after every
// request (a click brings the next update forward, as on the server).
//
// window.workbenchBackend resolves, once the sample panel runs, to what the page's file handling uses: open
// another panel, read and write the panel folder's files, and hooks around the page's requests.
'use strict';

(() => {
  const realFetch = window.fetch.bind(window);
  const streams = [];  // the page's event streams
  const beforeHooks = [];
  const afterHooks = [];
  let host = null;
  let timer = null;
  let openName = window.SAMPLE_PANEL_NAME || 'panel.cfg';

  // The events since the last look, to every stream open.
  function deliver() {
    for (const event of host.events()) for (const stream of streams) stream.dispatch(event);
  }

  // A pass of the workbench's clock, and the next when it says.
  function turn() {
    clearTimeout(timer);
    timer = null;
    let wait = 1000;
    try {
      wait = host.turn();
    } catch (error) {
      console.error('workbench:', error);
    }
    deliver();
    if (wait >= 0) timer = setTimeout(turn, wait);
  }

  // A pass as soon as the page is free again.
  function soon() {
    clearTimeout(timer);
    timer = setTimeout(turn, 0);
  }

  // A text whose characters are bytes (the sample panel as make_page.py puts it in the page) as bytes.
  const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);

  // Replaces the panel folder with these files ({name, bytes}) and opens `config` among them afresh.
  async function openPanel(config, files) {
    if (!files.some((file) => file.name === config)) throw new Error(`${config} is not among the files given`);
    host.clearPanel();
    for (const file of files)
      if (!host.writeFile(file.name, file.bytes)) throw new Error(`${file.name} cannot be written to the panel folder`);
    if (!host.open(config)) throw new Error(`${config} cannot be opened`);
    openName = config;
    turn();
  }

  function writePanelFile(name, bytes) {
    if (!host.writeFile(name, bytes)) throw new Error(`${name} cannot be written to the panel folder`);
  }

  // The page's path: a file:// URL of Windows keeps its drive letter before it (file:///C:/state).
  const pagePath = (url) => decodeURI(url.pathname).replace(/^\/[A-Za-z]:(?=\/)/, '');

  window.fetch = async (input, init = {}) => {
    const request = input instanceof Request ? input : null;
    const url = new URL(request ? request.url : String(input), location.href);
    if (url.protocol !== 'file:') return realFetch(input, init);
    await ready;
    const method = String(init.method || (request ? request.method : 'GET')).toUpperCase();
    const path = pagePath(url);
    for (const hook of beforeHooks) await hook(path, method);
    // A form's fields, as the page sends them (URLSearchParams).
    let body = '';
    if (init.body != null) body = String(init.body);
    else if (request && method !== 'GET' && method !== 'HEAD') body = await request.text();
    const answer = host.request(method, encodeURI(path), url.search.slice(1), body);
    deliver();
    soon();
    for (const hook of afterHooks) await hook(path, method, answer.status);
    const headers = new Headers(answer.headers);
    if (answer.contentType) headers.set('Content-Type', answer.contentType);
    const empty = [204, 205, 304].includes(answer.status);
    return new Response(empty ? null : answer.body, { status: answer.status, headers });
  };

  // The page's event stream: the workbench's events as they come.
  class PanelEvents extends EventTarget {
    constructor() {
      super();
      this.readyState = PanelEvents.CONNECTING;
      streams.push(this);
      setTimeout(() => {
        this.readyState = PanelEvents.OPEN;
        this.dispatchEvent(new Event('open'));
      }, 0);
    }
    dispatch(event) {
      this.dispatchEvent(new MessageEvent(event.type, { data: event.data, lastEventId: event.id }));
    }
    close() {
      this.readyState = PanelEvents.CLOSED;
      const at = streams.indexOf(this);
      if (at >= 0) streams.splice(at, 1);
    }
  }
  PanelEvents.CONNECTING = 0;
  PanelEvents.OPEN = 1;
  PanelEvents.CLOSED = 2;
  window.EventSource = PanelEvents;

  // Ready once the workbench runs the panel the page carries.
  const ready = WorkbenchHost.create().then(async (made) => {
    host = made;
    await openPanel(openName, [{ name: openName, bytes: latin1(window.SAMPLE_PANEL_CONFIG) }]);
    return {
      openPanel,
      readPanelFile: (name) => host.readFile(name),
      writePanelFile,
      configName: () => openName,
      beforeRequest: (hook) => beforeHooks.push(hook),
      afterRequest: (hook) => afterHooks.push(hook),
    };
  });
  window.workbenchBackend = ready;
})();
