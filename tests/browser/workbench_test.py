"""The panel workbench as a panel builder meets it: the sample panel on the page in a real browser (Debian's
chromium, headless, driven through its WebDriver), clicks and slider moves made with the mouse, pictures read
back from the page. The page's back end is `gaugeview serve` or, with --backend standalone, the one inside
K80-workbench.html opened from disk; the cases about the server itself run on the first only."""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ARGS = None
DRIVER = None


def setUpModule():
    global DRIVER
    DRIVER = support.start_browser()


def tearDownModule():
    if DRIVER is not None:
        DRIVER.quit()


wait_until = support.wait_until


class PageTest(unittest.TestCase):
    """A workbench of its own on a panel configuration, and the shared browser on its page."""

    config_text = None  # the panel configuration, or None for the sample panel
    extra_gauges = []  # modules put in the Gauges folder beside the shipped ones

    @classmethod
    def setUpClass(cls):
        if cls.config_text is None:
            cls.bench = support.bench(DRIVER, ARGS, extra_gauges=cls.extra_gauges)
        else:
            cls.bench = support.bench(DRIVER, ARGS, config="panel.cfg",
                                      files={"panel.cfg": cls.config_text.encode()}, extra_gauges=cls.extra_gauges)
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
        wait_until("the page to show every gauge's picture", lambda: DRIVER.execute_script(
            "const w = window.workbench; return w && w.state && w.state.gauges.length > 0 &&"
            " w.state.gauges.every((g) => g.backgroundWidth === 0 || (w.gauges[g.index] && w.gauges[g.index].have > 0));"),
            timeout=60)

    def page_state(self):
        """The panel's state as the page's back end holds it."""
        return self.bench.state()

    def gauge(self, title):
        state = DRIVER.execute_script("return window.workbench.state;")
        for gauge in state["gauges"]:
            if gauge["title"] == title:
                return gauge
        self.fail(f'no gauge "{title}" on the page')

    def value_shown(self, gauge, element):
        """The value a gauge's element shows now, as the back end reads it from the gauge."""
        for line in self.bench.get(f"/shown?gauge={gauge['index']}")["shown"]:
            found = re.fullmatch(rf"value {element} = (\S+)", line)
            if found:
                return float(found.group(1))
        self.fail(f"\"{gauge['title']}\" states no value of element {element}")

    def picture_hash(self, gauge, box=None):
        return DRIVER.execute_script(support.PICTURE_HASH, gauge["index"], box)

    def mouse_at(self, gauge, x, y):
        """Moves the mouse to a pixel of a gauge's background, as shown at the gauge's size on the page."""
        img = DRIVER.find_element(By.ID, f"gauge-{gauge['index']}")
        # The board draws the window scaled to fit: the gauge's size on the page, not in the window's units.
        width, height = img.size["width"], img.size["height"]
        dx = (x + 0.5) * width / gauge["backgroundWidth"] - width / 2
        dy = (y + 0.5) * height / gauge["backgroundHeight"] - height / 2
        return ActionChains(DRIVER).move_to_element_with_offset(img, int(round(dx)), int(round(dy)))

    def click_at(self, gauge, x, y):
        self.mouse_at(gauge, x, y).click().perform()

    def settled(self, gauge):
        """The gauge's picture once it has stood still for a while."""
        last = self.picture_hash(gauge)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            time.sleep(0.3)
            now = self.picture_hash(gauge)
            if now == last:
                return now
            last = now
        self.fail(f"the picture of \"{gauge['title']}\" does not stand still")

    def picture_changes(self, gauge, before, box=None, timeout=5.0):
        return wait_until(f"the picture of \"{gauge['title']}\" to change",
                          lambda: (self.picture_hash(gauge, box) or before) != before, timeout=timeout)

    def move_slider(self, token, fraction):
        slider = DRIVER.find_element(By.CSS_SELECTOR, f'[data-token-slider="{token}"]')
        width = slider.size["width"]
        ActionChains(DRIVER).move_to_element_with_offset(slider, int((fraction - 0.5) * (width - 16)), 0).click().perform()


