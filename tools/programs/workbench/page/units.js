// Values as a pilot reads them: each host variable set and shown in the unit of its gauges' dials, with
// the raw value the host holds beside it; named variables as any 32-bit integer; key events by name. The
// units, their factors and the names of the key events come from the server's state, never from here.
'use strict';

(() => {
  // A number typed by hand: decimal, or NaN, Infinity, inf (any case, with a sign or none). Anything else
  // is null.
  function parseTyped(text) {
    const typed = String(text).trim();
    if (/^[+-]?nan$/i.test(typed)) return NaN;
    if (/^[+-]?inf(inity)?$/i.test(typed)) return typed.startsWith('-') ? -Infinity : Infinity;
    if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(typed)) return null;
    const value = Number(typed);
    // A decimal too large for a double would read as infinity: infinity is asked for by name.
    return Number.isFinite(value) ? value : null;
  }

  // A value of the state: a number, or "NaN", "Infinity", "-Infinity" for those JSON cannot carry.
  function fromState(value) {
    return typeof value === 'number' ? value : Number(value);
  }

  // How a value goes to the server: the texts the server reads back exactly (String gives the shortest
  // decimal that reads back to the same double).
  function wire(value) {
    return String(value);
  }

  // A value shown: whole numbers and short decimals as they are, long ones cut at 10 significant digits (so
  // a value converted both ways reads as typed), NaN and the infinities by name.
  function text(value) {
    if (!Number.isFinite(value)) return String(value);
    return String(Number(value.toPrecision(10)));
  }

  // A value in its pilot unit: to two decimals finer than the slider's step, so that a raw value that
  // converts to a long fraction reads as a pilot reads it (the raw value beside it is exact).
  function pilotText(token, pilot) {
    if (!Number.isFinite(pilot)) return String(pilot);
    const decimals = (String(token.step).split('.')[1] || '').length + 2;
    return String(Number(pilot.toFixed(Math.min(decimals, 20))));
  }

  const toPilot = (token, raw) => raw / token.hostPerPilot;
  const toHost = (token, pilot) => pilot * token.hostPerPilot;

  // What a switch reads for a raw value: on for 1, off for 0, neither for any other value (which the host
  // may still hold, and a gauge make something of).
  function switchText(raw) {
    return raw === 1 ? 'on' : raw === 0 ? 'off' : 'neither';
  }

  // Beside the pilot value: the raw host value with its unit, for a variable the host hands over in another
  // unit (or as a number that stands for on or off).
  function hostText(token, raw) {
    return `host ${text(raw)}${token.hostUnit ? ` ${token.hostUnit}` : ''}`;
  }

  // A named variable typed by hand: a whole number that 32 bits hold, or null.
  function parseWhole(text) {
    const typed = String(text).trim();
    if (!/^[+-]?\d+$/.test(typed)) return null;
    const value = Number(typed);
    return value >= -2147483648 && value <= 2147483647 ? value : null;
  }

  // "DME 1 audio off" for event 65834, from the server's table; null for an event it does not name.
  function keyName(event) {
    const known = (window.workbench.state?.keyNames || []).find((k) => k.event === event);
    return known ? known.name : null;
  }

  // The server's table of key events, listed under the log.
  function showKeyNames(names) {
    const list = document.getElementById('key-names');
    if (!list || list.dataset.shown === JSON.stringify(names)) return;
    list.dataset.shown = JSON.stringify(names);
    list.replaceChildren(...names.map((k) => {
      const row = document.createElement('li');
      row.textContent = `${k.event} (0x${k.event.toString(16).toUpperCase()}): ${k.name}`;
      return row;
    }));
  }

  window.workbenchUnits = {
    parseTyped, fromState, wire, text, pilotText, toPilot, toHost, switchText, hostText, parseWhole, keyName, showKeyNames,
  };
})();
