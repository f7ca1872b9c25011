#!/usr/bin/env python3
"""The README's picture of K80-workbench.html: the file from the release archive, opened from disk in headless
chromium with a window of 1280x800, the sample panel running (the radar on, DME 1 at MIN with a distance and
a ground speed, the dials off their stops), saved as a PNG. Fails when the page does not show every gauge."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PAGE = "K80-workbench.html"
WIDTH, HEIGHT = 1280, 800

# A request to the page's back end, as the page makes it: [status, answer].
POST = """const [path, params, done] = arguments;
fetch(path, {method: 'POST', body: new URLSearchParams(params)})
  .then(async (r) => done([r.status, await r.text()]), (e) => done([0, String(e)]));"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--archive", required=True, help=f"the release archive, with {PAGE}")
    parser.add_argument("-o", "--output", required=True, help="the PNG file to write")
    args = parser.parse_args()

    root = support.unpack_release(args.archive)
    driver = support.start_browser()
    try:
        page = os.path.join(root, PAGE)
        if not os.path.isfile(page):
            sys.exit(f"standalone_picture: the release archive carries no {PAGE}")
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        driver.get("file://" + page)
        support.wait_until("every gauge's picture", lambda: driver.execute_script(
            "const w = window.workbench; return w && w.state && w.state.gauges.length > 0 &&"
            " w.state.gauges.every((g) => w.gauges[g.index] && w.gauges[g.index].have > 0);"), timeout=60)
        gauges = {g["title"]: g for g in driver.execute_script("return window.workbench.state.gauges;")}

        def post(path, **params):
            status, answer = driver.execute_async_script(POST, path, {k: str(v) for k, v in params.items()})
            if status != 200:
                sys.exit(f"standalone_picture: {path} answered {status}: {answer}")

        for token, value in [(61, 128), (65, 1300), (350, 0.06), (31, 25.7), (32, 142)]:
            post("/token", id=token, value=value)
        post("/click", gauge=gauges["Harlan RDR-40 Weather Radar"]["index"], x=30, y=60)
        post("/click", gauge=gauges["dme1"]["index"], x=148, y=160)
        post("/click", gauge=gauges["dme1vol"]["index"], x=25, y=15)
        # The weather moved on a little, every picture up to date; no tooltip, the page from its top.
        time.sleep(2)
        ActionChains(driver).move_to_element(driver.find_element(By.TAG_NAME, "h1")).perform()
        driver.execute_script("window.scrollTo(0, 0); document.getElementById('controls').scrollTop = 0;")
        time.sleep(0.3)
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        driver.save_screenshot(args.output)
        print(f"standalone_picture: wrote {args.output} ({WIDTH} x {HEIGHT})")
    finally:
        driver.quit()
        support.remove_folder(root)


if __name__ == "__main__":
    main()
