// The in-browser host as the page sees it: the WebAssembly program of K80-workbench-host.js, which runs the
// panel as `gaugeview worker` does for the workbench's server, spoken to with the worker's command lines.
// Each answer comes back as its records, split into fields, and the pictures, as ImageData-ready bytes.
'use strict';

class WorkbenchHost {
  // wasm: what createWorkbenchHost() resolved to.
  constructor(wasm) {
    this.wasm = wasm;
  }

  static async create() {
    return new WorkbenchHost(await createWorkbenchHost());
  }

  // Opens the panel that a panel.cfg text places: its windows, gauges, errors, named variables and the
  // host variables read, as records.
  open(configText) {
    return this.answer(this.wasm.ccall('workbench_open', 'number', ['string'], [configText]));
  }

  // One command of the worker's protocol: 'update', 'click\t3\t20\t55', 'set\t61\t120', 'light\tnight', ...
  command(line) {
    return this.answer(this.wasm.ccall('workbench_command', 'number', ['string'], [line]));
  }

  // The workbench's tables of host variables and key event names, as records (browser_host.cpp).
  tables() {
    return this.answer(this.wasm.ccall('workbench_tables', 'number', [], []));
  }

  // The open panel laid out in its windows' design units, as records (browser_host.cpp).
  layout() {
    return this.answer(this.wasm.ccall('workbench_layout', 'number', [], []));
  }

  // The answer's bytes split into records ([word, field...]) and pictures ({gauge, width, height, pixels}).
  answer(size) {
    const at = this.wasm.ccall('workbench_answer', 'number', [], []);
    const bytes = this.wasm.HEAPU8.subarray(at, at + size);
    const records = [];
    const pictures = [];
    const text = new TextDecoder();
    for (let start = 0; start < bytes.length;) {
      let end = bytes.indexOf(10, start);
      if (end < 0) end = bytes.length;
      const fields = text.decode(bytes.subarray(start, end)).split('\t');
      start = end + 1;
      if (fields[0] === 'picture') {
        const [, gauge, width, height, length] = fields.map(Number);
        pictures.push({ gauge, width, height, pixels: new Uint8ClampedArray(bytes.slice(start, start + length)) });
        start += length;
      } else {
        records.push(fields);
      }
    }
    const failed = records.find((fields) => fields[0] === 'fail');
    if (failed) throw new Error(failed[1]);
    return { records, pictures };
  }
}

if (typeof module !== 'undefined') module.exports = { WorkbenchHost };