class SamplePanel(PageTest):
    def test_every_gauge_of_the_sample_panel_shows_at_its_place(self):
        placements = support.placements_in(self.bench.read_file())
        self.assertEqual(len(placements), ARGS.declared_gauges, "the sample panel places every declared gauge")
        # The window is drawn scaled to fit the board: every place and size in its units times the scale.
        scale = DRIVER.execute_script("return window.workbenchLayout.scale;")
        for placed in placements:
            box = DRIVER.execute_script("""
                const img = document.querySelector(`img[data-line="${arguments[0]}"]`);
                if (!img) return null;
                const board = img.closest('.board').getBoundingClientRect();
                const own = img.getBoundingClientRect();
                return {x: own.left - board.left, y: own.top - board.top, width: own.width, height: own.height,
                        natural: [img.naturalWidth, img.naturalHeight], title: img.dataset.title,
                        shown: img.complete && img.naturalWidth > 0};""", placed["line"])
            self.assertIsNotNone(box, f"line {placed['line']} has no gauge on the page")
            self.assertEqual(box["title"], placed["title"] or box["title"])
            self.assertTrue(box["shown"], f"\"{placed['title']}\" shows no picture")
            natural_width, natural_height = box["natural"]
            width = placed["width"] or natural_width
            height = placed["height"] or (round(width * natural_height / natural_width) if placed["width"] else natural_height)
            for shown, expected, what in [(box["x"], placed["x"], "x"), (box["y"], placed["y"], "y"),
                                          (box["width"], width, "width"), (box["height"], height, "height")]:
                self.assertAlmostEqual(shown, expected * scale, delta=0.5, msg=f"\"{placed['title']}\" {what}")

    def test_moving_the_airspeed_slider_turns_the_needle(self):
        asi = self.gauge("K80 ASI")
        before = self.settled(asi)
        self.move_slider(61, 0.4)
        self.picture_changes(asi, before)
        shown = float(DRIVER.find_element(By.CSS_SELECTOR, '[data-token-number="61"]').get_attribute("value"))
        self.assertGreater(shown, 50)
        state = self.page_state()
        self.assertEqual(next(t for t in state["tokens"] if t["id"] == 61)["value"], shown)

    def test_a_click_on_the_radar_off_button_starts_the_weather_moving(self):
        radar = self.gauge("Harlan RDR-40 Weather Radar")
        off = self.settled(radar)
        time.sleep(0.6)
        self.assertEqual(self.picture_hash(radar), off, "the radar moves while it is off")
        self.click_at(radar, 30, 60)
        self.picture_changes(radar, off)
        # The weather moves a tenth of a pixel at each update: within a second and a half it has moved.
        on = self.picture_hash(radar)
        self.picture_changes(radar, on, timeout=3)
        self.click_at(radar, 30, 60)  # and off again, for the tests after

    def test_a_click_on_a_dme_mode_knob_changes_its_texts_with_a_click_sound(self):
        dme = self.gauge("dme1")
        upper_window = [57, 43, 99, 35]
        blank = self.picture_hash(dme, upper_window)
        sounds = DRIVER.execute_script("return window.workbench.soundsPlayed;")
        self.click_at(dme, 148, 160)  # the mode area: OFF turns to MIN
        self.picture_changes(dme, blank, upper_window)
        wait_until("the click sound to play", lambda: DRIVER.execute_script(
            "return window.workbench.soundsPlayed;") > sounds)
        self.assertIn("Sound\\K80tinytog.wav", DRIVER.find_element(By.ID, "sounds").text)
        # The distance typed in shows in the upper window.
        shown = self.picture_hash(dme, upper_window)
        field = DRIVER.find_element(By.CSS_SELECTOR, '[data-token-number="31"]')
        field.clear()
        field.send_keys("25.7\n")
        self.picture_changes(dme, shown, upper_window)
        self.click_at(dme, 148, 180)  # OFF again

    def test_hovering_shows_the_cursor_and_help_id(self):
        asi = self.gauge("K80 ASI")
        self.mouse_at(asi, 45, 270).perform()
        wait_until("the hover tooltip", lambda: "CURSOR_DOWN" in DRIVER.find_element(By.ID, "hover-tip").text)
        vsi = self.gauge("WLM K80 VSI")
        self.mouse_at(vsi, 70, 70).perform()
        wait_until("the help id", lambda: "help id 41993" in DRIVER.find_element(By.ID, "hover-tip").text)

    def test_key_events_and_named_variables(self):
        wait_until("the audio switches' key events", lambda: re.search(
            r"“dme1vol”: DME 1 audio off \(event 65834, 0x1012A\), value 0 ×\d+", DRIVER.find_element(By.ID, "keys").text))
        # At night the temperature gauge's lit set stands out once "oat_on" is switched on.
        oat = self.gauge("WLM K80 Temp gauge")
        day = self.settled(oat)
        DRIVER.find_element(By.ID, "night").find_element(By.XPATH, "..").click()
        self.picture_changes(oat, day)
        night = self.settled(oat)
        DRIVER.find_element(By.CSS_SELECTOR, '[data-var-set="oat_on"][data-value="1"]').click()
        self.picture_changes(oat, night)
        DRIVER.find_element(By.CSS_SELECTOR, '[data-var-set="oat_on"][data-value="0"]').click()
        DRIVER.find_element(By.ID, "night").find_element(By.XPATH, "..").click()
        self.settled(oat)

    @support.standalone_only("the note on which gauges it runs, and no server behind it")
    def test_the_page_says_what_it_runs_and_needs_no_server(self):
        note = DRIVER.find_element(By.ID, "standalone-note").text
        self.assertIn("sources built for the browser", note)
        self.assertIn("shipped .gau files", note)
        state = self.page_state()
        self.assertTrue(state["features"]["openPanel"], "the page offers to open a panel of the user's")
        self.assertEqual(state["config"], support.SAMPLE_PANEL)
        # The clock runs in the page.
        wait_until("the clock to go on", lambda: self.page_state()["tick"] > state["tick"])

    def test_every_control_of_the_workbench_is_offered(self):
        for section in ["fly-clock", "fly-courses", "fly-states", "fly-recording"]:
            self.assertTrue(DRIVER.find_element(By.ID, section).is_displayed(), f"{section} is hidden")
        self.assertTrue(DRIVER.find_element(By.ID, "mode-group").is_displayed(), "the Arrange mode is missing")
        state = self.page_state()
        self.assertTrue(state["editing"]["enabled"])
        # Only the page from disk opens a panel of the user's itself; the server has its file.
        self.assertEqual(bool(state["features"].get("openPanel")), support.BACKEND == "standalone")

    def test_the_file_loaded_again_starts_the_gauges_afresh(self):
        """Loading the configuration again from disk runs its gauges as at the start: the airspeed's bug, set
        one step up by a click, is back at 50."""
        asi = self.gauge("K80 ASI")
        self.assertEqual(self.value_shown(asi, 6), 50, "the bug starts at 50")
        self.click_at(asi, 72, 270)
        wait_until("the bug one step up", lambda: self.value_shown(asi, 6) == 60)
        self.bench.post("/load-from-disk")

        def back_at_50():
            # While the gauges' worker starts again the gauge is refused (409), then states nothing at first.
            try:
                return "value 6 = 50" in self.bench.get(f"/shown?gauge={asi['index']}")["shown"]
            except support.Refused as refused:
                if refused.code != 409:
                    raise
                return False
        wait_until("the bug back at 50", back_at_50, timeout=30)
        self.open_page()

    def test_zz_screenshot_of_the_page(self):
        """Last: the page with the radar running, for the README."""
        if not ARGS.screenshot:
            self.skipTest("no --screenshot")
        radar = self.gauge("Harlan RDR-40 Weather Radar")
        self.click_at(radar, 30, 60)
        dme = self.gauge("dme1")
        self.click_at(dme, 148, 160)
        self.click_at(self.gauge("dme1vol"), 25, 15)
        self.bench.post("/token", id=32, value=142)
        self.bench.post("/token", id=61, value=128)
        self.bench.post("/token", id=65, value=1300)
        self.bench.post("/token", id=350, value=0.06)
        size = DRIVER.get_window_size()
        DRIVER.set_window_size(1400, 1240)
        time.sleep(1.5)
        # No hover tooltip left from the tests before, and the controls from their top.
        ActionChains(DRIVER).move_to_element(DRIVER.find_element(By.TAG_NAME, "h1")).perform()
        DRIVER.execute_script("window.scrollTo(0, 0); document.getElementById('controls').scrollTop = 0;")
        os.makedirs(os.path.dirname(os.path.abspath(ARGS.screenshot)), exist_ok=True)
        DRIVER.save_screenshot(ARGS.screenshot)
        DRIVER.set_window_size(size["width"], size["height"])


