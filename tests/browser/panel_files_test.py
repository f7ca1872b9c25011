#!/usr/bin/env python3
"""The page's own panel files (panel_files.js) in headless chromium: "Open panel…" through the file input, a
file handle and a drop, Save written back into the user's file or downloaded byte for byte, a change made
to the user's file outside the page refusing a Save over it, and the saved states kept across a reload.

The first cases run the page's script against a small back end of the test's own, which keeps a panel
folder and answers Save as the workbench does (refused while the folder's configuration differs from what
was loaded). The last ones run K80-workbench.html from the release archive with its in-browser workbench."""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ARGS = None
DRIVER = None

# A configuration as a builder's editor leaves it: CRLF line ends and a Latin-1 byte, which a round trip
# through text would change.
CONFIG = (b"// K80 panel, \xfcberarbeitet\r\n[Window00]\r\nsize_mm=640,320\r\nfile=back.bmp\r\n"
          b"gauge00=airspeed!K80 ASI, 20, 20, 200\r\n")
EDITED = CONFIG.replace(b"20, 20, 200", b"40, 20, 200")
OUTSIDE = CONFIG.replace(b"size_mm=640,320", b"size_mm=800,320")
BITMAP = b"BM" + bytes(range(256)) * 3

# The test's back end: a panel folder of name -> bytes, the workbench's loaded and working copies of the
# configuration, and the routes panel_files.js hooks into. `location.hash` gives the state's features.
FAKE_BACKEND = r"""
'use strict';
(() => {
  const same = (a, b) => !!a && !!b && a.length === b.length && a.every((byte, i) => byte === b[i]);
  const bytes = (list) => new Uint8Array(list);
  const statesFile = (config) => `${config.replace(/\.[^.]*$/, '')}.states`;
  const features = JSON.parse(decodeURIComponent(location.hash.slice(1)) || '{"openPanel": true}');
  const fake = (window.fakeBackend = {
    config: 'sample.cfg',
    folder: new Map([['sample.cfg', bytes([91, 87, 93, 13, 10])]]),
    loaded: null, working: null, opened: [], writes: [], asked: [], hooks: { before: [], after: [] },
    openPanel(config, files) {
      fake.opened.push({ config, files: files.map((file) => ({ name: file.name, bytes: [...file.bytes] })) });
      fake.folder = new Map(files.map((file) => [file.name, file.bytes.slice()]));
      fake.config = config;
      fake.loaded = fake.folder.get(config).slice();
      fake.working = fake.loaded.slice();
      return new Promise((resolve) => setTimeout(resolve, 20));
    },
    readPanelFile(name) {
      const found = fake.folder.get(name);
      return found ? found.slice() : null;
    },
    // As the workbench's file watcher: a changed configuration is loaded when there are no unsaved edits.
    writePanelFile(name, written) {
      fake.writes.push({ name, bytes: [...written] });
      fake.folder.set(name, written.slice());
      if (name === fake.config && same(fake.working, fake.loaded)) {
        fake.loaded = written.slice();
        fake.working = written.slice();
      }
    },
    configName: () => fake.config,
    beforeRequest: (hook) => fake.hooks.before.push(hook),
    afterRequest: (hook) => fake.hooks.after.push(hook),
  });
  fake.loaded = fake.folder.get('sample.cfg').slice();
  fake.working = fake.loaded.slice();

  window.fetch = async (input, init = {}) => {
    const path = new URL(input, location.href).pathname;
    const method = init.method || 'GET';
    fake.asked.push(path);
    for (const hook of fake.hooks.before) await hook(path, method);
    let status = 200;
    let answer = { ok: true };
    if (path === '/state') {
      answer = { features, config: fake.config };
    } else if (path === '/save') {
      if (!same(fake.folder.get(fake.config), fake.loaded)) {
        status = 409;
        answer = { error: `${fake.config} changed on disk since the workbench loaded it` };
      } else {
        fake.folder.set(fake.config, fake.working.slice());
        fake.loaded = fake.working.slice();
      }
    } else if (path === '/load-from-disk') {
      fake.loaded = fake.folder.get(fake.config).slice();
      fake.working = fake.loaded.slice();
    } else if (path === '/states/save') {
      fake.folder.set(statesFile(fake.config), bytes([0, 255, 10, 13, 128]));
    } else if (path === '/states/delete') {
      fake.folder.delete(statesFile(fake.config));
    }
    for (const hook of fake.hooks.after) await hook(path, method, status);
    return new Response(JSON.stringify(answer), { status, headers: { 'Content-Type': 'application/json' } });
  };
  window.workbenchBackend = new Promise((resolve) => setTimeout(() => resolve(fake), 30));
})();
"""

