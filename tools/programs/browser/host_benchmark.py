#!/usr/bin/env python3
"""How fast the workbench built for the browser runs the sample panel in headless chromium, from file:// as a
user's double-click opens a file: the time from opening the page to the panel's first update, and the main
thread's work for each update at 18 updates a second (the workbench's update with its pictures encoded, and
its events read out). Prints each figure beside its goal; a benchmark, not a test."""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/browser"))
from workbench_support import start_browser  # noqa: E402

READY_GOAL_MS = 2000
UPDATE_GOAL_MS = 5


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True, help="K80-workbench-host.js")
    parser.add_argument("--panel", required=True, help="the panel.cfg to run")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    folder = tempfile.mkdtemp(prefix="host-benchmark-")
    try:
        shutil.copy(args.host, folder)
        shutil.copy(os.path.join(here, "workbench_host.js"), folder)
        shutil.copy(os.path.join(here, "host_benchmark.html"), folder)
        with open(args.panel, encoding="latin-1") as config, \
                open(os.path.join(folder, "panel_config.js"), "w", encoding="utf-8") as out:
            out.write("const PANEL_CONFIG = " + json.dumps(config.read()) + ";\n")
        driver = start_browser()
        try:
            driver.get("file://" + os.path.join(folder, "host_benchmark.html"))
            deadline = time.time() + 120
            result = None
            while result is None and time.time() < deadline:
                result = driver.execute_script("return window.benchmarkResult || null")
                time.sleep(0.2)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if result is None:
        sys.exit("the benchmark page did not finish within two minutes")
    if "error" in result:
        sys.exit("the benchmark page failed: " + result["error"])
    print(f"in-browser workbench, sample panel of {result['gauges']} gauges, headless chromium from file://")
    print(f"  ready (page opened to the first update): {result['ready']:.0f} ms (goal: at most {READY_GOAL_MS} ms)")
    print(f"  main thread per update at 18 a second, {result['updates']} updates: mean {result['mean']:.2f} ms, "
          f"95th percentile {result['p95']:.2f} ms, longest {result['max']:.2f} ms "
          f"(goal: under {UPDATE_GOAL_MS} ms)")


if __name__ == "__main__":
    main()