class BadLines(PageTest):
    config_text = None  # set in setUpClass from the sample panel

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ARGS.archive) as packed:
            text = packed.read(support.SAMPLE_PANEL).decode()
        # Two lines that cannot be used among the sample's own, and the airspeed indicator at a width of its
        # own: its height follows in proportion.
        cls.config_text = re.sub(r"(?im)^(\[window00\][^\n]*\n)",
                                 r"\1gauge20=nosuch!No Such Gauge, 0, 0\ngauge21=airtemp!WLM K80 Temp gauge, 5, five\n",
                                 text, count=1)
        cls.config_text = re.sub(r"(?m)^(gauge\d+=airspeed!K80 ASI, \d+, \d+).*$", r"\1, 200", cls.config_text)
        super().setUpClass()

    def bad_lines(self):
        lines = self.config_text.splitlines()
        bad = [n + 1 for n, line in enumerate(lines) if line.startswith(("gauge20", "gauge21"))]
        self.assertEqual(len(bad), 2)
        return bad

    def test_a_bad_line_shows_its_error_on_the_page_and_the_other_gauges_run(self):
        bad = self.bad_lines()
        errors = DRIVER.find_element(By.ID, "errors")
        self.assertTrue(errors.is_displayed())
        first = errors.find_element(By.CSS_SELECTOR, f'li[data-line="{bad[0]}"]').text
        self.assertIn(f"line {bad[0]}", first)
        self.assertIn("no module nosuch.gau", first)
        second = errors.find_element(By.CSS_SELECTOR, f'li[data-line="{bad[1]}"]').text
        self.assertIn('y "five" is not a whole number', second)
        # The rest of the panel still runs.
        asi = self.gauge("K80 ASI")
        before = self.picture_hash(asi)
        self.move_slider(61, 0.7)
        self.picture_changes(asi, before)
        self.assertEqual(len(DRIVER.find_elements(By.CSS_SELECTOR, "img.gauge")), ARGS.declared_gauges)
        size = DRIVER.find_element(By.ID, f"gauge-{asi['index']}").size
        scale = DRIVER.execute_script("return window.workbenchLayout.scale;")
        self.assertAlmostEqual(size["width"], 200 * scale, delta=1)
        self.assertAlmostEqual(size["height"], 200 * scale, delta=1)
        # The mouse meets the scaled gauge's areas where its picture shows them: the right half of the knob.
        self.mouse_at(asi, 72, 270).perform()
        wait_until("the hover tooltip", lambda: "CURSOR_UP" in DRIVER.find_element(By.ID, "hover-tip").text)
        bug = self.settled(asi)
        self.click_at(asi, 72, 270)
        self.picture_changes(asi, bug)

    @support.server_only("what it says on its terminal")
    def test_the_terminal_says_each_bad_line_as_file_and_line(self):
        bad = self.bad_lines()
        said = self.bench.said()
        config_path = self.bench.path_of(self.bench.config)
        self.assertIn(f"{config_path}:{bad[0]}: no module nosuch.gau", said)
        self.assertIn(f'{config_path}:{bad[1]}: y "five" is not a whole number', said)

    def test_zz_an_edited_configuration_is_loaded_again(self):
        """The panel builder fixes a line and moves a gauge: the page follows within seconds."""
        lines = self.config_text.splitlines()
        fixed = [n + 1 for n, line in enumerate(lines) if line.startswith("gauge20")][0]
        lines[fixed - 1] = "// the unknown module is gone"
        moved = next(n for n, line in enumerate(lines) if re.match(r"gauge\d+=airspeed!K80 ASI", line))
        lines[moved] = re.sub(r"(K80 ASI, )(\d+)", lambda m: m.group(1) + str(int(m.group(2)) + 40), lines[moved])
        self.bench.write_file(self.bench.config, ("\n".join(lines) + "\n").encode())
        wait_until("the fixed line's error to go", lambda: not DRIVER.find_elements(
            By.CSS_SELECTOR, f'#error-list li[data-line="{fixed}"]'), timeout=30)
        placed = next(p for p in support.placements_in(self.bench.read_file()) if p["title"] == "K80 ASI")
        wait_until("the airspeed indicator at its new place", lambda: DRIVER.execute_script(
            "const img = document.querySelector('img[data-title=\"K80 ASI\"]');"
            "return img && Math.round((img.getBoundingClientRect().left - img.closest('.board').getBoundingClientRect().left)"
            " / window.workbenchLayout.scale);") == placed["x"], timeout=30)
        self.assertEqual(len(DRIVER.find_elements(By.CSS_SELECTOR, "#error-list li")), 1)