# A file the user picked, as the File System Access API hands it: it can be read, written after the
# permission asked for is given, and changed by the test as another program would change it.
FAKE_HANDLE = r"""
window.fakeHandle = (name, list, permission = 'granted') => {
  const handle = {
    kind: 'file', name, bytes: new Uint8Array(list), written: [], asked: [], modified: 1000,
    async getFile() { return new File([handle.bytes], name, { lastModified: handle.modified }); },
    async queryPermission(options) { handle.asked.push(['query', options.mode]); return 'prompt'; },
    async requestPermission(options) { handle.asked.push(['request', options.mode]); return permission; },
    async createWritable() {
      const parts = [];
      return {
        async write(data) { parts.push(new Uint8Array(data)); },
        async close() {
          const whole = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
          let at = 0;
          for (const part of parts) { whole.set(part, at); at += part.length; }
          handle.bytes = whole;
          handle.written.push([...whole]);
          handle.modified += 1;
        },
      };
    },
    change(list) { handle.bytes = new Uint8Array(list); handle.modified += 1; },
  };
  return handle;
};
"""

RUN = """const [code, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
Promise.resolve().then(() => new Function('...args', code)(...args)).then(done, (e) => done({error: String(e)}));"""


def run(code, *args):
    """Runs an async function body in the page and gives what it returns."""
    result = DRIVER.execute_async_script(RUN, f"return (async () => {{ {code} }})(...args);", list(args))
    if isinstance(result, dict) and set(result) == {"error"}:
        raise AssertionError(result["error"])
    return result


def as_bytes(values):
    return bytes(values) if values is not None else None


def set_download_folder(folder):
    DRIVER.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})


def downloaded(folder, name):
    """The bytes of a finished download called `name` in `folder`."""
    path = os.path.join(folder, name)
    support.wait_until(f"{name} to be downloaded", lambda: os.path.isfile(path)
                       and not any(entry.endswith(".crdownload") for entry in os.listdir(folder)))
    with open(path, "rb") as file:
        return file.read()


def save_status(path="/save"):
    return run(f"return (await fetch('{path}', {{method: 'POST', body: new URLSearchParams({{}})}})).status;")


