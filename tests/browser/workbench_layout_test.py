"""Laying out a panel window in the workbench as a panel builder does it: in headless Chromium, with the
mouse and the keyboard (selenium's ActionChains), the board's window at its size with its background
bitmap, gauges dragged, resized, added and removed, undone, and saved into the configuration file, whose
bytes are then compared with what they were. On the served page (`gaugeview serve`) or, with --backend
standalone, on K80-workbench.html opened from disk, whose panel folder lives in the page."""

import argparse
import os
import re
import struct
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ARGS = None
DRIVER = None


def setUpModule():
    global DRIVER
    DRIVER = support.start_browser(1280, 900)


def tearDownModule():
    if DRIVER is not None:
        DRIVER.quit()


def wait_until(what, condition, timeout=15.0, every=0.05):
    # Editing restarts the worker under qemu: this file waits longer by default.
    return support.wait_until(what, condition, timeout, every)


def picture(name, width=1024, height=768):
    """A screenshot of the page at a browser size of width x height, for the README."""
    DRIVER.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    try:
        time.sleep(1)
        DRIVER.execute_script("window.scrollTo(0, 0);")
        DRIVER.save_screenshot(os.path.join(ARGS.screenshots, name))
    finally:
        DRIVER.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def bmp_24(width, height, colour_of_row):
    """A 24-bit Windows bitmap, stored bottom row first as the format has it."""
    stride = (width * 3 + 3) & ~3
    rows = b"".join(bytes(reversed(colour_of_row(y))) * width + b"\0" * (stride - width * 3)
                    for y in reversed(range(height)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + header + rows


def bmp_8(width, height, palette, index_of_row):
    """An 8-bit palette Windows bitmap, bottom row first."""
    stride = (width + 3) & ~3
    rows = b"".join(bytes([index_of_row(y)]) * width + b"\0" * (stride - width) for y in reversed(range(height)))
    colours = b"".join(bytes([b, g, r, 0]) for r, g, b in palette) + b"\0\0\0\0" * (256 - len(palette))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    offset = 14 + len(header) + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header + colours + rows


MAIN_TITLE = "K80 gauges"  # the sample panel's window
HIDDEN_TITLE = "Radio stack"
# The main window's background: an upper half and a lower half in greys of their own, so that a picture
# drawn upside down shows.
UPPER = (104, 108, 116)
LOWER = (70, 74, 80)
# The hidden window's: an 8-bit bitmap, one colour.
HIDDEN_COLOUR = (250, 200, 20)
HIDDEN_SIZE = (320, 180)

GAUGE_LINE = re.compile(rb"^(gauge\d+\s*=\s*[^,]+),\s*(-?\d+),\s*(-?\d+)(?:,\s*(\d+))?(?:,\s*(\d+))?\s*$")


def lines_of(data):
    return data.splitlines(keepends=True)


def numbers_of(line):
    found = GAUGE_LINE.match(line.rstrip(b"\r\n"))
    assert found, line
    return [int(value) if value is not None else None for value in found.groups()[1:]]


class LayoutPage(unittest.TestCase):
    """A workbench of its own on the sample panel given a background bitmap and a hidden second window; every
    test starts from the file as it was written and the page freshly loaded."""

    # The host runs each gauge of a module once: these are taken out of the main window, so that the palette
    # has one to add (dme2) and the hidden window one to place (dme2vol).
    unplaced = (b"dme2", b"dme2vol")
    rewrites = []  # (pattern, replacement) applied to the sample's lines

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ARGS.archive) as packed:
            sample = packed.read(support.SAMPLE_PANEL)
        found = re.search(rb"(?im)^size_mm\s*=\s*(\d+)\s*,\s*(\d+)", sample)
        cls.size = (int(found.group(1)), int(found.group(2)))
        width, height = cls.size
        # Lines added in the file's own line end.
        eol = b"\r\n" if b"\r\n" in sample else b"\n"
        text = re.sub(rb"(?im)^(size_mm=[^\r\n]*\r?\n)", lambda m: m.group(1) + b"file=panel_background.bmp" + eol,
                      sample, count=1)
        for title in cls.unplaced:
            text = re.sub(rb"(?m)^gauge\d+=[^!\r\n]*!" + re.escape(title) + rb",[^\r\n]*\r?\n", b"", text, count=1)
        for pattern, replacement in cls.rewrites:
            text, count = re.subn(pattern, replacement, text, count=1)
            assert count == 1, pattern
        text = text.rstrip(b"\r\n") + eol
        text += eol.join([b"", b"[Window01]", b"size_mm=320,180", b"file=radio.bmp", b"visible=0",
                          b"gauge00=dmepanel!dme2vol, 20, 20", b""])
        text = text.replace(b"[Window Titles]" + eol, b"[Window Titles]" + eol + b"Window01=" + HIDDEN_TITLE.encode() + eol, 1)
        cls.original = text
        cls.bench = support.bench(DRIVER, ARGS, config="panel.cfg", files={
            "panel.cfg": text,
            "panel_background.bmp": bmp_24(width, height, lambda y: UPPER if y < height // 2 else LOWER),
            "radio.bmp": bmp_8(*HIDDEN_SIZE, [(0, 0, 0), HIDDEN_COLOUR], lambda y: 1)})

    @classmethod
    def tearDownClass(cls):
        cls.bench.stop()

    def setUp(self):
        # The file as written, loaded afresh: no edits and no undo history.
        self.bench.load_afresh({"panel.cfg": self.original})
        DRIVER.set_window_size(1280, 900)
        self.bench.open_page()
        wait_until("every gauge's picture on the page", lambda: DRIVER.execute_script(
            "const w = window.workbench; return w && w.state && w.state.editing && w.state.gauges.length > 0 &&"
            " w.state.gauges.every((g) => w.gauges[g.index] && w.gauges[g.index].have > 0);"), timeout=60)

    # ---- reading the page and the file ----

    def state(self):
        return self.bench.state()

    def on_disk(self):
        return self.bench.read_file()

    def window_id(self, title):
        """The id the workbench gives the window of this title."""
        return next(w["id"] for w in self.state()["windows"] if w["title"] == title)

    def gauge(self, title, window=None):
        window = window or self.window_id(MAIN_TITLE)
        for gauge in self.state()["gauges"]:
            if gauge["title"] == title and gauge["window"] == window:
                return gauge
        self.fail(f'no gauge "{title}" in {window}')

    def scale(self):
        return DRIVER.execute_script("return window.workbenchLayout.scale;")

    def rect(self, css):
        return DRIVER.execute_script(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return {x: r.left, y: r.top, width: r.width, height: r.height};", css)

    def line_of(self, gauge):
        return lines_of(self.on_disk())[gauge["line"] - 1]

    def changed_lines(self, before, after):
        """The lines that differ, when both have as many; the test fails otherwise."""
        old, new = lines_of(before), lines_of(after)
        self.assertEqual(len(old), len(new), "a line was added or removed")
        return [(number, a, b) for number, (a, b) in enumerate(zip(old, new), start=1) if a != b]

    # ---- acting as the builder ----

    def arrange(self):
        if not DRIVER.execute_script("return window.workbench.editor.arranging;"):
            ActionChains(DRIVER).send_keys("a").perform()
        wait_until("Arrange mode", lambda: DRIVER.find_element(By.ID, "mode-text").text.startswith("Arrange:"))

    def select(self, gauge):
        ActionChains(DRIVER).move_to_element(DRIVER.find_element(By.ID, f"gauge-{gauge['index']}")).click().perform()
        wait_until("the gauge selected", lambda: DRIVER.execute_script(
            "const s = window.workbench.editor.selected; return s && s.index;") == gauge["index"])

    def edits_arrived(self, count):
        wait_until(f"{count} edits in the working copy", lambda: self.state()["editing"]["undo"] == count)
        # and the page has the state that says so
        wait_until("the page to follow", lambda: DRIVER.execute_script(
            "return window.workbench.state.editing.undo;") == count)

    def save(self):
        saved = self.state()["editing"]["saved"]
        DRIVER.find_element(By.ID, "save").click()
        wait_until("the Save's answer", lambda: DRIVER.find_element(By.ID, "edit-status").text == "Saved."
                   or not DRIVER.find_element(By.ID, "save-banner").get_attribute("hidden"))
        return saved


class Editing(LayoutPage):
    def test_the_window_is_drawn_at_its_size_with_its_background_under_the_gauges(self):
        width, height = self.size
        scale = self.scale()
        frame = self.rect(f'.board[data-window="{self.window_id(MAIN_TITLE)}"]')
        self.assertAlmostEqual(frame["width"], width * scale, delta=1)
        self.assertAlmostEqual(frame["height"], height * scale, delta=1)
        # Every gauge at its line's place and size, in the window's units times the scale.
        second = next(n for n, line in enumerate(lines_of(self.original), start=1) if line.startswith(b"[Window01]"))
        for placed in [p for p in support.placements_in(self.on_disk()) if p["line"] < second]:
            box = self.rect(f'img.gauge[data-line="{placed["line"]}"]')
            self.assertAlmostEqual(box["x"] - frame["x"], placed["x"] * scale, delta=1, msg=placed["title"])
            self.assertAlmostEqual(box["y"] - frame["y"], placed["y"] * scale, delta=1, msg=placed["title"])
            self.assertAlmostEqual(box["width"], placed["width"] * scale, delta=1, msg=placed["title"])
            self.assertAlmostEqual(box["height"], placed["height"] * scale, delta=1, msg=placed["title"])
        # The background is the bitmap, the right way up, at the window's size, under the gauges.
        seen = DRIVER.execute_script(support.PIXELS + """
            const img = document.querySelector(`.board[data-window="${arguments[0]}"] img.window-background`);
            if (!img || !img.complete) return null;
            const at = (x, y) => Array.from(pixels(img, [x, y, 1, 1]).slice(0, 3));
            return {natural: [img.naturalWidth, img.naturalHeight], upper: at(5, 5),
                    lower: at(5, img.naturalHeight - 5)};""", self.window_id(MAIN_TITLE))
        self.assertIsNotNone(seen, "no background picture")
        self.assertEqual(seen["natural"], [width, height])
        self.assertEqual(seen["upper"], list(UPPER))
        self.assertEqual(seen["lower"], list(LOWER))
        gauge = self.gauge("K80 ASI")
        box = self.rect(f"#gauge-{gauge['index']}")
        on_top = DRIVER.execute_script("return document.elementFromPoint(arguments[0], arguments[1]).id;",
                                       box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
        self.assertEqual(on_top, f"gauge-{gauge['index']}")
        # Where no gauge is (the sample panel leaves the lower right corner free), the background shows.
        free = DRIVER.execute_script("""
            const area = document.querySelector(`.board[data-window="${arguments[0]}"]`);
            area.scrollIntoView({block: 'center'});
            const box = area.getBoundingClientRect();
            const scale = window.workbenchLayout.scale;
            const there = document.elementFromPoint(box.left + arguments[1] * scale, box.top + arguments[2] * scale);
            return there && there.className;""", self.window_id(MAIN_TITLE), width - 20, height - 20)
        self.assertEqual(free, "window-background")

    def test_a_hidden_window_is_listed_and_shown_on_request(self):
        hidden = self.window_id(HIDDEN_TITLE)
        section = DRIVER.find_element(By.CSS_SELECTOR, f'section.window[data-window="{hidden}"]')
        self.assertFalse(section.is_displayed())
        button = DRIVER.find_element(By.CSS_SELECTOR, f'#hidden-windows button[data-window="{hidden}"]')
        self.assertIn("Radio stack", button.text)
        button.click()
        wait_until("the hidden window shown", section.is_displayed)
        self.assertIn("Radio stack", section.find_element(By.TAG_NAME, "h2").text)
        natural = DRIVER.execute_script(
            "const img = document.querySelector(`.board[data-window=\"${arguments[0]}\"] img.window-background`);"
            "return img && img.complete ? [img.naturalWidth, img.naturalHeight] : null;", hidden)
        self.assertEqual(natural, list(HIDDEN_SIZE), "the 8-bit background")
        frame = self.rect(f'.board[data-window="{hidden}"]')
        self.assertAlmostEqual(frame["width"], HIDDEN_SIZE[0] * self.scale(), delta=1)

    def test_a_gauge_dragged_and_saved_changes_its_line_only(self):
        gauge = self.gauge("WLM K80 Temp gauge")
        before = self.on_disk()
        old_line = self.line_of(gauge)
        self.arrange()
        scale = self.scale()
        by = (round(40 * scale), round(25 * scale))  # about 40 and 25 units
        img = DRIVER.find_element(By.ID, f"gauge-{gauge['index']}")
        ActionChains(DRIVER).move_to_element(img).click_and_hold().move_by_offset(by[0] // 2, by[1] // 2) \
            .move_by_offset(by[0] - by[0] // 2, by[1] - by[1] // 2).release().perform()
        x, y = gauge["x"] + round(by[0] / scale), gauge["y"] + round(by[1] / scale)
        self.edits_arrived(1)
        moved = self.gauge("WLM K80 Temp gauge")
        self.assertEqual((moved["x"], moved["y"], moved["width"], moved["height"]),
                         (x, y, gauge["width"], gauge["height"]))
        self.assertTrue(DRIVER.find_element(By.ID, "unsaved").is_displayed())
        self.assertEqual(self.on_disk(), before, "the file is written only by Save")
        self.save()
        after = self.on_disk()
        changed = self.changed_lines(before, after)
        self.assertEqual([number for number, _, _ in changed], [gauge["line"]])
        _, old, new = changed[0]
        self.assertEqual(numbers_of(new), [x, y] + numbers_of(old)[2:])
        # The rest of the line (key, module, title, line end) as it was.
        self.assertEqual(new, re.sub(rb",\s*(-?\d+),\s*(-?\d+)", f", {x}, {y}".encode(), old_line, count=1))
        self.assertEqual(self.bench.read_file("panel.cfg.bak"), before, "the previous file kept beside it")
        wait_until("the unsaved marker to go", lambda: not DRIVER.find_element(By.ID, "unsaved").is_displayed())

    def test_a_corner_resizes_with_its_proportions_and_freely_with_shift(self):
        cases = [  # (handle, pixels to pull by, Shift held); the gauge is square until Shift frees it
            ("se", (60, 0), False),
            ("nw", (-40, -20), False),
            ("se", (30, -20), True),
        ]
        gauge = self.gauge("K80 ASI")
        before = self.on_disk()
        self.arrange()
        self.select(gauge)
        scale = self.scale()
        for number, (corner, (dx, dy), free) in enumerate(cases, start=1):
            start = self.gauge("K80 ASI")
            handle = DRIVER.find_element(By.CSS_SELECTOR, f"#selection .handle.{corner}")
            chain = ActionChains(DRIVER)
            if free:
                chain.key_down(Keys.SHIFT)
            chain.move_to_element(handle).click_and_hold().move_by_offset(dx // 2, dy // 2) \
                .move_by_offset(dx - dx // 2, dy - dy // 2).release()
            if free:
                chain.key_up(Keys.SHIFT)
            chain.perform()
            self.edits_arrived(number)
            now = self.gauge("K80 ASI")
            case = f"{corner} by {dx},{dy}{' with Shift' if free else ''}"
            if free:
                self.assertAlmostEqual(now["width"], start["width"] + dx / scale, delta=1.5, msg=case)
                self.assertAlmostEqual(now["height"], start["height"] + dy / scale, delta=1.5, msg=case)
                self.assertEqual((now["x"], now["y"]), (start["x"], start["y"]), case)
            else:
                grown = max(abs(dx), abs(dy)) / scale  # every case pulls its corner outward
                self.assertAlmostEqual(now["width"], start["width"] + grown, delta=1.5, msg=case)
                self.assertAlmostEqual(now["width"] / now["height"], start["width"] / start["height"], delta=0.02,
                                       msg=case)

                def anchor(g):  # the corner opposite the one pulled stays where it was
                    return (g["x"] + g["width"], g["y"] + g["height"]) if corner == "nw" else (g["x"], g["y"])
                self.assertEqual(anchor(now), anchor(start), case)
            # The line shown for the selected gauge is the one Save writes.
            wait_until("the selected gauge's line",
                       lambda: DRIVER.find_element(By.ID, "gauge-line").text == self.gauge("K80 ASI")["text"])
        self.save()
        changed = self.changed_lines(before, self.on_disk())
        self.assertEqual([number for number, _, _ in changed], [gauge["line"]])
        end = self.gauge("K80 ASI")
        self.assertEqual(numbers_of(changed[0][2]), [end["x"], end["y"], end["width"], end["height"]])

    def test_arrow_keys_move_by_one_and_ten_and_undo_restores_the_files_bytes(self):
        gauge = self.gauge("dme1")
        before = self.on_disk()
        self.arrange()
        self.select(gauge)
        moves = [  # (keys, dx, dy)
            ([Keys.ARROW_RIGHT], 1, 0),
            ([Keys.SHIFT, Keys.ARROW_DOWN], 0, 10),
            ([Keys.ARROW_LEFT], -1, 0),
            ([Keys.SHIFT, Keys.ARROW_UP], 0, -10),
            ([Keys.SHIFT, Keys.ARROW_LEFT], -10, 0),
        ]
        x, y = gauge["x"], gauge["y"]
        for number, (keys, dx, dy) in enumerate(moves, start=1):
            chain = ActionChains(DRIVER)
            if keys[0] == Keys.SHIFT:
                chain.key_down(Keys.SHIFT).send_keys(keys[1]).key_up(Keys.SHIFT)
            else:
                chain.send_keys(keys[0])
            chain.perform()
            x, y = x + dx, y + dy
            self.edits_arrived(number)
            now = self.gauge("dme1")
            self.assertEqual((now["x"], now["y"]), (x, y), f"after move {number}")
        # Back one with Ctrl+Z, forward with Ctrl+Y, then all the way back with the button and Ctrl+Z.
        ActionChains(DRIVER).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait_until("the undo", lambda: self.gauge("dme1")["x"] == x + 10)
        ActionChains(DRIVER).key_down(Keys.CONTROL).send_keys("y").key_up(Keys.CONTROL).perform()
        wait_until("the redo", lambda: self.gauge("dme1")["x"] == x)
        DRIVER.find_element(By.ID, "undo").click()
        wait_until("an undo from the button", lambda: self.state()["editing"]["undo"] == len(moves) - 1)
        for _ in range(len(moves) - 1):
            ActionChains(DRIVER).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait_until("nothing left to undo", lambda: self.state()["editing"]["undo"] == 0)
        self.assertEqual((self.gauge("dme1")["x"], self.gauge("dme1")["y"]), (gauge["x"], gauge["y"]))
        self.assertFalse(self.state()["editing"]["edited"])
        self.save()
        self.assertEqual(self.on_disk(), before, "byte for byte")

    def test_a_gauge_dropped_from_the_palette_runs_at_once_and_delete_removes_it(self):
        before = self.on_disk()
        count = len(self.state()["gauges"])
        known = {(g["window"], g["key"]) for g in self.state()["gauges"]}
        self.arrange()
        item = DRIVER.find_element(By.CSS_SELECTOR, '.palette-item[data-module="dmepanel"][data-title="dme2"]')
        frame = self.rect(f'.board[data-window="{self.window_id(MAIN_TITLE)}"]')
        # Dropped with its corner at a point of the window: at that place in units.
        at = (round(frame["width"] * 0.4), round(frame["height"] * 0.2))
        # The pointer starts at the item's centre, as the browser's driver rounds it.
        start = self.rect(".palette-item[data-title='dme2']")
        start = (int(start["x"] + start["width"] / 2), int(start["y"] + start["height"] / 2))
        target = (int(frame["x"]) + at[0], int(frame["y"]) + at[1])
        ActionChains(DRIVER).move_to_element(item).click_and_hold().move_by_offset(10, 10) \
            .move_by_offset(target[0] - start[0] - 10, target[1] - start[1] - 10).release().perform()
        at = (target[0] - frame["x"], target[1] - frame["y"])
        added = wait_until("the added gauge", lambda: [g for g in self.state()["gauges"]
                                                       if (g["window"], g["key"]) not in known], timeout=30)[0]
        self.assertEqual((added["window"], added["module"], added["title"]),
                         (self.window_id(MAIN_TITLE), "dmepanel", "dme2"))
        self.assertEqual(len(self.state()["gauges"]), count + 1)
        scale = self.scale()
        self.assertAlmostEqual(added["x"], at[0] / scale, delta=1.5)
        self.assertAlmostEqual(added["y"], at[1] / scale, delta=1.5)
        # It runs: its picture comes to the page before any Save.
        wait_until("the added gauge's picture", lambda: DRIVER.execute_script(
            "const g = window.workbench.gauges[arguments[0]];"
            "return g && g.have > 0 && g.img.complete && g.img.naturalWidth > 0;", added["index"]), timeout=30)
        self.assertEqual(self.on_disk(), before)
        self.save()
        after = lines_of(self.on_disk())
        old = lines_of(before)
        self.assertEqual(len(after), len(old) + 1)
        new_line = after[added["line"] - 1]
        self.assertEqual(after[:added["line"] - 1] + after[added["line"]:], old, "one line added, the rest as it was")
        self.assertTrue(new_line.startswith(added["key"].encode() + b"=dmepanel!dme2, "), new_line)
        self.assertEqual(numbers_of(new_line)[:2], [added["x"], added["y"]])
        # Selected as it arrived; Delete takes it out again.
        wait_until("the added gauge selected", lambda: DRIVER.execute_script(
            "const s = window.workbench.editor.selected; return s && s.key;") == added["key"])
        ActionChains(DRIVER).send_keys(Keys.DELETE).perform()
        wait_until("the gauge removed", lambda: len(self.state()["gauges"]) == count)
        self.save()
        self.assertEqual(self.on_disk(), before)

    def test_a_file_changed_on_disk_is_not_overwritten(self):
        gauge = self.gauge("dme1")
        self.arrange()
        self.select(gauge)
        ActionChains(DRIVER).send_keys(Keys.ARROW_RIGHT).perform()
        self.edits_arrived(1)
        changed = self.original + b"// changed in another editor\n"
        self.bench.write_file("panel.cfg", changed)
        self.save()
        banner = wait_until("the page to say Save was refused", lambda: DRIVER.find_element(By.ID, "save-banner").is_displayed()
                            and DRIVER.find_element(By.ID, "save-banner"))
        self.assertIn("changed on disk", banner.text)
        self.assertEqual(self.on_disk(), changed, "the disk file untouched")
        # The edit is kept until the builder chooses.
        self.assertTrue(DRIVER.find_element(By.ID, "unsaved").is_displayed())
        self.assertEqual(self.gauge("dme1")["x"], gauge["x"] + 1)
        DRIVER.find_element(By.ID, "load-from-disk").click()
        wait_until("the file as it is on disk", lambda: not self.state()["editing"]["edited"])
        self.assertEqual(self.gauge("dme1")["x"], gauge["x"])
        wait_until("the banner to go", lambda: not DRIVER.find_element(By.ID, "save-banner").is_displayed())
        self.assertEqual(self.on_disk(), changed)

    def test_zz_pictures_for_the_readme(self):
        """Last: the board in Arrange mode at 1024x768, a gauge selected, the palette open."""
        if not ARGS.screenshots:
            self.skipTest("no --screenshots")
        os.makedirs(ARGS.screenshots, exist_ok=True)
        self.arrange()
        DRIVER.find_element(By.ID, "snap").send_keys("20")
        self.select(self.gauge("WLM K80 Temp gauge"))
        picture("workbench-arrange.png")


class Warnings(LayoutPage):
    """The main window given a gauge past its edge, two that overlap, a key used twice and a gauge squeezed."""

    rewrites = [
        (rb"(gauge\d+=airtemp!WLM K80 Temp gauge, )10, ", rb"\g<1>-20, "),  # past the left edge
        (rb"(gauge\d+=vertspeed!WLM K80 VSI, )584, 10, ", rb"\g<1>500, 100, "),  # over the airspeed indicator
        # dme1's key again, and a gauge of 31 x 31 pixels drawn 31 x 3
        (rb"gauge\d+(=dmepanel!dme1vol, \d+, \d+), 31, 31", rb"gauge04\g<1>, 31, 3"),
    ]

    def warnings_listed(self):
        """The warnings beside the main window once every kind is there, each with the first row that tells it
        at one of its lines."""
        main = self.window_id(MAIN_TITLE)

        def warnings_shown():
            return DRIVER.execute_script(
                "return [...document.querySelectorAll(`.window-warnings[data-window=\"${arguments[0]}\"] li`)]"
                ".map((row) => ({kind: row.dataset.kind, line: Number(row.dataset.line),"
                " gauge: Number(row.dataset.gauge), text: row.textContent}));", main)

        kinds = {"outside", "overlap", "repeated-key", "proportions"}
        try:
            wait_until("every kind of warning beside the window", lambda: kinds <= {row["kind"] for row in warnings_shown()})
        except AssertionError:
            pass  # said below, case by case
        listed = warnings_shown()
        line_of = {title: next(n for n, line in enumerate(lines_of(self.original), start=1)
                               if re.match(rb"gauge\d+=\w+!" + re.escape(title) + rb",", line))
                   for title in [b"WLM K80 Temp gauge", b"WLM K80 VSI", b"K80 ASI", b"dme1", b"dme1vol"]}
        # (kind, the lines it may be told at: a pair's warning at either of its lines)
        expected = [("outside", {line_of[b"WLM K80 Temp gauge"]}),
                    ("overlap", {line_of[b"WLM K80 VSI"], line_of[b"K80 ASI"]}),
                    ("repeated-key", {line_of[b"dme1"], line_of[b"dme1vol"]}),
                    ("proportions", {line_of[b"dme1vol"]})]
        found = {}
        for kind, at in expected:
            rows = [row for row in listed if row["kind"] == kind and (row["line"] in at or any(
                f"line {line}" in row["text"].split(":", 1)[1] for line in at))]
            self.assertTrue(rows, f"no {kind} warning for line {sorted(at)}: {listed}")
            found[kind] = rows[0]
        return listed, found

    def test_the_warnings_are_listed_beside_the_window_and_pick_their_gauge(self):
        listed, _ = self.warnings_listed()
        # A click on one selects its gauge, in Arrange mode.
        row = next(row for row in listed if row["kind"] == "proportions")
        DRIVER.find_element(By.CSS_SELECTOR, f'.window-warnings li[data-kind="proportions"][data-line="{row["line"]}"]').click()
        wait_until("the gauge selected", lambda: DRIVER.execute_script(
            "const s = window.workbench.editor.selected; return s && s.index;") == row["gauge"])
        self.assertTrue(DRIVER.execute_script("return window.workbench.editor.arranging;"))
        self.assertEqual(self.gauge("dme1vol")["index"], row["gauge"])

    @support.server_only("what it says on its terminal")
    def test_the_terminal_tells_each_warning_at_its_line(self):
        _, found = self.warnings_listed()
        config_path = self.bench.path_of("panel.cfg")
        for kind, row in found.items():
            self.assertIn(f"{config_path}:{row['line']}: ", self.bench.said(), f"{kind} on the terminal")

    def test_zz_pictures_for_the_readme(self):
        """The warnings beside the window, at 1024x768."""
        if not ARGS.screenshots:
            self.skipTest("no --screenshots")
        os.makedirs(ARGS.screenshots, exist_ok=True)
        picture("workbench-warnings.png")


@support.server_only("its --read-only option")
class ReadOnly(unittest.TestCase):
    """`--read-only`: the board shows the window, and nothing on the page edits it."""

    def test_editing_is_off(self):
        bench = support.bench(DRIVER, ARGS, extra=["--read-only"])
        try:
            bench.open_page()
            wait_until("the state", lambda: DRIVER.execute_script(
                "return window.workbench.state && window.workbench.state.editing;"), timeout=60)
            self.assertFalse(DRIVER.find_element(By.ID, "save").is_displayed())
            self.assertFalse(DRIVER.find_element(By.ID, "mode").is_displayed())
            ActionChains(DRIVER).send_keys("a").perform()
            self.assertFalse(DRIVER.execute_script("return window.workbench.editor.arranging;"))
            self.assertIn("--read-only", DRIVER.find_element(By.ID, "pointer").text)
        finally:
            bench.stop()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    support.add_backend_option(parser)
    parser.add_argument("--server", help="the native gaugeview (the served back end)")
    parser.add_argument("--worker", help="the i386 gaugeview (the served back end)")
    parser.add_argument("--archive", required=True, help="the release archive, with the sample panel")
    parser.add_argument("--screenshots", help="the folder to save the README's pictures in")
    ARGS, rest = parser.parse_known_args()
    if ARGS.backend == "served" and not (ARGS.server and ARGS.worker):
        parser.error("the served back end needs --server and --worker")
    support.use_backend(ARGS.backend)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