@support.server_only("its worker process running .gau files of its own, which the page from disk cannot load")
class FaultyGauges(PageTest):
    """The sample panel beside a gauge whose click handler faults and one whose click handler never returns."""

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ARGS.archive) as packed:
            text = packed.read(support.SAMPLE_PANEL).decode()
        cls.config_text = re.sub(r"(?im)^(\[window00\][^\n]*\n)",
                                 r"\1gauge20=faulty!fault in a mouse handler, 600, 700, 150, 60\n"
                                 r"gauge21=hang_on_click!hang on click, 600, 770, 150, 20\n", text, count=1)
        cls.extra_gauges = [os.path.join(ARGS.fixtures, "faulty.gau"), os.path.join(ARGS.fixtures, "hang_on_click.gau")]
        super().setUpClass()

    def test_a_gauge_whose_code_faults_stops_alone(self):
        faulty = self.gauge("fault in a mouse handler")
        self.assertEqual(self.bench.post("/click", gauge=faulty["index"], x=5, y=5)["handled"], False)
        note = wait_until("the gauge's note", lambda: DRIVER.execute_script(
            "const img = document.getElementById(arguments[0]);"
            "const note = img && img.nextElementSibling;"
            "return note && !note.hidden && note.textContent;", f"gauge-{faulty['index']}"))
        self.assertIn("fault in a mouse handler stopped at a click", note)
        self.assertIn("faulted", note)
        # The others run on in the same worker.
        radar = self.gauge("Harlan RDR-40 Weather Radar")
        off = self.settled(radar)
        self.click_at(radar, 30, 60)
        self.picture_changes(radar, off)
        self.click_at(radar, 30, 60)
        self.assertEqual(self.bench.state()["worker"]["restarts"], 0)

    def test_zz_a_gauge_that_hangs_its_worker_is_reported_and_the_worker_restarted(self):
        hang = self.gauge("hang on click")
        radar = self.gauge("Harlan RDR-40 Weather Radar")
        versions = DRIVER.execute_script("return window.workbench.gauges.map((g) => g.have);")
        with self.assertRaises(support.Refused) as refused:
            self.bench.post("/click", gauge=hang["index"], x=5, y=5)
        self.assertEqual(refused.exception.code, 409)
        wait_until("the page to tell of the restart", lambda: "restarted" in DRIVER.find_element(By.ID, "worker-banner").text,
                   timeout=30)
        banner = DRIVER.find_element(By.ID, "worker-banner").text
        self.assertIn('at a click on "hang on click"', banner)
        self.assertIn("did not answer", banner)
        # Every gauge runs again: fresh pictures, and clicks work.
        wait_until("fresh pictures", lambda: all(now > then for now, then in zip(
            DRIVER.execute_script("return window.workbench.gauges.map((g) => g.have);"), versions) if then), timeout=60)
        off = self.picture_hash(radar)
        self.click_at(radar, 30, 60)
        self.picture_changes(radar, off)