class FakeBackEnd(unittest.TestCase):
    """panel_files.js on its own, against the test's back end."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="panel-files-")
        script = ""
        for name in ["element.js", "panel_files.js"]:
            with open(os.path.join(ARGS.page, name), encoding="utf-8") as file:
                script += file.read() + "\n"
        styles = "".join(f'<link rel="stylesheet" href="file://{os.path.join(ARGS.page, name)}">'
                         for name in ["workbench.css", "board_extras.css"])
        cls.page = os.path.join(cls.folder, "page.html")
        with open(cls.page, "w", encoding="utf-8") as out:
            out.write(f'<!doctype html><html><head><meta charset="utf-8">{styles}</head><body>'
                      '<header><h1>Panel workbench</h1><button id="panel-png">Save panel as PNG</button></header>'
                      f'<main><p>The panel</p></main><script>{FAKE_BACKEND}</script><script>{FAKE_HANDLE}</script>'
                      f'<script>{script}</script></body></html>')
        cls.files = {}
        for name, content in [("panel.cfg", CONFIG), ("back.bmp", BITMAP), ("other.cfg", OUTSIDE),
                              ("notes.txt", b"not a panel\n")]:
            cls.files[name] = os.path.join(cls.folder, name)
            with open(cls.files[name], "wb") as file:
                file.write(content)

    @classmethod
    def tearDownClass(cls):
        support.remove_folder(cls.folder)

    def setUp(self):
        self.downloads = tempfile.mkdtemp(prefix="panel-files-downloads-")
        DRIVER.get("file://" + self.page)
        run("localStorage.clear();")
        self.load()
        set_download_folder(self.downloads)

    def tearDown(self):
        support.remove_folder(self.downloads)

    def load(self, features=None):
        DRIVER.get("file://" + self.page + ("#" + json.dumps(features) if features is not None else ""))
        DRIVER.refresh()
        support.wait_until("the page's back end to be asked for its state",
                           lambda: run("return window.fakeBackend && window.fakeBackend.asked.includes('/state');"))

    def fake(self, expression):
        return run(f"return window.fakeBackend.{expression};")

    def banner(self):
        found = DRIVER.find_elements(By.ID, "panel-files-banner")
        return found[0].text if found and found[0].is_displayed() else ""

    def choose(self, *names):
        support.wait_until("the Open panel button", lambda: DRIVER.find_elements(By.ID, "open-panel"))
        DRIVER.find_element(By.ID, "open-panel-files").send_keys("\n".join(self.files[name] for name in names))

    def opened(self, count=1):
        support.wait_until(f"{count} panel(s) opened", lambda: self.fake("opened.length") >= count)
        last = self.fake("opened")[count - 1]
        return last["config"], {file["name"]: as_bytes(file["bytes"]) for file in last["files"]}

    def open_with_handle(self, permission="granted"):
        """Opens panel.cfg and back.bmp through the file picker, each a fake handle; gives panel.cfg's."""
        support.wait_until("the Open panel button", lambda: DRIVER.find_elements(By.ID, "open-panel"))
        run("""const [config, bitmap, permission] = args;
            window.configHandle = fakeHandle('panel.cfg', config, permission);
            window.showOpenFilePicker = async (options) => {
              window.pickerOptions = options;
              return [window.configHandle, fakeHandle('back.bmp', bitmap)];
            };""", list(CONFIG), list(BITMAP), permission)
        DRIVER.find_element(By.ID, "open-panel").click()
        config, files = self.opened()
        self.assertEqual((config, files["panel.cfg"], files["back.bmp"]), ("panel.cfg", CONFIG, BITMAP))
        support.wait_until("the page to note the open panel",
                           lambda: "Save writes it back" in DRIVER.find_element(By.ID, "panel-file-note").text)

    def edit(self, content):
        run("window.fakeBackend.working = new Uint8Array(args[0]);", list(content))

    def test_files_chosen_open_their_configuration_with_everything_beside_it_byte_for_byte(self):
        self.choose("panel.cfg", "back.bmp", "notes.txt")
        config, files = self.opened()
        self.assertEqual(config, "panel.cfg")
        self.assertEqual(files, {"panel.cfg": CONFIG, "back.bmp": BITMAP, "notes.txt": b"not a panel\n"})
        self.assertEqual(self.banner(), "")

    def test_without_exactly_one_configuration_the_builder_is_told_or_asked(self):
        self.choose("back.bmp", "notes.txt")
        support.wait_until("the refusal", self.banner)
        self.assertIn("None of back.bmp, notes.txt is a panel configuration", self.banner())
        self.assertEqual(self.fake("opened.length"), 0)
        # Two configurations: the builder picks one, and it opens with all the files beside it.
        self.choose("panel.cfg", "other.cfg", "back.bmp")
        support.wait_until("the question", lambda: "Which one" in self.banner())
        self.assertEqual(self.fake("opened.length"), 0)
        DRIVER.find_element(By.CSS_SELECTOR, '#panel-files-banner [data-config="other.cfg"]').click()
        config, files = self.opened()
        self.assertEqual((config, files["other.cfg"], files["back.bmp"]), ("other.cfg", OUTSIDE, BITMAP))
        support.wait_until("the question to go", lambda: self.banner() == "")

    def test_a_drop_of_files_opens_them_and_shows_where_to_drop_while_dragging(self):
        support.wait_until("the page to take drops", lambda: run("return window.workbenchPanelFiles.active;"))
        drop = """const [type, config, bitmap] = args;
            const carried = new DataTransfer();
            carried.items.add(new File([new Uint8Array(config)], 'panel.cfg'));
            carried.items.add(new File([new Uint8Array(bitmap)], 'back.bmp'));
            const event = new DragEvent(type, {dataTransfer: carried, bubbles: true, cancelable: true});
            document.querySelector('main').dispatchEvent(event);
            return event.defaultPrevented;"""
        self.assertTrue(run(drop, "dragenter", list(CONFIG), list(BITMAP)), "the drag is not taken")
        self.assertTrue(DRIVER.find_element(By.ID, "drop-target").is_displayed())
        self.assertTrue(run(drop, "drop", list(CONFIG), list(BITMAP)), "the drop is left to the browser")
        self.assertFalse(DRIVER.find_element(By.ID, "drop-target").is_displayed())
        config, files = self.opened()
        self.assertEqual((config, files), ("panel.cfg", {"panel.cfg": CONFIG, "back.bmp": BITMAP}))

    def test_save_without_a_file_to_write_downloads_the_workbench_bytes(self):
        self.choose("panel.cfg", "back.bmp")
        self.opened()
        self.edit(EDITED)
        self.assertEqual(save_status(), 200)
        self.assertEqual(downloaded(self.downloads, "panel.cfg"), EDITED)
        self.assertIn("downloaded", DRIVER.find_element(By.ID, "panel-file-note").text)

    def test_save_writes_the_picked_file_after_asking_to_write(self):
        self.open_with_handle()
        self.assertTrue(run("return window.pickerOptions.multiple;"), "the picker takes one file only")
        self.edit(EDITED)
        self.assertEqual(save_status(), 200)
        self.assertEqual([as_bytes(written) for written in run("return configHandle.written;")], [EDITED])
        self.assertIn(["request", "readwrite"], run("return configHandle.asked;"))
        self.assertEqual(os.listdir(self.downloads), [], "a file written back is not downloaded too")
        # Saved again without a change in between: the file is written again, and nothing is refused.
        self.edit(CONFIG)
        self.assertEqual(save_status(), 200)
        self.assertEqual(as_bytes(run("return configHandle.written[1];")), CONFIG)

    def test_a_change_to_the_picked_file_refuses_a_save_and_is_what_load_from_disk_takes(self):
        self.open_with_handle()
        self.edit(EDITED)
        run("configHandle.change(args[0]);", list(OUTSIDE))
        # Saved at once, before the page has looked at the file by itself: the Save still sees the change.
        self.assertEqual(save_status(), 409)
        self.assertEqual(as_bytes(self.fake("readPanelFile('panel.cfg')")), OUTSIDE)
        self.assertEqual(run("return configHandle.written.length;"), 0, "the user's file was overwritten")
        self.assertEqual(save_status("/load-from-disk"), 200)
        self.assertEqual(as_bytes(self.fake("working")), OUTSIDE)
        # Saved after loading: the file is written, and what was taken is not taken again.
        self.edit(EDITED)
        self.assertEqual(save_status(), 200)
        self.assertEqual(as_bytes(run("return configHandle.written[0];")), EDITED)
        self.assertEqual([write["name"] for write in self.fake("writes")], ["panel.cfg"])

    def test_a_picked_folder_opens_the_files_in_it_and_save_writes_its_configuration(self):
        support.wait_until("the Open panel folder button", lambda: DRIVER.find_elements(By.ID, "open-panel-folder"))
        run("""const [config, bitmap] = args;
            window.configHandle = fakeHandle('panel.cfg', config);
            const inside = {kind: 'directory', name: 'old', async *values() { yield fakeHandle('x.cfg', [1]); }};
            window.showDirectoryPicker = async () => ({
              kind: 'directory', name: 'K80',
              async *values() { yield configHandle; yield inside; yield fakeHandle('back.bmp', bitmap); },
            });""", list(CONFIG), list(BITMAP))
        DRIVER.find_element(By.ID, "open-panel-folder").click()
        self.assertEqual(self.opened(), ("panel.cfg", {"panel.cfg": CONFIG, "back.bmp": BITMAP}))
        self.edit(EDITED)
        self.assertEqual(save_status(), 200)
        self.assertEqual([as_bytes(written) for written in run("return configHandle.written;")], [EDITED])

    def test_a_file_that_may_not_be_written_is_downloaded(self):
        self.open_with_handle(permission="denied")
        self.edit(EDITED)
        self.assertEqual(save_status(), 200)
        self.assertEqual(downloaded(self.downloads, "panel.cfg"), EDITED)
        self.assertEqual(run("return configHandle.written.length;"), 0)
        self.assertIn("did not allow", DRIVER.find_element(By.ID, "panel-file-note").text)

    def test_the_picked_file_changed_elsewhere_is_taken_within_seconds(self):
        self.open_with_handle()
        time.sleep(1.5)
        self.assertEqual(self.fake("writes.length"), 0, "an unchanged file was taken again")
        run("configHandle.change(args[0]);", list(OUTSIDE))
        support.wait_until("the change to reach the panel folder", lambda: self.fake("writes.length") > 0, timeout=5)
        self.assertEqual([(w["name"], as_bytes(w["bytes"])) for w in self.fake("writes")], [("panel.cfg", OUTSIDE)])
        self.assertEqual(as_bytes(self.fake("working")), OUTSIDE)

    def test_saved_states_come_back_after_a_reload_and_with_their_configuration(self):
        states = bytes([0, 255, 10, 13, 128])
        self.assertEqual(save_status("/states/save"), 200)
        self.load()
        support.wait_until("the states to be put back", lambda: self.fake("writes.length") > 0)
        self.assertEqual([(w["name"], as_bytes(w["bytes"])) for w in self.fake("writes")],
                         [("sample.states", states)])
        # Kept per configuration: panel.cfg has none until it saves some, and gets them when opened again.
        self.choose("panel.cfg")
        self.assertNotIn("panel.states", self.opened()[1])
        self.assertEqual(save_status("/states/save"), 200)
        self.load()
        self.choose("panel.cfg", "back.bmp")
        self.assertEqual(self.opened()[1]["panel.states"], states)
        # All its states deleted: none come back.
        self.assertEqual(save_status("/states/delete"), 200)
        self.load()
        self.choose("panel.cfg")
        self.assertNotIn("panel.states", self.opened()[1])

    def test_nothing_shows_where_the_back_end_opens_no_panel(self):
        for features in [{"openPanel": False}, {"clock": True}]:
            self.load(features)
            time.sleep(0.3)
            self.assertEqual(DRIVER.find_elements(By.ID, "open-panel"), [], f"features {features}")
            self.assertEqual(self.fake("hooks.before.length"), 0, f"features {features}")


