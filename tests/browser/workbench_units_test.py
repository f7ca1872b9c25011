"""The workbench page in pilot units and at the common window sizes, in headless chromium: values typed in
the units of the dials reach the host raw and come back, named variables take any 32-bit integer, NaN and
infinity reach the gauges, key events are named, the hover answer stands beside the pointer, the gauges'
titles stand on the board, the whole panel downloads as a PNG, and at 1024x768 and 1920x1080 every gauge is
in view. On the served page (`gaugeview serve`) or, with --backend standalone, on K80-workbench.html opened
from disk."""

import argparse
import base64
import glob
import os
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ARGS = None
DRIVER = None


def setUpModule():
    global DRIVER
    DRIVER = support.start_browser()


def tearDownModule():
    if DRIVER is not None:
        DRIVER.quit()


wait_until = support.wait_until


# The RGBA bytes of a box of a PNG given as base64, decoded by the browser.
PNG_BOX = support.PIXELS + """
const [png, x, y, w, h, done] = arguments;
const picture = new Image();
picture.onload = () => done(Array.from(pixels(picture, [x, y, w, h])));
picture.onerror = () => done(null);
picture.src = 'data:image/png;base64,' + png;
"""

# The RGBA bytes of a box of a gauge's own picture, at its natural size.
GAUGE_BOX = support.PIXELS + """
const [index, x, y, w, h] = arguments;
return Array.from(pixels(document.getElementById('gauge-' + index), [x, y, w, h]));
"""


class Page(unittest.TestCase):
    """A workbench of its own on the sample panel, and the browser on its page."""

    @classmethod
    def setUpClass(cls):
        cls.bench = support.bench(DRIVER, ARGS)
        try:
            cls.open_page()
        except BaseException:
            cls.bench.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.bench.stop()

    @classmethod
    def open_page(cls):
        cls.bench.open_page()
        cls.wait_for_pictures()

    @classmethod
    def build_page_anew(cls):
        cls.bench.build_page_anew()
        cls.wait_for_pictures()

    @staticmethod
    def wait_for_pictures():
        wait_until("the page to show every gauge's picture", lambda: DRIVER.execute_script(
            "const w = window.workbench; return w && w.state && w.state.gauges.length > 0 &&"
            " w.state.gauges.every((g) => g.backgroundWidth === 0 || (w.gauges[g.index] && w.gauges[g.index].have > 0));"),
            timeout=60)

    def gauge(self, title):
        for gauge in DRIVER.execute_script("return window.workbench.state.gauges;"):
            if gauge["title"] == title:
                return gauge
        self.fail(f'no gauge "{title}" on the page')

    def token(self, token_id):
        return next(t for t in self.bench.state()["tokens"] if t["id"] == token_id)

    def settled(self, gauge):
        """The gauge's picture once it has stood still for a while."""
        last = DRIVER.execute_script(support.PICTURE_HASH, gauge["index"])
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            time.sleep(0.3)
            now = DRIVER.execute_script(support.PICTURE_HASH, gauge["index"])
            if now == last:
                return now
            last = now
        self.fail(f"the picture of \"{gauge['title']}\" does not stand still")

    def type_into(self, selector, text):
        field = DRIVER.find_element(By.CSS_SELECTOR, selector)
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text + "\n")
        DRIVER.find_element(By.TAG_NAME, "h1").click()  # focus leaves the field, which then shows the host's value

    def type_token(self, token_id, text):
        self.type_into(f'[data-token-number="{token_id}"]', text)

    def shows(self, token_id):
        """What the token's row shows: the value in the pilot unit, the unit, and the raw host value."""
        row = DRIVER.find_element(By.CSS_SELECTOR, f'[data-token="{token_id}"]')
        return (row.find_element(By.CSS_SELECTOR, "[data-token-number]").get_attribute("value"),
                row.find_element(By.CSS_SELECTOR, ".token-unit").text,
                row.find_element(By.CSS_SELECTOR, ".token-shown").text)