@support.server_only("its HTTP guard: paths, malformed requests, other hosts and origins")
class RefusedRequests(unittest.TestCase):
    """Only the page, its pictures and the click sound are served; malformed requests get a 4xx."""

    @classmethod
    def setUpClass(cls):
        cls.root = support.unpack_release(ARGS.archive)
        cls.server = support.Server(ARGS.server, ARGS.worker, os.path.join(cls.root, support.SAMPLE_PANEL),
                                    os.path.join(cls.root, "Gauges"))
        def all_drawn():
            gauges = support.get_json(cls.server.url + "state")["gauges"]
            return len(gauges) == ARGS.declared_gauges and all(g["version"] > 0 for g in gauges)
        wait_until("the first pictures", all_drawn, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        support.remove_folder(cls.root)

    def raw(self, request):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as connection:
            try:
                connection.sendall(request)
            except OSError:
                pass  # refused before it was all sent: the answer says why
            answer = b""
            while b"\r\n" not in answer:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                answer += chunk
        return int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else None

    def test_paths_outside_the_page_are_refused(self):
        host = f"Host: 127.0.0.1:{self.server.port}"
        refused = ["/../etc/passwd", "/..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/etc/passwd", "/etc/passwd",
                   "/Gauges/airspeed.gau", "/Sound/../Gauges/airspeed.gau", "/panel.cfg", "/picture/99",
                   "/picture/-1", "/picture/0/../../state", "/favicon.ico", "/workbench.js/..", "//etc/passwd"]
        for path in refused:
            status = self.raw(f"GET {path} HTTP/1.1\r\n{host}\r\nConnection: close\r\n\r\n".encode())
            self.assertEqual(status, 404, path)
        for path in ["/", "/workbench.js", "/workbench.css", "/state", "/picture/0"]:
            self.assertEqual(self.raw(f"GET {path} HTTP/1.1\r\n{host}\r\nConnection: close\r\n\r\n".encode()), 200, path)
            # Asked for under another name of this machine's, as a rebinding page of another site asks.
            self.assertEqual(self.raw(f"GET {path} HTTP/1.1\r\nHost: rebind.example:{self.server.port}\r\n"
                                      "Connection: close\r\n\r\n".encode()), 403, path)

    def test_malformed_requests_get_a_4xx(self):
        host = b"Host: 127.0.0.1:%d" % self.server.port
        malformed = [
            b"GARBAGE\r\n\r\n",
            b"GET\r\n\r\n",
            b"get / HTTP/1.1\r\nHOST\r\n\r\n",
            b"GET / HTTP/9.9\r\nHOST\r\n\r\n",
            b"GET / HTTP/1.1\r\n\r\n",
            b"GET / HTTP/1.1\r\nHOST\r\nHost: b\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost : x\r\n\r\n",
            b"GET / HTTP/1.1\r\nHOST\r\nContent-Length: abc\r\n\r\n",
            b"GET / HTTP/1.1\r\nHOST\r\nContent-Length: -5\r\n\r\n",
            b"GET /\x00 HTTP/1.1\r\nHOST\r\n\r\n",
            b"GET / HTTP/1.1\r\nHOST\r\nX: " + b"a" * 10000 + b"\r\n\r\n",
            b"GET / HTTP/1.1\r\nHOST\r\n" + b"X: a\r\n" * 100000 + b"\r\n",
            b"GET /picture/0 HTTP/1.1\r\nHOST\r\nRange: bytes=0-10" + b",0-10" * 2700 + b"\r\n\r\n",
            b"POST /click HTTP/1.1\r\nHOST\r\nContent-Length: 12\r\nContent-Type: application/x-www-form-urlencoded"
            b"\r\nConnection: close\r\n\r\ngauge=a&x=1&",
            b"POST /click HTTP/1.1\r\nHOST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
            b"POST /token HTTP/1.1\r\nHOST\r\nContent-Length: 16\r\nContent-Type: application/x-www-form-urlencoded"
            b"\r\nConnection: close\r\n\r\nid=61&value=nan!",
            b"POST /token HTTP/1.1\r\nHOST\r\nContent-Length: 16\r\nContent-Type: application/x-www-form-urlencoded"
            b"\r\nConnection: close\r\n\r\nid=1&value=1e300",
            b"POST /light HTTP/1.1\r\nHOST\r\nContent-Length: 10\r\nContent-Type: application/x-www-form-urlencoded"
            b"\r\nConnection: close\r\n\r\nvalue=dusk",
            b"POST /click HTTP/1.1\r\nHOST\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + b"x" * 100000,
            b"POST /light HTTP/1.1\r\nHOST\r\nExpect: 100-continue\r\nContent-Length: 1000000000\r\n\r\n",
            b"GET /hover?gauge=0&x=1 HTTP/1.1\r\nHOST\r\nConnection: close\r\n\r\n",
            b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHOST\r\nConnection: close\r\n\r\n",
            # A form of another site posting to the workbench, and a page under a rebinding name.
            b"POST /light HTTP/1.1\r\nHOST\r\nOrigin: http://example.com\r\nContent-Length: 11\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\nvalue=night",
            b"POST /light HTTP/1.1\r\nHost: rebind.example\r\nOrigin: http://rebind.example\r\nContent-Length: 11\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\nvalue=night",
        ]
        for request in malformed:
            request = request.replace(b"HOST", host)
            status = self.raw(request)
            self.assertIsNotNone(status, request[:60])
            self.assertTrue(400 <= status < 500, f"{request[:60]!r} got {status}")
        # And the server still answers, its clock still going and the light as it was.
        state = support.get_json(self.server.url + "state")
        self.assertEqual(len(state["gauges"]), ARGS.declared_gauges)
        self.assertEqual(state["light"], "day")
        wait_until("the clock to go on", lambda: support.get_json(self.server.url + "state")["tick"] > state["tick"])

    def test_it_listens_on_this_machine_only_unless_asked(self):
        self.assertEqual(self.server.address, "127.0.0.1")


@support.server_only("its command line and its port")
class StartChecks(unittest.TestCase):
    """What the server refuses at start: each in one line, with exit status 1."""

    @classmethod
    def setUpClass(cls):
        cls.root = support.unpack_release(ARGS.archive)
        cls.config = os.path.join(cls.root, support.SAMPLE_PANEL)
        cls.gauges = os.path.join(cls.root, "Gauges")

    @classmethod
    def tearDownClass(cls):
        support.remove_folder(cls.root)

    def serve(self, *arguments):
        return subprocess.run([ARGS.server, "serve", self.config, "--worker", ARGS.worker, *arguments],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)

    def test_folders_that_do_not_exist_or_hold_nothing_usable(self):
        empty = tempfile.mkdtemp(prefix="workbench-empty-")
        try:
            # A folder that is not there is a mistake on the command line (status 2); one that holds nothing
            # usable is found at start (status 1).
            usage = " (see gaugeview serve --help)"
            cases = [
                (["--gauges", "/nonexistent"], 2, "/nonexistent: no such gauges folder" + usage),
                (["--gauges", empty], 1, f"--gauges {empty} holds no .gau file"),
                (["--gauges", self.gauges, "--root", "/nonexistent"], 2, "/nonexistent: no such folder" + usage),
                (["--gauges", self.gauges, "--root", empty], 1,
                 f"--root {empty} holds no Sound folder, where the gauges' click sounds are found"),
            ]
            for arguments, status, says in cases:
                ended = self.serve(*arguments, "--port", "0")
                self.assertEqual(ended.returncode, status, arguments)
                self.assertEqual(ended.stderr, f"gaugeview serve: {says}\n", arguments)
                self.assertEqual(ended.stdout, "", arguments)
        finally:
            support.remove_folder(empty)

    def test_a_second_server_on_a_port_in_use(self):
        first = support.Server(ARGS.server, ARGS.worker, self.config, self.gauges)
        try:
            second = self.serve("--gauges", self.gauges, "--port", str(first.port))
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stderr, f"gaugeview serve: port {first.port} is in use; choose another with --port\n")
            self.assertEqual(second.stdout, "")
            # Every request goes to the first one still.
            server_ids = {support.get_json(first.url + "state")["server"] for _ in range(10)}
            self.assertEqual(len(server_ids), 1)
        finally:
            first.stop()


