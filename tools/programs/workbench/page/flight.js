// Flying the panel: the clock paused, run and stepped; values that follow a course; saved states; sessions
// recorded as scenarios; the list of keyboard shortcuts under "?". The server keeps all of it: this file
// sends the page's wishes and shows what the state says. Other page files list their shortcuts in
// window.workbenchShortcuts, an array of [key, meaning], which the "?" panel shows.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const shortcuts = (window.workbenchShortcuts = window.workbenchShortcuts || []);
  shortcuts.push(
    ['Space', 'pause or run the clock'],
    ['.', 'step one update'],
    ['n', 'step the number of updates set beside "Step"'],
    ['l', 'day or night lighting'],
    ['?', 'show or hide this list'],
  );

  // What the page shows of it; also read by the browser tests.
  const fly = (window.flight = { note: '', lastError: '' });

  const element = window.workbenchElement;

  // What show() writes, written only when it differs from what is shown: it runs several times a second, and
  // every write lays the page out again.
  const setText = window.workbenchSetText;

  function setHidden(node, hidden) {
    if (node.hidden !== hidden) node.hidden = hidden;
  }

  function setData(node, name, value) {
    if (node.dataset[name] !== value) node.dataset[name] = value;
  }

  async function post(path, params) {
    const response = await fetch(path, { method: 'POST', body: new URLSearchParams(params) });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(answer.error || `${path}: ${response.status}`);
    return answer;
  }

  function said(text) {
    fly.lastError = text;
    $('fly-message').textContent = text;
  }

  function send(path, params) {
    return post(path, params).then((answer) => {
      said('');
      return answer;
    }, (error) => {
      said(error.message);
      throw error;
    });
  }

  // ---- the sections ----

  const button = (id, text, title) => element('button', { type: 'button', id, title: title || '' }, text);

  const clock = element('section', { id: 'fly-clock' },
    element('h2', {}, 'Clock'),
    element('p', { id: 'clock-reading', className: 'clock-reading', 'aria-live': 'polite' }, 'tick —'),
    element('div', { className: 'fly-row' },
      button('clock-toggle', 'Pause', 'Space'),
      button('clock-step', 'Step 1', '.'),
      button('clock-steps', 'Step', 'n'),
      element('input', { type: 'number', id: 'clock-count', min: 1, max: 60000, step: 1, value: 10,
        'aria-label': 'updates a step of n makes' })),
    element('p', { className: 'hint', id: 'held-rule' },
      'A button held on a mouse area whose flags ask for repeats (the airspeed\'s bug knob) calls the area\'s '
      + 'handler again before every update from the fourth update after the press, until it is released. '
      + 'When a handler is called is the host\'s to decide, not the gauge\'s: this is the workbench\'s rule.'));

  const kinds = {
    ramp: ['from', 'to', 'seconds'],
    sine: ['centre', 'amplitude', 'period (s)'],
    countdown: ['distance', 'speed (an hour)'],
    recorded: [],
  };
  // Which of a course's numbers are values of the variable (typed in its pilot unit, sent in the host's);
  // the others are times. A recorded course's points are seconds,value.
  const valueNumbers = { ramp: [true, true, false], sine: [true, true, false], countdown: [true, true] };
  const hostPerPilot = (id) => {
    const state = window.workbench && window.workbench.state;
    const token = ((state && state.tokens) || []).find((t) => String(t.id) === String(id));
    return (token && Number.isFinite(token.hostPerPilot) && token.hostPerPilot) || 1;
  };
  const toHostText = (text, factor) => String(Number(text) * factor);
  const courses = element('section', { id: 'fly-courses' },
    element('h2', {}, 'Values that follow a course'),
    element('div', { className: 'fly-row' },
      element('select', { id: 'course-token', 'aria-label': 'host variable' }),
      element('select', { id: 'course-kind', 'aria-label': 'course' },
        ...Object.keys(kinds).map((kind) => element('option', { value: kind }, kind)))),
    element('div', { className: 'fly-row', id: 'course-numbers' }),
    element('input', { type: 'text', id: 'course-points', placeholder: 'seconds,value … e.g. 0,0 10,120 20,80',
      'aria-label': 'points of a recorded course' }),
    element('div', { className: 'fly-row' }, button('course-start', 'Follow')),
    element('p', { className: 'hint' },
      'In the unit the gauge shows (the list below gives the host\'s), over the clock\'s time (ticks ÷ '
      + 'rate): pausing holds a course, stepping steps it. A countdown falls at the speed per hour and stops '
      + 'at 0. Setting the value by hand ends its course.'),
    element('ul', { id: 'course-list', className: 'fly-list' }));

  const states = element('section', { id: 'fly-states' },
    element('h2', {}, 'Saved states'),
    element('div', { className: 'fly-row' },
      element('input', { type: 'text', id: 'state-name', placeholder: 'name', maxlength: 60, 'aria-label': 'state name' }),
      button('state-save', 'Save')),
    element('div', { className: 'fly-row' },
      element('select', { id: 'state-list', 'aria-label': 'saved states' }),
      button('state-recall', 'Recall'), button('state-delete', 'Delete')),
    element('p', { id: 'state-note', className: 'fly-note', hidden: '' }),
    element('p', { id: 'state-file', className: 'hint' }));

  const recording = element('section', { id: 'fly-recording' },
    element('h2', {}, 'Recorded checks'),
    element('div', { className: 'fly-row' },
      button('record-start', 'Record'), button('record-mark', 'Mark'), button('record-stop', 'Stop'),
      element('a', { id: 'record-download', href: '/recording.scenario', download: 'recorded.scenario' },
        'Download scenario')),
    element('p', { id: 'record-status', className: 'hint' }, 'Not recording.'),
    element('p', { className: 'hint' },
      'Recording loads the panel afresh, then keeps every value set, click, light change and update; each mark '
      + 'keeps what every gauge shows as expect lines. gaugeview panel CONFIG --gauges DIR --scenario FILE '
      + 'runs the download and fails where the gauges no longer do the same.'));

  const message = element('p', { id: 'fly-message', className: 'fly-message', 'aria-live': 'polite' });

  // After the controls the gauges call for, which keep their places.
  document.querySelector('aside.controls').append(clock, message, courses, states, recording);

  const help = element('div', { id: 'shortcuts', className: 'shortcuts', role: 'dialog', 'aria-label': 'Keyboard shortcuts', hidden: '' },
    element('h2', {}, 'Keyboard shortcuts'), element('dl', { id: 'shortcut-list' }),
    element('p', { className: 'hint' }, 'Keys typed into a field are the field\'s. Press ? or Escape to close.'));
  document.body.append(help);
  const helpButton = element('button', { type: 'button', id: 'shortcuts-button', className: 'shortcuts-button',
    title: 'Keyboard shortcuts (?)' }, '?');
  document.querySelector('header').append(helpButton);

  function showShortcuts(show) {
    if (show) {
      $('shortcut-list').replaceChildren(...shortcuts.flatMap(([key, meaning]) =>
        [element('dt', {}, element('kbd', {}, key)), element('dd', {}, meaning)]));
    }
    help.hidden = !show;
  }
  helpButton.addEventListener('click', () => showShortcuts(help.hidden));

  // ---- actions ----

  // A back end without one of these controls (the page run from a file, without the server) says so in the
  // state's features; its controls are hidden and its keys do nothing.
  const SECTIONS = { clock: 'fly-clock', courses: 'fly-courses', states: 'fly-states', recording: 'fly-recording' };
  const has = (feature) => window.workbench?.state?.features?.[feature] !== false;

  const paused = () => Boolean(window.workbench?.state?.paused);
  const stepCount = () => Math.max(1, Math.min(60000, Math.floor(Number($('clock-count').value) || 1)));
  const toggleClock = () => send('/clock', { action: paused() ? 'run' : 'pause' }).catch(() => {});
  const stepOne = () => send('/clock', { action: 'step', count: 1 }).catch(() => {});
  const stepMany = () => send('/clock', { action: 'step', count: stepCount() }).catch(() => {});
  // The switch turns at once, so that a second press before the server's answer turns it back.
  const toggleLight = () => {
    const night = $('night');
    night.checked = !night.checked;
    send('/light', { value: night.checked ? 'night' : 'day' }).catch(() => {});
  };

  $('clock-toggle').addEventListener('click', toggleClock);
  $('clock-step').addEventListener('click', stepOne);
  $('clock-steps').addEventListener('click', stepMany);

  function showNumbers() {
    const kind = $('course-kind').value;
    $('course-numbers').replaceChildren(...kinds[kind].map((name, i) => element('label', { className: 'fly-number' },
      name, element('input', { type: 'number', step: 'any', 'data-course-number': i, 'aria-label': name }))));
    $('course-points').hidden = kind !== 'recorded';
  }
  $('course-kind').addEventListener('change', showNumbers);
  showNumbers();
  $('course-start').addEventListener('click', () => {
    const kind = $('course-kind').value;
    const numbers = [...document.querySelectorAll('[data-course-number]')].map((input) => input.value.trim());
    if (numbers.some((n) => n === '')) {
      said(`A ${kind} needs ${kinds[kind].join(', ')}.`);
      return;
    }
    const id = $('course-token').value;
    const factor = hostPerPilot(id);
    const points = $('course-points').value.trim().split(/\s+/).filter(Boolean).map((point) => {
      const [seconds, value] = point.split(',');
      return value === undefined ? point : `${seconds},${toHostText(value, factor)}`;
    });
    const course = kind === 'recorded' ? `recorded ${points.join(' ')}`
      : [kind, ...numbers.map((n, i) => (valueNumbers[kind][i] ? toHostText(n, factor) : n))].join(' ');
    send('/profile', { id, course }).catch(() => {});
  });

  $('state-save').addEventListener('click', () => {
    send('/states/save', { name: $('state-name').value.trim() }).catch(() => {});
  });
  $('state-recall').addEventListener('click', () => {
    const name = $('state-list').value;
    if (!name) return;
    send('/states/recall', { name }).then((answer) => {
      fly.note = answer.note || '';
      $('state-note').textContent = fly.note;
      $('state-note').hidden = !fly.note;
    }).catch(() => {});
  });
  $('state-delete').addEventListener('click', () => {
    const name = $('state-list').value;
    if (name) send('/states/delete', { name }).catch(() => {});
  });

  $('record-start').addEventListener('click', () => send('/recording', { action: 'start' }).catch(() => {}));
  $('record-mark').addEventListener('click', () => send('/recording', { action: 'mark' }).catch(() => {}));
  $('record-stop').addEventListener('click', () => send('/recording', { action: 'stop' }).catch(() => {}));

  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target && (target.closest?.('input, select, textarea, [contenteditable="true"]'))) return;
    const clockKeys = has('clock') ? { ' ': toggleClock, '.': stepOne, n: stepMany } : {};
    const act = { ...clockKeys, l: toggleLight, '?': () => showShortcuts(help.hidden),
      Escape: () => showShortcuts(false) }[event.key];
    if (!act) return;
    event.preventDefault();
    act();
  });

  // ---- what the state says ----

  function fillSelect(select, values, label) {
    const key = JSON.stringify(values);
    if (select.dataset.values === key) return;
    const chosen = select.value;
    select.dataset.values = key;
    select.replaceChildren(...values.map((value) => element('option', { value }, label(value))));
    if (values.map(String).includes(chosen)) select.value = chosen;
  }

  function show() {
    const wb = window.workbench;
    const state = wb?.state;
    if (!state) return;
    for (const [feature, id] of Object.entries(SECTIONS)) setHidden($(id), !has(feature));
    const isPaused = Boolean(state.paused);
    setText($('clock-reading'), `tick ${wb.tick || state.tick} · ${state.rate} updates a second`
      + `${isPaused ? ' · paused' : ''}`);
    setData($('clock-reading'), 'paused', isPaused ? '1' : '0');
    setText($('clock-toggle'), isPaused ? 'Run' : 'Pause');

    const tokens = (state.tokens || []).filter((t) => t.id !== 1);
    fillSelect($('course-token'), tokens.map((t) => t.id), (id) => {
      const token = tokens.find((t) => t.id === id);
      return `${id} ${token?.name || ''}`.trim();
    });
    const following = new Map((state.profiles || []).map((p) => [p.id, p]));
    const list = $('course-list');
    const listKey = JSON.stringify([...following.values()].map((p) => [p.id, p.course]));
    if (list.dataset.key !== listKey) {
      list.dataset.key = listKey;
      list.replaceChildren(...[...following.values()].map((p) => {
        const stop = element('button', { type: 'button', 'data-stop-course': p.id }, 'Stop');
        stop.addEventListener('click', () => send('/profile', { id: p.id }).catch(() => {}));
        return element('li', { 'data-course': p.id }, element('b', {}, `${p.id}`), ` follows ${p.course} `, stop);
      }));
    }
    // The host variables' rows say which follow a course.
    document.querySelectorAll('[data-token]').forEach((row) => {
      const course = following.get(Number(row.dataset.token));
      let badge = row.querySelector('.course-badge');
      if (course && !badge) {
        badge = element('span', { className: 'course-badge' });
        row.querySelector('.token-name')?.append(badge);
      }
      if (badge) {
        setHidden(badge, !course);
        setText(badge, course ? `follows ${course.course}` : '');
      }
      if (course) setData(row, 'following', course.course);
      else if ('following' in row.dataset) delete row.dataset.following;
    });

    fillSelect($('state-list'), state.states || [], (name) => name);
    setText($('state-file'), `Kept in ${state.statesFile}.`
      + ((state.statesProblems || []).length ? ` ${state.statesProblems.join('; ')}` : ''));

    const rec = state.recording || {};
    setText($('record-status'), rec.starting ? 'Loading the panel afresh to record…'
      : rec.active ? `Recording: ${rec.steps} steps, ${rec.marks} ${rec.marks === 1 ? 'mark' : 'marks'}.`
        : rec.ready ? `Recorded ${rec.steps} steps and ${rec.marks} ${rec.marks === 1 ? 'mark' : 'marks'}. ${rec.note}`
          : 'Not recording.');
    setData($('record-status'), 'active', rec.active ? '1' : '0');
    if ($('record-mark').disabled !== !rec.active) $('record-mark').disabled = !rec.active;
    const stopOff = !rec.active && !rec.starting;
    if ($('record-stop').disabled !== stopOff) $('record-stop').disabled = stopOff;
    $('record-download').classList.toggle('disabled', !rec.ready);
  }
  // Shown with the page's other changing texts (workbench.afterLive), so that what changes here reaches the
  // screen in the same frame as they do, not in a frame of its own. A clock that is paused or slow leaves it
  // to the timer.
  let shownAt = -Infinity;
  const showNow = () => {
    shownAt = performance.now();
    show();
  };
  window.workbench.afterLive.push(showNow);
  setInterval(() => {
    if (performance.now() - shownAt >= 400) showNow();
  }, 150);
})();