class PilotUnits(Page):
    def test_a_value_typed_in_the_pilot_unit_reaches_the_host_raw_and_comes_back(self):
        # token, typed in its pilot unit, what the host holds, the unit shown, the raw value shown beside it
        cases = [
            (61, "120", 120.0, "kt", "host 120 knots"),
            (65, "1000", 1300.48, "ft/min", "host 1300.48 1/256 m/s"),
            (65, "-1500.5", -1951.37024, "ft/min", "host -1951.37024 1/256 m/s"),
            (350, "25.6", 0.1, "°C", "host 0.1 °C ÷ 256"),
            (350, "-60", -0.234375, "°C", "host -0.234375 °C ÷ 256"),
            (31, "12.5", 12.5, "NM", "host 12.5 nautical miles"),
            (773, "0", 0.0, "off", "host 0"),
            (773, "2", 2.0, "neither", "host 2"),
            (773, "1", 1.0, "on", "host 1"),
        ]
        for token_id, typed, raw, unit, host in cases:
            with self.subTest(token=token_id, typed=typed):
                self.type_token(token_id, typed)
                wait_until(f"host variable {token_id} to hold {raw}",
                           lambda: abs(self.token(token_id)["value"] - raw) < 1e-9)
                # Back from the back end: the page built anew shows the pilot value and the raw one.
                self.build_page_anew()
                self.assertEqual(self.shows(token_id), (typed, unit, host))

    def test_the_sliders_reach_the_ends_of_the_dials(self):
        # token, the dial's ends in its pilot unit, the raw values of those ends
        cases = [(61, 0, 260, 0, 260), (65, -6000, 6000, -7802.88, 7802.88), (350, -60, 60, -60 / 256, 60 / 256)]
        for token_id, low, high, raw_low, raw_high in cases:
            with self.subTest(token=token_id):
                slider = DRIVER.find_element(By.CSS_SELECTOR, f'[data-token-slider="{token_id}"]')
                self.assertEqual((float(slider.get_attribute("min")), float(slider.get_attribute("max"))), (low, high))
                for key, raw in [(Keys.END, raw_high), (Keys.HOME, raw_low)]:
                    slider.send_keys(key)
                    wait_until(f"host variable {token_id} to hold {raw}",
                               lambda: abs(self.token(token_id)["value"] - raw) < 1e-9)
        self.type_token(65, "0")
        self.type_token(350, "0")

    def test_not_a_number_and_infinity_reach_the_gauges(self):
        """The gauges stop a value that is not a number at an end of the dial (NaN shows as the lowest
        mark), and an infinite one at the end it points to; the tick counter takes whole numbers only."""
        # token, gauge, typed, the value the dial shows it at, the raw value the state holds
        cases = [
            (350, "WLM K80 Temp gauge", "NaN", "-60", "NaN"),
            (65, "WLM K80 VSI", "nan", "-6000", "NaN"),
            (65, "WLM K80 VSI", "-Infinity", "-6000", "-Infinity"),
            (61, "K80 ASI", "Infinity", "260", "Infinity"),
        ]
        for token_id, title, typed, same_as, in_state in cases:
            with self.subTest(token=token_id, typed=typed):
                gauge = self.gauge(title)
                self.type_token(token_id, same_as)
                wait_until("the end of the dial", lambda: self.token(token_id)["value"] != 0)
                at_the_end = self.settled(gauge)
                self.type_token(token_id, "0")
                wait_until("zero", lambda: self.token(token_id)["value"] == 0)
                at_zero = self.settled(gauge)
                self.assertNotEqual(at_the_end, at_zero)
                self.type_token(token_id, typed)
                wait_until(f"{typed} at the host", lambda: self.token(token_id)["value"] == in_state)
                wait_until(f'"{title}" to show {typed} at {same_as}',
                           lambda: DRIVER.execute_script(support.PICTURE_HASH, gauge["index"]) == at_the_end)
                self.assertEqual(self.shows(token_id)[0], in_state)
                self.assertIn(f"host {in_state}", self.shows(token_id)[2])
                self.type_token(token_id, "0")
        tick_before = self.token(1)["value"]
        self.type_token(1, "NaN")
        wait_until("the refusal", lambda: "the tick counter takes a whole number" in DRIVER.find_element(By.ID, "hover").text)
        self.assertGreaterEqual(self.token(1)["value"], tick_before)
        self.type_token(31, "12,5")
        wait_until("the refusal", lambda: "“12,5” is not a number" in DRIVER.find_element(By.ID, "hover").text)

    def test_named_variables_take_any_32_bit_integer(self):
        """At night the airspeed indicator lights on any value but 0 of "asi1_on", the temperature gauge only
        on exactly 1 of "oat_on"."""
        DRIVER.find_element(By.ID, "night").find_element(By.XPATH, "..").click()
        try:
            # variable, gauge, how it is set, the value, lit
            cases = [
                ("asi1_on", "K80 ASI", "button", 0, False),
                ("asi1_on", "K80 ASI", "typed", -1, True),
                ("asi1_on", "K80 ASI", "typed", -2147483648, True),
                ("oat_on", "WLM K80 Temp gauge", "button", 0, False),
                ("oat_on", "WLM K80 Temp gauge", "typed", 2, False),
                ("oat_on", "WLM K80 Temp gauge", "button", 1, True),
                ("oat_on", "WLM K80 Temp gauge", "typed", 2147483647, False),
            ]
            pictures = {}
            for name, title, how, value, lit in cases:
                with self.subTest(var=name, value=value):
                    if how == "button":
                        DRIVER.find_element(By.CSS_SELECTOR, f'[data-var-set="{name}"][data-value="{value}"]').click()
                    else:
                        self.type_into(f'[data-var="{name}"]', str(value))
                    wait_until(f"{name} = {value}", lambda: next(
                        v for v in self.bench.state()["vars"] if v["name"] == name)["value"] == value)
                    wait_until(f"the field of {name} to show {value}", lambda: DRIVER.find_element(
                        By.CSS_SELECTOR, f'[data-var="{name}"]').get_attribute("value") == str(value))
                    time.sleep(0.3)
                    picture = self.settled(self.gauge(title))
                    if (title, lit) in pictures:
                        self.assertEqual(picture, pictures[(title, lit)], "the same set shows")
                    pictures[(title, lit)] = picture
                    if (title, not lit) in pictures:
                        self.assertNotEqual(picture, pictures[(title, not lit)], "the other set shows")
            # A number beyond 32 bits is refused on the page and never sent.
            self.type_into('[data-var="oat_on"]', "2147483648")
            wait_until("the refusal", lambda: "oat_on takes a whole number" in DRIVER.find_element(By.ID, "hover").text)
            self.assertEqual(next(v for v in self.bench.state()["vars"] if v["name"] == "oat_on")["value"],
                             2147483647)
        finally:
            for name in ["asi1_on", "oat_on"]:
                DRIVER.find_element(By.CSS_SELECTOR, f'[data-var-set="{name}"][data-value="0"]').click()
            DRIVER.find_element(By.ID, "night").find_element(By.XPATH, "..").click()

    def test_key_events_are_named_with_their_numbers(self):
        wait_until("the audio switch's key events by name", lambda: "“dme1vol”: DME 1 audio off (event 65834, 0x1012A), value 0"
                   in DRIVER.find_element(By.ID, "keys").text)
        DRIVER.find_element(By.CSS_SELECTOR, ".key-names summary").click()
        names = DRIVER.find_element(By.ID, "key-names").text.splitlines()
        self.assertIn("65839 (0x1012F): DME 1 audio on", names)
        self.assertIn("65835 (0x1012B): DME 2 audio off", names)


