#!/usr/bin/env python3
"""The workbench without a server: K80-workbench.html from the release archive, opened from disk in headless
chromium, runs the sample panel with the workbench built into the page, and the sample panel's browser cases
of workbench_test.py pass on it as they do on the served page."""

import argparse
import os
import re
import sys
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402
import workbench_test  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

setUpModule = workbench_test.setUpModule
tearDownModule = workbench_test.tearDownModule

STATE = "const done = arguments[0]; fetch('/state').then((r) => r.json()).then(done, (e) => done(String(e)));"
# A request the page's back end answers: [status, answer].
ASK = """const [path, method, params, done] = arguments;
fetch(path, {method, body: method === 'POST' ? new URLSearchParams(params) : undefined})
  .then(async (r) => done([r.status, await r.json()]), (e) => done([0, String(e)]));"""
# A file of the page's panel folder as text (its bytes as Latin-1), or null.
READ_PANEL_FILE = """const [name, done] = arguments;
window.workbenchBackend.then((backend) => {
  const bytes = backend.readPanelFile(name);
  done(bytes === null ? null : Array.from(bytes, (b) => String.fromCharCode(b)).join(''));
}, (e) => done(String(e)));"""


class StandalonePanel(workbench_test.SamplePanel):
    """The served page's sample panel cases, on the file the archive carries."""

    @classmethod
    def setUpClass(cls):
        cls.root = support.unpack_release(workbench_test.ARGS.archive)
        cls.config_path = os.path.join(cls.root, support.SAMPLE_PANEL)
        cls.page = os.path.join(cls.root, "K80-workbench.html")
        if not os.path.isfile(cls.page):
            raise AssertionError("the release archive carries no K80-workbench.html")
        # Where open_page goes: the file itself, no server.
        cls.server = types.SimpleNamespace(url="file://" + cls.page)
        cls.open_page()

    @classmethod
    def tearDownClass(cls):
        support.remove_folder(cls.root)

    def page_state(self):
        return workbench_test.DRIVER.execute_async_script(STATE)

    def test_the_page_says_what_it_runs_and_needs_no_server(self):
        note = workbench_test.DRIVER.find_element(By.ID, "standalone-note").text
        self.assertIn("sources built for the browser", note)
        self.assertIn("shipped .gau files", note)
        state = self.page_state()
        self.assertTrue(state["features"]["openPanel"], "the page offers to open a panel of the user's")
        self.assertEqual(state["config"], support.SAMPLE_PANEL)
        # The clock runs in the page.
        workbench_test.wait_until("the clock to go on", lambda: self.page_state()["tick"] > state["tick"])

    def ask(self, path, method="GET", **params):
        return workbench_test.DRIVER.execute_async_script(ASK, path, method, params)

    def value_shown(self, gauge, element):
        status, answer = self.ask(f"/shown?gauge={gauge['index']}")
        self.assertEqual(status, 200, answer)
        for line in answer["shown"]:
            found = re.fullmatch(rf"value {element} = (\S+)", line)
            if found:
                return float(found.group(1))
        self.fail(f"\"{gauge['title']}\" states no value of element {element}")

    def test_holding_the_bug_knob_repeats_its_handler_until_the_release(self):
        asi = self.gauge("K80 ASI")
        self.assertEqual(self.value_shown(asi, 6), 50, "the bug starts at 50")
        # Held for a second and a half, the knob steps the bug by 10 before every update from the fourth on: to
        # its stop at 260, 21 steps up.
        self.mouse_at(asi, 72, 270).click_and_hold().perform()
        workbench_test.wait_until("the press to be held", lambda: self.page_state()["held"])
        time.sleep(1.5)
        ActionChains(workbench_test.DRIVER).release().perform()
        workbench_test.wait_until("the press to end", lambda: not self.page_state()["held"])
        self.assertEqual(self.value_shown(asi, 6), 260)
        # A click on the other half is one step down, however long the clock runs after it.
        self.click_at(asi, 45, 270)
        workbench_test.wait_until("one step down", lambda: self.value_shown(asi, 6) == 250)
        time.sleep(0.5)
        self.assertEqual(self.value_shown(asi, 6), 250, "a click that is not held is one step")
        self.assertFalse(self.page_state()["held"])

    def test_the_servers_controls_are_all_here(self):
        driver = workbench_test.DRIVER
        for section in ["fly-clock", "fly-courses", "fly-states", "fly-recording"]:
            self.assertTrue(driver.find_element(By.ID, section).is_displayed(), f"{section} is hidden")
        self.assertTrue(driver.find_element(By.ID, "mode-group").is_displayed(), "the Arrange mode is missing")
        self.assertTrue(self.page_state()["editing"]["enabled"])

    def test_a_paused_clock_makes_the_steps_asked_and_no_more(self):
        status, answer = self.ask("/clock", "POST", action="pause")
        self.assertEqual(status, 200, answer)
        try:
            workbench_test.wait_until("the clock to pause", lambda: self.page_state()["paused"])
            tick = self.page_state()["tick"]
            time.sleep(0.5)
            self.assertEqual(self.page_state()["tick"], tick, "a paused clock stands")
            status, answer = self.ask("/clock", "POST", action="step", count="3")
            self.assertEqual(status, 200, answer)
            workbench_test.wait_until("three steps", lambda: self.page_state()["tick"] == tick + 3)
            time.sleep(0.5)
            self.assertEqual(self.page_state()["tick"], tick + 3, "no update beyond the steps asked")
        finally:
            self.ask("/clock", "POST", action="run")
        workbench_test.wait_until("the clock to run on", lambda: self.page_state()["tick"] > tick + 3)

    def test_an_edit_saved_is_in_the_panel_folder_byte_for_byte(self):
        config = self.page_state()["config"]
        before = workbench_test.DRIVER.execute_async_script(READ_PANEL_FILE, config)
        self.assertIsNotNone(before, f"{config} is not in the page's panel folder")
        asi = self.gauge("K80 ASI")
        line = asi["text"]
        self.assertIn(line, before.splitlines(), "the state gives the gauge's line as written")
        status, answer = self.ask("/edit", "POST", op="place", gauge=str(asi["index"]), x=str(asi["x"] + 7),
                                  y=str(asi["y"]), width=str(asi["width"]), height=str(asi["height"]))
        self.assertEqual(status, 200, answer)
        try:
            status, answer = self.ask("/save", "POST")
            self.assertEqual(status, 200, answer)
            saved = workbench_test.DRIVER.execute_async_script(READ_PANEL_FILE, config)
            # The gauge's line alone changed, its x by 7; every other byte is as it was.
            moved = [text for text in saved.splitlines() if text.startswith(asi["key"] + "=")]
            self.assertEqual(len(moved), 1, saved)
            self.assertIn(f", {asi['x'] + 7}, {asi['y']}", moved[0])
            self.assertEqual(saved.replace(moved[0], line), before)
            self.assertEqual(workbench_test.DRIVER.execute_async_script(READ_PANEL_FILE, config + ".bak"), before,
                             "the file it replaced is kept beside it")
        finally:
            self.ask("/edit", "POST", op="place", gauge=str(asi["index"]), x=str(asi["x"]), y=str(asi["y"]),
                     width=str(asi["width"]), height=str(asi["height"]))
            self.ask("/save", "POST")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--archive", required=True, help="the release archive, with K80-workbench.html")
    parser.add_argument("--declared-gauges", type=int, required=True,
                        help="how many gauges the modules declare (the sample panel places all)")
    args, rest = parser.parse_known_args()
    workbench_test.ARGS = argparse.Namespace(archive=args.archive, declared_gauges=args.declared_gauges,
                                             screenshot=None)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
