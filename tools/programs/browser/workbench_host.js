// The workbench built for the browser as the page's back end sees it: the WebAssembly program of
// K80-workbench-host.js, which runs the server's own Workbench in the page, spoken to through the C functions
// of browser_host.cpp: a panel folder's files, a request answered, a pass of the clock, the events since the
// last look.
'use strict';

class WorkbenchHost {
  // wasm: what createWorkbenchHost() resolved to.
  constructor(wasm) {
    this.wasm = wasm;
  }

  static async create() {
    return new WorkbenchHost(await createWorkbenchHost());
  }

  call(name, returns, types, args) {
    return this.wasm.ccall(name, returns, types, args);
  }

  // The bytes the last call that returned a size left, copied out of the program's memory.
  bytes(size) {
    const at = this.call('workbench_bytes', 'number', [], []);
    return this.wasm.HEAPU8.slice(at, at + size);
  }

  // Empties the panel folder.
  clearPanel() {
    this.call('workbench_clear_panel', null, [], []);
  }

  // Writes a file of the panel folder (bytes: a Uint8Array); false when the name is not a plain file name.
  writeFile(name, bytes) {
    const at = this.wasm._malloc(Math.max(bytes.length, 1));
    try {
      this.wasm.HEAPU8.set(bytes, at);
      return this.call('workbench_write_file', 'number', ['string', 'number', 'number'], [name, at, bytes.length]) === 0;
    } finally {
      this.wasm._free(at);
    }
  }

  // A file of the panel folder as a Uint8Array, or null when it is not there.
  readFile(name) {
    const size = this.call('workbench_read_file', 'number', ['string'], [name]);
    return size < 0 ? null : this.bytes(size);
  }

  // Opens the panel folder's configuration `name` afresh; false when there is no such file.
  open(name) {
    return this.call('workbench_open', 'number', ['string'], [name]) === 0;
  }

  // One pass of the workbench's clock: the milliseconds until the next is due, or -1 when no panel is open.
  turn() {
    return this.call('workbench_turn', 'number', [], []);
  }

  // The events published since the last look, each {type, data, id}, in their order.
  events() {
    const size = this.call('workbench_events', 'number', [], []);
    if (size === 0) return [];
    const events = [];
    for (const block of new TextDecoder().decode(this.bytes(size)).split('\n\n')) {
      const event = { type: 'message', data: [], id: '' };
      for (const line of block.split('\n')) {
        const colon = line.indexOf(':');
        if (colon <= 0) continue;
        const field = line.slice(0, colon);
        const value = line.slice(colon + 1).replace(/^ /, '');
        if (field === 'event') event.type = value;
        else if (field === 'data') event.data.push(value);
        else if (field === 'id') event.id = value;
      }
      if (event.data.length > 0) events.push({ ...event, data: event.data.join('\n') });
    }
    return events;
  }

  // A request of the page: path as in the URL, query without its '?', body a form's fields. The answer's
  // status, content type, other headers ([name, value] pairs) and bytes.
  request(method, path, query, body) {
    const size = this.call('workbench_request', 'number', ['string', 'string', 'string', 'string'],
      [method, path, query, body]);
    const headers = this.call('workbench_headers', 'string', [], []).split('\n').filter((line) => line)
      .map((line) => [line.slice(0, line.indexOf(':')), line.slice(line.indexOf(':') + 2)]);
    return {
      status: this.call('workbench_status', 'number', [], []),
      contentType: this.call('workbench_content_type', 'string', [], []),
      headers,
      body: this.bytes(size),
    };
  }
}

if (typeof module !== 'undefined') module.exports = { WorkbenchHost };