@support.server_only("the click sound it serves from the simulator's Sound folder, here gone from the disk")
class MissingSound(PageTest):
    """The sample panel with its click sound gone."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.remove(os.path.join(cls.bench.root, "Sound", "K80tinytog.wav"))

    def test_a_sound_that_does_not_exist_is_404_and_said_once_on_the_page_and_the_terminal(self):
        dme = self.gauge("dme1")
        for _ in range(3):
            self.click_at(dme, 148, 160)  # the mode area: each turn of the knob plays the click
        texts = "return [...document.querySelectorAll(arguments[0])].map((row) => row.textContent);"
        rows = wait_until("the page to say why each click is silent", lambda: [
            row for row in DRIVER.execute_script(texts, "#sounds li") if "not played" in row][2:])
        self.assertIn("not played: the click sound \"Sound\\K80tinytog.wav\" is not in", rows[0])
        notes = DRIVER.execute_script(texts, "#notice-list li")
        self.assertEqual(len(notes), 1, notes)
        self.assertIn("so the clicks are silent", notes[0])
        with self.assertRaises(support.Refused) as refused:
            self.bench.get("/Sound/K80tinytog.wav")
        self.assertEqual(refused.exception.code, 404)
        said = [line for line in self.bench.said().splitlines() if "K80tinytog" in line]
        self.assertEqual(len(said), 1, said)
        self.assertTrue(said[0].startswith('gaugeview: the click sound "Sound\\K80tinytog.wav" is not in '), said)
        self.click_at(dme, 148, 180)  # OFF again


class TextFromFiles(PageTest):
    """A configuration line with a colour sequence of the terminal's and a name 5,000 characters long."""

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ARGS.archive) as packed:
            text = packed.read(support.SAMPLE_PANEL).decode()
        cls.long_name = "\x1b[31mred" + "x" * 5000
        cls.config_text = re.sub(r"(?im)^(\[window00\][^\n]*\n)", lambda m: m.group(1) +
                                 f"gauge20={cls.long_name}!T, 0, 0\n", text, count=1)
        super().setUpClass()

    @support.server_only("what it says on its terminal")
    def test_the_terminal_gets_it_escaped_and_cut(self):
        said = self.bench.said()
        self.assertNotIn("\x1b", said)
        lines = [line for line in said.splitlines() if "red" in line]
        self.assertEqual(len(lines), 1, said[:2000])
        self.assertIn("no module \\x1B[31mredxxx", lines[0])
        self.assertTrue(lines[0].endswith("…"), lines[0][-50:])
        self.assertLessEqual(len(lines[0]), 240)

    def test_the_page_wraps_it(self):
        error = DRIVER.execute_script("return document.querySelector('#error-list li').textContent;")
        self.assertIn("x" * 5000, error)
        self.assertTrue(DRIVER.execute_script(
            "return document.documentElement.scrollWidth <= document.documentElement.clientWidth;"),
            "the page scrolls sideways")


