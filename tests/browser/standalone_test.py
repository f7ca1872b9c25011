#!/usr/bin/env python3
"""The workbench without a server: K80-workbench.html from the release archive, opened from disk in headless
chromium, runs the sample panel with the in-browser host, and the sample panel's browser cases of
workbench_test.py pass on it as they do on the served page."""

import argparse
import os
import sys
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402
import workbench_test  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

setUpModule = workbench_test.setUpModule
tearDownModule = workbench_test.tearDownModule

STATE = "const done = arguments[0]; fetch('/state').then((r) => r.json()).then(done, (e) => done(String(e)));"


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
        self.assertEqual(state["server"], "in-browser")
        self.assertEqual(state["config"], support.SAMPLE_PANEL)
        # The clock runs in the page.
        workbench_test.wait_until("the clock to go on", lambda: self.page_state()["tick"] > state["tick"])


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