class Board(Page):
    def pointer_at(self, gauge, x, y):
        """Moves the mouse to a pixel of a gauge's background; returns where the pointer is in the window."""
        img = DRIVER.find_element(By.ID, f"gauge-{gauge['index']}")
        box = DRIVER.execute_script("return arguments[0].getBoundingClientRect().toJSON();", img)
        dx = int(round((x + 0.5) * box["width"] / gauge["backgroundWidth"] - box["width"] / 2))
        dy = int(round((y + 0.5) * box["height"] / gauge["backgroundHeight"] - box["height"] / 2))
        ActionChains(DRIVER).move_to_element_with_offset(img, dx, dy).perform()
        return box["left"] + box["width"] / 2 + dx, box["top"] + box["height"] / 2 + dy

    def test_the_hover_answer_stands_beside_the_pointer(self):
        for title, x, y, says in [("K80 ASI", 45, 270, "CURSOR_DOWN, help id 0; a click calls the handler of mouse row 1"),
                                  ("WLM K80 VSI", 70, 70, "help id 41993"),
                                  ("dme2vol", 25, 15, "CURSOR_UP")]:
            with self.subTest(gauge=title):
                pointer_x, pointer_y = self.pointer_at(self.gauge(title), x, y)
                tip = DRIVER.find_element(By.ID, "hover-tip")
                wait_until("the tooltip", lambda: tip.is_displayed() and says in tip.text)
                self.assertIn(f"{title} (line ", tip.text)
                box = DRIVER.execute_script("return arguments[0].getBoundingClientRect().toJSON();", tip)
                # Beside the pointer: a corner of the tooltip within 20 px of it, not over it.
                near_x = min(abs(box["left"] - pointer_x), abs(box["right"] - pointer_x))
                near_y = min(abs(box["top"] - pointer_y), abs(box["bottom"] - pointer_y))
                self.assertLessEqual(max(near_x, near_y), 20, f"tooltip {box} for the pointer at {pointer_x},{pointer_y}")
                self.assertFalse(box["left"] <= pointer_x <= box["right"] and box["top"] <= pointer_y <= box["bottom"])
        DRIVER.find_element(By.TAG_NAME, "h1").click()
        wait_until("the tooltip to go", lambda: not DRIVER.find_element(By.ID, "hover-tip").is_displayed())

    def test_each_gauge_has_its_title_on_the_board(self):
        found = DRIVER.execute_script("""
            return window.workbench.gauges.filter(Boolean).map((g) => {
              const label = document.querySelector(`.gauge-title[data-for="${g.img.id}"]`);
              return {title: g.img.dataset.title, gauge: g.img.getBoundingClientRect().toJSON(),
                      label: label && label.getBoundingClientRect().toJSON(), text: label && label.textContent,
                      where: label && label.dataset.where};
            });""")
        gauges = [f["gauge"] for f in found]
        for f in found:
            with self.subTest(gauge=f["title"]):
                self.assertEqual(f["text"], f["title"])
                label, gauge = f["label"], f["gauge"]
                self.assertAlmostEqual((label["left"] + label["right"]) / 2, (gauge["left"] + gauge["right"]) / 2, delta=1)
                if f["where"] == "under":
                    self.assertTrue(0 <= label["top"] - gauge["bottom"] <= 4, (label, gauge))
                elif f["where"] == "over":
                    self.assertTrue(0 <= gauge["top"] - label["bottom"] <= 4, (label, gauge))
                else:
                    self.assertEqual(f["where"], "inside")
                    self.assertTrue(gauge["top"] <= label["top"] and label["bottom"] <= gauge["bottom"] + 0.5, (label, gauge))
                if f["where"] != "inside":
                    for other in gauges:
                        if other is not gauge:
                            self.assertFalse(label["left"] < other["right"] and other["left"] < label["right"]
                                             and label["top"] < other["bottom"] and other["top"] < label["bottom"],
                                             f"the title of \"{f['title']}\" covers another gauge")
        self.assertIn("under", [f["where"] for f in found])

    def test_the_whole_panel_downloads_as_a_png(self):
        folder = tempfile.mkdtemp(prefix="workbench-download-")
        try:
            DRIVER.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
            DRIVER.find_element(By.ID, "panel-png").click()
            files = wait_until("the download", lambda: [f for f in glob.glob(os.path.join(folder, "*.png"))
                                                       if os.path.getsize(f) > 0])
            self.assertEqual(os.path.basename(files[0]), "K80-panel.cfg.png")
            with open(files[0], "rb") as file:
                png = file.read()
        finally:
            support.remove_folder(folder)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", png[16:24])
        board = DRIVER.execute_script(
            "const b = document.querySelector('#panel .board'); return [Number(b.dataset.width), Number(b.dataset.height)];")
        # The whole board and its window's frame, with a margin of no more than 40 px all round.
        self.assertTrue(board[0] < width <= board[0] + 80, (width, board))
        self.assertTrue(board[1] + 20 < height <= board[1] + 80, (height, board))
        encoded = base64.b64encode(png).decode()

        def png_box(x, y, w, h):
            return DRIVER.execute_async_script(PNG_BOX, encoded, x, y, w, h)

        # Find the radar's picture, shown at its own size: its top left corner, searched over every place the
        # board can have in the picture.
        radar = self.gauge("Harlan RDR-40 Weather Radar")
        corner = DRIVER.execute_script(GAUGE_BOX, radar["index"], 0, 0, 12, 12)
        span_x, span_y = width - board[0] + 12, height - board[1] + 12
        around = png_box(radar["x"], radar["y"], span_x, span_y)
        origin = None
        for oy in range(0, height - board[1] + 1):
            for ox in range(0, width - board[0] + 1):
                if all(around[((oy + r) * span_x + ox) * 4:((oy + r) * span_x + ox + 12) * 4] == corner[r * 48:(r + 1) * 48]
                       for r in range(12)):
                    origin = (ox, oy)
                    break
            if origin:
                break
        self.assertIsNotNone(origin, "the radar's picture is not in the PNG at any place of the board")
        # From there, DME 1 (also at its own size) and a pixel of the board where no gauge stands.
        dme = self.gauge("dme1")
        self.assertEqual(png_box(origin[0] + dme["x"] + 40, origin[1] + dme["y"] + 40, 30, 30),
                         DRIVER.execute_script(GAUGE_BOX, dme["index"], 40, 40, 30, 30))
        board_colour = DRIVER.execute_script(
            "return getComputedStyle(document.querySelector('#panel .board')).backgroundColor;")
        pixel = png_box(origin[0] + 3, origin[1] + 3, 1, 1)
        self.assertEqual(f"rgb({pixel[0]}, {pixel[1]}, {pixel[2]})", board_colour)


