"""Flying the panel in a real browser: the clock paused, stepped and run from the keyboard, a value following a
course, the airspeed's bug knob held down, states saved and recalled, and a session recorded in the page that
gaugeview then runs as a scenario: passing as recorded, failing where a line is changed. On the served page
(`gaugeview serve`) or, with --backend standalone, on K80-workbench.html opened from disk."""

import argparse
import base64
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.common.exceptions import ElementNotInteractableException, StaleElementReferenceException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ARGS = None
DRIVER = None
RATE = 18


wait_until = support.wait_until


def run_gaugeview(*args):
    """gaugeview as a user runs it: directly where this machine runs i386 programs, else under qemu-i386."""
    command = [ARGS.worker, *args]
    try:
        subprocess.run([ARGS.worker, "--help"], capture_output=True, timeout=60, check=True)
    except (OSError, subprocess.CalledProcessError):
        command = ["qemu-i386", "-L", "/", *command]
    return subprocess.run(command, capture_output=True, text=True, timeout=300)


class FlyingThePanel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global DRIVER
        DRIVER = support.start_browser()
        cls.bench = support.bench(DRIVER, ARGS, rate=RATE)
        cls.bench.open_page()
        wait_until("the page to show every gauge's picture", lambda: DRIVER.execute_script(
            "const w = window.workbench; return w && w.state && w.state.gauges.length > 0 &&"
            " w.state.gauges.every((g) => g.backgroundWidth === 0 || (w.gauges[g.index] && w.gauges[g.index].have > 0));"),
            timeout=90)

    @classmethod
    def tearDownClass(cls):
        if DRIVER is not None:
            DRIVER.quit()
        cls.bench.stop()

    def setUp(self):
        self.run_clock()

    # ---- helpers ----

    def state(self):
        return self.bench.state()

    def gauge(self, title):
        return next(g for g in self.state()["gauges"] if g["title"] == title)

    def shown(self, gauge):
        return self.bench.get(f"/shown?gauge={gauge['index']}")["shown"]

    def value_shown(self, gauge, element):
        for line in self.shown(gauge):
            found = re.fullmatch(rf"value {element} = (\S+)", line)
            if found:
                return float(found.group(1))
        self.fail(f"\"{gauge['title']}\" states no value of element {element}")

    def focus_page(self):
        DRIVER.execute_script("document.activeElement && document.activeElement.blur && document.activeElement.blur();")

    def tick(self):
        return self.state()["tick"]

    def pause_clock(self):
        if not self.state()["paused"]:
            self.bench.post("/clock", action="pause")
        wait_until("the clock to stand", lambda: self.state()["paused"])
        return self.steady_tick()

    def run_clock(self):
        if self.state()["paused"]:
            self.bench.post("/clock", action="run")
        wait_until("the clock to run", lambda: not self.state()["paused"])

    def steady_tick(self):
        """The tick once the steps asked for are made."""
        wait_until("the steps to be made", lambda: self.state()["stepsWaiting"] == 0, timeout=60)
        time.sleep(0.2)
        return self.tick()

    def type_value(self, token, text):
        """Types a value into a host variable's field, as the page stands once it stopped rebuilding it."""
        for attempt in range(20):
            try:
                field = DRIVER.find_element(By.CSS_SELECTOR, f'[data-token-number="{token}"]')
                field.clear()
                field.send_keys(text + "\n")
                return
            # A row the page replaces while it is typed into is gone, or not yet focusable, for a moment.
            except (StaleElementReferenceException, ElementNotInteractableException):
                time.sleep(0.2)
        self.fail(f"the field of host variable {token} never stood still")

    def mouse_at(self, gauge, x, y):
        # The controls below may have scrolled the page; the pointer goes where the gauge is on screen.
        img = DRIVER.find_element(By.ID, f"gauge-{gauge['index']}")
        DRIVER.execute_script("arguments[0].scrollIntoView({block: 'center'});", img)
        # The picture is drawn at whatever scale the board gives it: the offset follows its size on screen.
        shown = DRIVER.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];", img)
        dx = (x + 0.5) * shown[0] / gauge["backgroundWidth"] - shown[0] / 2
        dy = (y + 0.5) * shown[1] / gauge["backgroundHeight"] - shown[1] / 2
        return ActionChains(DRIVER).move_to_element_with_offset(img, int(round(dx)), int(round(dy)))

    # ---- the tests ----

    def test_1_the_clock_pauses_steps_and_runs_from_the_keyboard_listed_under_the_question_mark(self):
        self.focus_page()
        ActionChains(DRIVER).send_keys(" ").perform()
        wait_until("Space to pause the clock", lambda: self.state()["paused"])
        paused_at = self.steady_tick()
        time.sleep(0.6)
        self.assertEqual(self.tick(), paused_at, "the clock moves while paused")
        reading = DRIVER.find_element(By.ID, "clock-reading")
        wait_until("the page to say paused", lambda: "paused" in reading.text)
        self.assertIn(f"{RATE} updates a second", reading.text)

        ActionChains(DRIVER).send_keys(".").perform()
        wait_until("'.' to step one update", lambda: self.tick() == paused_at + 1)
        count = DRIVER.find_element(By.ID, "clock-count")
        count.clear()
        count.send_keys("7")
        self.focus_page()
        ActionChains(DRIVER).send_keys("n").perform()
        wait_until("'n' to step seven updates", lambda: self.tick() == paused_at + 8, timeout=30)
        self.assertEqual(self.steady_tick(), paused_at + 8)
        wait_until("the page to show the tick", lambda: f"tick {paused_at + 8}" in reading.text)

        # Keys typed into a field are the field's.
        count.send_keys(" ")
        time.sleep(0.3)
        self.assertTrue(self.state()["paused"])

        self.focus_page()
        light = self.state()["light"]
        ActionChains(DRIVER).send_keys("l").perform()
        wait_until("'l' to switch the light", lambda: self.state()["light"] != light)
        ActionChains(DRIVER).send_keys("l").perform()
        wait_until("'l' to switch it back", lambda: self.state()["light"] == light)

        ActionChains(DRIVER).send_keys("?").perform()
        panel = DRIVER.find_element(By.ID, "shortcuts")
        wait_until("the list of shortcuts", lambda: panel.is_displayed())
        listed = panel.text
        for key, meaning in [("Space", "pause or run"), (".", "step one update"), ("n", "step the number"),
                             ("l", "day or night")]:
            self.assertRegex(listed, re.escape(key) + r"\s*\n?\s*" + re.escape(meaning))
        ActionChains(DRIVER).send_keys("?").perform()
        wait_until("the list to close", lambda: not panel.is_displayed())

        ActionChains(DRIVER).send_keys(" ").perform()
        wait_until("Space to run the clock again", lambda: not self.state()["paused"])
        wait_until("the clock to move on", lambda: self.tick() > paused_at + 10, timeout=5)

    def test_2_a_ramp_follows_the_clocks_time_and_stops_by_hand(self):
        paused_at = self.pause_clock()
        self.start_course(61, "ramp", ["0", "180", "30"])
        row = DRIVER.find_element(By.CSS_SELECTOR, '[data-token="61"]')
        wait_until("the airspeed's row to say it follows a ramp",
                   lambda: row.get_attribute("data-following") == "ramp 0 180 30")
        self.assertIn("follows ramp 0 180 30", row.text)
        self.bench.post("/clock", action="step", count=91)
        self.assertEqual(self.steady_tick(), paused_at + 91)
        # The 91st update showed the ramp 90 updates, 5 seconds, after its start: 30 knots.
        token = next(t for t in self.state()["tokens"] if t["id"] == 61)
        self.assertAlmostEqual(token["value"], 30, places=9)
        asi = self.gauge("K80 ASI")
        self.assertAlmostEqual(self.value_shown(asi, 4), 30, places=6)
        DRIVER.find_element(By.CSS_SELECTOR, "[data-stop-course='61']").click()
        wait_until("the course to stop", lambda: not self.state()["profiles"])
        self.bench.post("/clock", action="step", count=18)
        self.steady_tick()
        self.assertAlmostEqual(next(t for t in self.state()["tokens"] if t["id"] == 61)["value"], 30, places=9)

    def test_2b_a_countdown_and_a_recorded_course_run_together_with_the_clock(self):
        self.pause_clock()
        # DME 1 40 miles out at 3600 knots (a mile a second), DME 2 along points typed in the page.
        self.start_course(31, "countdown", ["40", "3600"])
        self.start_course(35, "recorded", [], points="0,0 1,18 2,0")
        wait_until("both courses", lambda: len(self.state()["profiles"]) == 2)
        self.bench.post("/clock", action="step", count=10)
        self.steady_tick()
        values = {t["id"]: t["value"] for t in self.state()["tokens"]}
        # The 10th update showed the courses 9/18 s after their start.
        self.assertAlmostEqual(values[31], 40 - 9 / 18, places=9)
        self.assertAlmostEqual(values[35], 9, places=9)
        self.bench.post("/clock", action="step", count=18)
        self.steady_tick()
        values = {t["id"]: t["value"] for t in self.state()["tokens"]}
        self.assertAlmostEqual(values[31], 40 - 27 / 18, places=9)
        self.assertAlmostEqual(values[35], 18 - 9, places=9)
        for token in (31, 35):
            # The list is built anew as courses come and go: the button is found and pressed in one go.
            wait_until(f"the stop button of {token}", lambda: DRIVER.execute_script(
                "const stop = document.querySelector(`[data-stop-course='${arguments[0]}']`);"
                "if (stop) stop.click(); return Boolean(stop);", token))
            wait_until("the course to stop", lambda: all(p["id"] != token for p in self.state()["profiles"]))

    def test_2c_a_course_is_typed_in_the_unit_the_gauge_shows(self):
        # Vertical speed in feet per minute, temperature in degrees: the host gets its own units, the times
        # stay seconds.
        self.pause_clock()
        self.start_course(65, "ramp", ["0", "1000", "10"])
        self.start_course(350, "recorded", [], points="0,-10 5,20")
        wait_until("both courses", lambda: len(self.state()["profiles"]) == 2)
        courses = {p["id"]: p["course"].split() for p in self.state()["profiles"]}
        self.assertEqual(courses[65][0], "ramp")
        self.assertAlmostEqual(float(courses[65][2]), 1000 * 1.30048, places=6)
        self.assertEqual(float(courses[65][3]), 10)
        points = [point.split(",") for point in courses[350][1:]]
        self.assertEqual([float(seconds) for seconds, _ in points], [0, 5])
        self.assertAlmostEqual(float(points[0][1]), -10 / 256, places=9)
        self.assertAlmostEqual(float(points[1][1]), 20 / 256, places=9)
        for token in (65, 350):
            self.bench.post("/profile", id=token)
            wait_until("the course to stop", lambda: all(p["id"] != token for p in self.state()["profiles"]))

    def start_course(self, token, kind, numbers, points=""):
        DRIVER.execute_script("document.getElementById('course-token').value = arguments[0];", str(token))
        DRIVER.find_element(By.CSS_SELECTOR, f"#course-kind option[value='{kind}']").click()
        for i, value in enumerate(numbers):
            field = DRIVER.find_element(By.CSS_SELECTOR, f"[data-course-number='{i}']")
            field.clear()
            field.send_keys(value)
        if points:
            field = DRIVER.find_element(By.ID, "course-points")
            field.clear()
            field.send_keys(points)
        DRIVER.find_element(By.ID, "course-start").click()
        wait_until(f"host variable {token} to follow its course",
                   lambda: any(p["id"] == token for p in self.state()["profiles"]))

    def test_3_holding_the_bug_knob_steps_the_bug_to_its_limit_and_no_further(self):
        asi = self.gauge("K80 ASI")
        self.assertEqual(self.value_shown(asi, 6), 50, "the bug starts at 50")
        self.assertIn("fourth update after the press", DRIVER.find_element(By.ID, "held-rule").text)
        hashes = set()
        self.mouse_at(asi, 72, 270).click_and_hold().perform()
        start = time.monotonic()
        while time.monotonic() - start < 2.5:
            hashes.add(DRIVER.execute_script(
                "const g = window.workbench.gauges[arguments[0]]; return g && g.img.src.length + ':' + g.have;",
                asi["index"]))
            time.sleep(0.05)
        ActionChains(DRIVER).release().perform()
        wait_until("the press to end", lambda: not self.state()["held"])
        time.sleep(0.3)
        # 21 steps of 10 knots from 50 to 260; the bug then stays at its stop.
        self.assertEqual(self.value_shown(asi, 6), 260)
        self.assertEqual(self.value_shown(asi, 5), 260)
        # One press took it through 21 steps; the page showed it moving on the way (how many of the pictures it
        # fetched depends on how busy the machine is, so only a few are asked for).
        self.assertGreater(len(hashes), 3, "the bug moved in steps while the button was held")
        # A single click moves it one step back down.
        self.mouse_at(asi, 45, 270).click().perform()
        wait_until("one step down", lambda: self.value_shown(asi, 6) == 250)
        time.sleep(0.5)
        self.assertEqual(self.value_shown(asi, 6), 250, "a click without holding is one step")
        self.assertFalse(self.state()["held"])

    def test_4_states_are_saved_recalled_and_loaded_with_a_note_when_the_panel_changed(self):
        self.pause_clock()
        self.bench.post("/token", id=61, value=120)
        name = DRIVER.find_element(By.ID, "state-name")
        name.clear()
        name.send_keys("cruise")
        DRIVER.find_element(By.ID, "state-save").click()
        wait_until("the state to be saved", lambda: "cruise" in self.state()["states"])
        saved_tick = self.tick()
        # A plain file beside the configuration: K80-panel.cfg.txt keeps its states in K80-panel.cfg.states.
        self.assertEqual(self.state()["statesFile"], self.bench.path_of("K80-panel.cfg.states"))
        self.assertIn(b"state cruise\n", self.bench.read_file("K80-panel.cfg.states"))

        self.bench.post("/token", id=61, value=0)
        self.bench.post("/clock", action="step", count=5)
        self.steady_tick()
        # A state written before a gauge reading host variable 999 was taken off the panel.
        self.bench.write_file("K80-panel.cfg.states", self.bench.read_file("K80-panel.cfg.states")
                              + b"state before\ntick 5\nlight day\ntoken 999 4\ntoken 61 80\nend\n")
        self.assertIn("before", self.state()["states"])
        self.bench.post("/clock", action="pause")  # any change of the bench: the page reads anew
        wait_until("the page to list it", lambda: DRIVER.execute_script(
            "return [...document.querySelectorAll('#state-list option')].map((o) => o.value);") ==
            self.state()["states"])

        DRIVER.execute_script("document.getElementById('state-list').value = 'cruise';")
        DRIVER.find_element(By.ID, "state-recall").click()
        wait_until("the state to be recalled", lambda: self.tick() == saved_tick)
        self.assertEqual(next(t for t in self.state()["tokens"] if t["id"] == 61)["value"], 120)
        note = DRIVER.find_element(By.ID, "state-note")
        self.assertFalse(note.is_displayed(), note.get_attribute("textContent"))

        DRIVER.execute_script("document.getElementById('state-list').value = 'before';")
        DRIVER.find_element(By.ID, "state-recall").click()
        wait_until("the note", lambda: note.is_displayed())
        self.assertIn("No gauge of the panel reads host variable 999 now: left out", note.text)
        self.assertEqual(next(t for t in self.state()["tokens"] if t["id"] == 61)["value"], 80)
        self.assertEqual(self.tick(), 5)

    def test_5_a_session_recorded_in_the_page_runs_in_gaugeview_and_fails_when_changed(self):
        self.run_clock()
        DRIVER.find_element(By.ID, "record-start").click()
        wait_until("the recording to begin on a fresh panel", lambda: self.state()["recording"]["active"],
                   timeout=90)
        wait_until("the fresh panel's pictures", lambda: DRIVER.execute_script(
            "const w = window.workbench; return w.state.gauges.every((g) => g.backgroundWidth === 0 ||"
            " (w.gauges[g.index] && w.gauges[g.index].have > 0));"), timeout=60)
        self.pause_clock()
        self.type_value(61, "95")
        wait_until("the airspeed set", lambda: next(
            t for t in self.state()["tokens"] if t["id"] == 61)["value"] == 95)
        asi = self.gauge("K80 ASI")
        self.mouse_at(asi, 72, 270).click().perform()
        dme = self.gauge("dme1")
        self.mouse_at(dme, 148, 160).click().perform()  # the mode knob: OFF turns to MIN
        self.focus_page()
        for _ in range(3):
            ActionChains(DRIVER).send_keys(".").perform()
            time.sleep(0.3)
        self.steady_tick()
        DRIVER.find_element(By.ID, "record-mark").click()
        wait_until("the mark", lambda: self.state()["recording"]["marks"] == 1)
        ActionChains(DRIVER).send_keys("l").perform()
        self.bench.post("/clock", action="step", count=4)
        self.steady_tick()
        DRIVER.find_element(By.ID, "record-mark").click()
        wait_until("the second mark", lambda: self.state()["recording"]["marks"] == 2)
        DRIVER.find_element(By.ID, "record-stop").click()
        wait_until("the recording to stop", lambda: not self.state()["recording"]["active"])
        # The page shows it once the new state reaches it.
        status = DRIVER.find_element(By.ID, "record-status")
        wait_until("the page to say two marks were recorded", lambda: "2 marks" in status.text)

        # Downloaded as the page's link gives it.
        link = DRIVER.find_element(By.ID, "record-download")
        scenario = DRIVER.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0].href).then((r) => r.text()).then(done, (e) => done('failed: ' + e));", link)
        self.assertIn("expect value", scenario)
        # The pointer lands on the screen pixel nearest the gauge's pixel; at the board's scale that may be its
        # neighbour, which lies on the same knob.
        asi_click = re.search(r"\ngauge 1  # \"K80 ASI\"\n(click (\d+),(\d+))  # at tick", scenario)
        self.assertIsNotNone(asi_click, scenario)
        self.assertLessEqual(abs(int(asi_click.group(2)) - 72), 1)
        self.assertLessEqual(abs(int(asi_click.group(3)) - 270), 1)
        self.assertRegex(scenario, r"\nset 61=95  # at tick \d+\n")
        self.assertIn("light night", scenario)
        folder = tempfile.mkdtemp(prefix="workbench-recorded-")
        try:
            # gaugeview on the configuration the page ran and the shipped modules.
            config = os.path.join(folder, self.bench.config)
            with open(config, "wb") as file:
                file.write(self.bench.read_file())
            gauges = os.path.join(self.bench.root, "Gauges")
            path = os.path.join(folder, "recorded.scenario")
            with open(path, "w") as file:
                file.write(scenario)
            ran = run_gaugeview("panel", config, "--gauges", gauges, "--scenario", path)
            self.assertEqual(ran.returncode, 0, ran.stderr + ran.stdout)
            self.assertRegex(ran.stdout, r"all \d+ expectations held")

            # One expected value changed: the line that no longer holds is named.
            lines = scenario.splitlines()
            changed = next(i for i, line in enumerate(lines) if re.fullmatch(r"expect value \d+ = 95", line))
            lines[changed] = lines[changed].replace("= 95", "= 96")
            with open(path, "w") as file:
                file.write("\n".join(lines) + "\n")
            ran = run_gaugeview("panel", config, "--gauges", gauges, "--scenario", path)
            self.assertEqual(ran.returncode, 1, ran.stderr)
            self.assertIn(f"{path}:{changed + 1}: expected", ran.stderr)
            self.assertIn("got 95", ran.stderr)

            # One step left out: the bug stays at 50, and the lines that expected 60 say so.
            lines = scenario.splitlines()
            click = next(i for i, line in enumerate(lines) if line.startswith(asi_click.group(1)))
            del lines[click]
            with open(path, "w") as file:
                file.write("\n".join(lines) + "\n")
            ran = run_gaugeview("panel", config, "--gauges", gauges, "--scenario", path)
            self.assertEqual(ran.returncode, 1, ran.stderr)
            self.assertRegex(ran.stderr, re.escape(path) + r":\d+: expected .* to show 60, got 50")
        finally:
            support.remove_folder(folder)

    def test_6_screenshot(self):
        if not ARGS.screenshot:
            self.skipTest("no --screenshot given")
        self.pause_clock()
        # The flying controls, from the clock to the recorded checks, as they stand after the tests above.
        box = DRIVER.execute_script("""
            const first = document.getElementById('fly-clock').getBoundingClientRect();
            const last = document.getElementById('fly-recording').getBoundingClientRect();
            return {x: first.left + window.scrollX - 8, y: first.top + window.scrollY - 8,
                    width: first.width + 16, height: last.bottom - first.top + 16};""")
        time.sleep(0.5)
        shot = DRIVER.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True, "clip": {**box, "scale": 1}})
        os.makedirs(os.path.dirname(os.path.abspath(ARGS.screenshot)), exist_ok=True)
        with open(ARGS.screenshot, "wb") as file:
            file.write(base64.b64decode(shot["data"]))


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    support.add_backend_option(parser)
    parser.add_argument("--server", help="the native gaugeview (the served back end)")
    parser.add_argument("--worker", required=True, help="the i386 gaugeview, which also runs the recorded scenario")
    parser.add_argument("--archive", required=True, help="the release archive, with the sample panel")
    parser.add_argument("--screenshot", help="where to save a picture of the page with its flying controls")
    ARGS, rest = parser.parse_known_args()
    if ARGS.backend == "served" and not ARGS.server:
        parser.error("the served back end needs --server")
    support.use_backend(ARGS.backend)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