class PagesWithoutAPanel(unittest.TestCase):
    """Pages that have no gauge to show: a configuration the simulator cannot read, and a worker that cannot
    run at all."""

    def setUp(self):
        self.bench = None

    def tearDown(self):
        if self.bench:
            self.bench.stop()

    def open(self, config_bytes, **options):
        self.bench = support.bench(DRIVER, ARGS, config="panel.cfg", files={"panel.cfg": config_bytes}, **options)
        self.bench.open_page()

    def utf16_sample(self):
        with zipfile.ZipFile(ARGS.archive) as packed:
            return packed.read(support.SAMPLE_PANEL).decode().encode("utf-16")

    def test_a_configuration_in_utf16_is_said_in_one_line(self):
        self.open(self.utf16_sample())
        errors = wait_until("the error", lambda: DRIVER.execute_script(
            "return [...document.querySelectorAll('#error-list li')].map((row) => row.textContent);"), timeout=60)
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith("the file: the file is UTF-16 text"), errors[0])

    @support.server_only("what it says on its terminal")
    def test_a_configuration_in_utf16_is_said_in_one_line_on_the_terminal(self):
        self.open(self.utf16_sample())
        config = self.bench.path_of("panel.cfg")
        said = wait_until("the terminal's line", lambda: [
            line for line in self.bench.said().splitlines() if "UTF-16" in line], timeout=60)
        self.assertEqual(said, [f"gaugeview: {config}: the file is UTF-16 text, which the simulator cannot read; "
                                "save it as ANSI or UTF-8"])

    @support.server_only("its worker process, which dies at once")
    def test_a_worker_given_up_is_started_again_from_the_page(self):
        with zipfile.ZipFile(ARGS.archive) as packed:
            self.open(packed.read(support.SAMPLE_PANEL), worker="/bin/false")
        button = wait_until("the button that starts the worker again",
                            lambda: DRIVER.find_elements(By.ID, "restart-worker"), timeout=60)[0]
        self.assertIn("not started again", DRIVER.find_element(By.ID, "worker-banner").text)
        restarts = self.bench.state()["worker"]["restarts"]
        button.click()
        wait_until("another try", lambda: self.bench.state()["worker"]["restarts"] > restarts, timeout=30)
        self.assertIn("the gauges' worker is started again, as the page asked", self.bench.said())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    support.add_backend_option(parser)
    parser.add_argument("--server", help="the native gaugeview (the served back end)")
    parser.add_argument("--worker", help="the i386 gaugeview (the served back end)")
    parser.add_argument("--archive", required=True, help="the release archive, with the sample panel")
    parser.add_argument("--fixtures", help="the folder of faulty.gau and hang_on_click.gau (the served back end)")
    parser.add_argument("--screenshot", help="where to save a screenshot of the page")
    parser.add_argument("--declared-gauges", type=int, required=True,
                        help="how many gauges the modules declare: the sample panel places each")
    ARGS, rest = parser.parse_known_args()
    if ARGS.backend == "served" and not (ARGS.server and ARGS.worker and ARGS.fixtures):
        parser.error("the served back end needs --server, --worker and --fixtures")
    support.use_backend(ARGS.backend)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