class WindowSizes(Page):
    """Last, as it changes the window: the page at 1024x768 and 1920x1080, with screenshots for the README."""

    def at_size(self, width, height):
        DRIVER.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.open_page()
        self.assertEqual(DRIVER.execute_script("return [window.innerWidth, window.innerHeight];"), [width, height])

    def tearDown(self):
        DRIVER.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def gauges_out_of_view(self):
        return DRIVER.execute_script("""
            return window.workbench.gauges.filter(Boolean).map((g) => [g.img.dataset.title, g.img.getBoundingClientRect()])
              .filter(([, r]) => r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight)
              .map(([title]) => title);""")

    def screenshot(self, name):
        if ARGS.screenshots:
            os.makedirs(ARGS.screenshots, exist_ok=True)
            DRIVER.save_screenshot(os.path.join(ARGS.screenshots, name))

    def show_the_panel_running(self):
        """The radar on, DME 1 at MIN with a distance and a ground speed, the dials off their stops; once for
        the panel the back end runs (the page opened from disk starts its panel afresh at each opening)."""
        if self.token(61)["value"] == 128:
            return
        self.bench.post("/token", id=61, value=128)
        self.bench.post("/token", id=65, value=1300)
        self.bench.post("/token", id=350, value=0.06)
        self.bench.post("/token", id=31, value=25.7)
        self.bench.post("/token", id=32, value=142)
        radar = self.gauge("Harlan RDR-40 Weather Radar")
        self.bench.post("/click", gauge=radar["index"], x=30, y=60)
        self.bench.post("/click", gauge=self.gauge("dme1")["index"], x=148, y=160)

    def test_at_1024x768_the_controls_start_folded_and_every_gauge_is_in_view(self):
        self.at_size(1024, 768)
        self.show_the_panel_running()
        controls = DRIVER.find_element(By.ID, "controls")
        fold = DRIVER.find_element(By.ID, "fold-controls")
        self.assertFalse(controls.is_displayed())
        self.assertEqual(fold.get_attribute("aria-expanded"), "false")
        self.assertEqual(self.gauges_out_of_view(), [])
        self.assertEqual(DRIVER.execute_script("return document.documentElement.scrollWidth;"), 1024)
        # Hovering shows in the tooltip, which the folded column does not hide.
        asi = self.gauge("K80 ASI")
        img = DRIVER.find_element(By.ID, f"gauge-{asi['index']}")
        ActionChains(DRIVER).move_to_element(img).perform()
        wait_until("the tooltip", lambda: "K80 ASI" in DRIVER.find_element(By.ID, "hover-tip").text)
        time.sleep(1)
        self.screenshot("workbench-1024x768.png")
        fold.click()
        self.assertTrue(controls.is_displayed())
        self.assertEqual(fold.get_attribute("aria-expanded"), "true")
        self.assertTrue(DRIVER.find_element(By.CSS_SELECTOR, '[data-token-number="61"]').is_displayed())
        fold.click()
        self.assertFalse(controls.is_displayed())
        # The key "c" does the same, but not while a field takes the keys.
        ActionChains(DRIVER).send_keys("c").perform()
        self.assertTrue(controls.is_displayed())
        field = DRIVER.find_element(By.CSS_SELECTOR, '[data-token-number="31"]')
        field.click()
        field.send_keys("c")
        self.assertTrue(controls.is_displayed())
        DRIVER.find_element(By.TAG_NAME, "h1").click()
        ActionChains(DRIVER).send_keys("c").perform()
        self.assertFalse(controls.is_displayed())

    def test_at_1920x1080_the_controls_stand_beside_every_gauge(self):
        self.at_size(1920, 1080)
        self.show_the_panel_running()
        controls = DRIVER.find_element(By.ID, "controls")
        self.assertTrue(controls.is_displayed())
        self.assertEqual(self.gauges_out_of_view(), [])
        box = DRIVER.execute_script("return arguments[0].getBoundingClientRect().toJSON();", controls)
        self.assertLessEqual(box["right"], 1920)
        self.assertLessEqual(box["bottom"], 1080)  # it scrolls by itself
        self.assertEqual(DRIVER.execute_script("return document.documentElement.scrollWidth;"), 1920)
        time.sleep(1.5)
        self.screenshot("workbench-1920x1080.png")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    support.add_backend_option(parser)
    parser.add_argument("--server", help="the native gaugeview (the served back end)")
    parser.add_argument("--worker", help="the i386 gaugeview (the served back end)")
    parser.add_argument("--archive", required=True, help="the release archive, with the sample panel")
    parser.add_argument("--screenshots", help="the folder for the screenshots at 1024x768 and 1920x1080")
    ARGS, rest = parser.parse_known_args()
    if ARGS.backend == "served" and not (ARGS.server and ARGS.worker):
        parser.error("the served back end needs --server and --worker")
    support.use_backend(ARGS.backend)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