class StandalonePage(unittest.TestCase):
    """Open, lay out and save a panel in K80-workbench.html from the release archive."""

    @classmethod
    def setUpClass(cls):
        cls.root = support.unpack_release(ARGS.archive)
        cls.page = "file://" + os.path.join(cls.root, "K80-workbench.html")
        cls.panel = tempfile.mkdtemp(prefix="panel-files-panel-")
        for name in ["background-panel.cfg", "background8.bmp", "background24.bmp"]:
            shutil.copy(os.path.join(ARGS.panels, name), cls.panel)
        cls.config = os.path.join(cls.panel, "background-panel.cfg")
        with open(cls.config, "rb") as file:
            cls.original = file.read()
        DRIVER.get(cls.page)
        backend = support.wait_until("the in-browser workbench", lambda: run(
            "return window.workbenchBackend ? Object.keys(await window.workbenchBackend) : null;"), timeout=60)
        if "openPanel" not in backend:
            raise AssertionError(f"the page's in-browser workbench offers {backend}, no openPanel")

    @classmethod
    def tearDownClass(cls):
        support.remove_folder(cls.root)
        support.remove_folder(cls.panel)

    def setUp(self):
        self.downloads = tempfile.mkdtemp(prefix="panel-files-downloads-")
        DRIVER.get(self.page)
        run("localStorage.clear();")
        DRIVER.refresh()
        set_download_folder(self.downloads)
        support.wait_until("Open panel…", lambda: DRIVER.find_elements(By.ID, "open-panel"), timeout=60)

    def tearDown(self):
        support.remove_folder(self.downloads)

    def state(self):
        return run("return (await fetch('/state', {cache: 'no-store'})).json();")

    def ask(self, path, **params):
        return run("""const response = await fetch(args[0], {method: 'POST', body: new URLSearchParams(args[1])});
            return [response.status, await response.json()];""", path, params)

    def open_panel(self):
        DRIVER.find_element(By.ID, "open-panel-files").send_keys(
            "\n".join(os.path.join(self.panel, name) for name in ["background-panel.cfg", "background8.bmp",
                                                                  "background24.bmp"]))
        return support.wait_until("the panel to open", lambda: (lambda state: state if state["config"] ==
                                  "background-panel.cfg" and len(state["gauges"]) == 3 else None)(self.state()),
                                  timeout=30)

    def move_first_gauge(self, state):
        gauge = state["gauges"][0]
        status, answer = self.ask("/edit", op="place", gauge=gauge["index"], x=gauge["x"] + 7, y=gauge["y"],
                                  width=gauge["width"], height=gauge["height"])
        self.assertEqual(status, 200, answer)
        return gauge["line"]

    def test_a_panel_opened_from_files_is_laid_out_and_saved_as_a_download(self):
        state = self.open_panel()
        self.assertEqual([w["id"] for w in state["windows"]], ["00", "01"])
        line = self.move_first_gauge(state)
        DRIVER.find_element(By.ID, "save").click()
        saved = downloaded(self.downloads, "background-panel.cfg")
        before, after = self.original.split(b"\n"), saved.split(b"\n")
        self.assertEqual(len(before), len(after))
        changed = [number for number, (old, new) in enumerate(zip(before, after), start=1) if old != new]
        self.assertEqual(changed, [line], saved.decode("latin-1"))
        self.assertIn(b"airspeed!K80 ASI, 27, 20", after[line - 1])

    def test_a_picked_file_is_written_back_and_guarded_against_changes_made_elsewhere(self):
        run(FAKE_HANDLE)
        with open(os.path.join(self.panel, "background8.bmp"), "rb") as file:
            bitmap = file.read()
        run("""window.configHandle = fakeHandle('background-panel.cfg', args[0]);
            window.showOpenFilePicker = async () => [configHandle, fakeHandle('background8.bmp', args[1])];""",
            list(self.original), list(bitmap))
        DRIVER.find_element(By.ID, "open-panel").click()
        state = support.wait_until("the panel to open", lambda: (lambda s: s if s["config"] ==
                                   "background-panel.cfg" else None)(self.state()), timeout=30)
        line = self.move_first_gauge(state)
        self.assertEqual(self.ask("/save")[0], 200)
        written = as_bytes(run("return configHandle.written[0];"))
        self.assertEqual([n for n, (a, b) in enumerate(zip(self.original.split(b"\n"), written.split(b"\n")), 1)
                          if a != b], [line])
        # Another editor changes the file while the page has unsaved edits: the Save is refused.
        outside = written.replace(b"size_mm=640,320", b"size_mm=700,320")
        self.move_first_gauge(self.state())
        run("configHandle.change(args[0]);", list(outside))
        DRIVER.find_element(By.ID, "save").click()
        support.wait_until("the refused Save's choice", lambda: DRIVER.find_element(By.ID, "save-banner").is_displayed())
        self.assertEqual(run("return configHandle.written.length;"), 1, "the file changed elsewhere was overwritten")
        DRIVER.find_element(By.ID, "load-from-disk").click()
        support.wait_until("the file from disk", lambda: self.state()["windows"][0]["size"] == [700, 320])
        self.assertFalse(self.state()["editing"]["edited"])

    def test_a_saved_state_outlives_a_reload(self):
        status, answer = self.ask("/states/save", name="before the reload")
        self.assertEqual(status, 200, answer)
        DRIVER.refresh()
        support.wait_until("the state back after the reload",
                           lambda: "before the reload" in self.state()["states"], timeout=30)


def main():
    global ARGS, DRIVER
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--page", required=True, help="the workbench's page folder, with panel_files.js")
    parser.add_argument("--archive", required=True, help="the release archive, with K80-workbench.html")
    parser.add_argument("--panels", required=True, help="the sample panels (background-panel.cfg and bitmaps)")
    ARGS, rest = parser.parse_known_args()
    DRIVER = support.start_browser()
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    finally:
        DRIVER.quit()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
