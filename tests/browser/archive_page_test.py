#!/usr/bin/env python3
"""The release archive's K80-workbench.html: in the archive's top folder beside Gauges/ and Sound/, no larger
than a page users download without a second thought, and, unpacked and opened from disk in headless chromium,
showing every gauge the sample panel places, each drawn."""

import argparse
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

ARGS = None
LARGEST = 6_000_000  # bytes

# Each gauge's picture on the page: its line in the configuration, its size, and how many colours it has.
PICTURES = support.PIXELS + """
return [...document.querySelectorAll('img.gauge')].map((img) => {
  if (!img.complete || img.naturalWidth === 0) return {line: Number(img.dataset.line), colours: 0};
  const data = pixels(img);
  const colours = new Set();
  for (let i = 0; i < data.length && colours.size < 3; i += 4)
    colours.add(data[i] << 16 | data[i + 1] << 8 | data[i + 2]);
  return {line: Number(img.dataset.line), title: img.dataset.title, colours: colours.size};
});
"""


class ArchivePage(unittest.TestCase):
    def test_the_page_is_in_the_archive_beside_the_gauges_and_the_sound(self):
        with zipfile.ZipFile(ARGS.archive) as packed:
            entries = {info.filename: info for info in packed.infolist()}
        self.assertIn(support.PAGE_FILE, entries, "not in the archive's top folder")
        for folder in ["Gauges/", "Sound/"]:
            self.assertTrue(any(name.startswith(folder) for name in entries), f"no {folder} beside it")
        self.assertLessEqual(entries[support.PAGE_FILE].file_size, LARGEST)

    def test_opened_from_disk_it_shows_the_sample_panels_gauges(self):
        root = support.unpack_release(ARGS.archive)
        driver = support.start_browser()
        try:
            with open(os.path.join(root, support.SAMPLE_PANEL), "rb") as file:
                placed = support.placements_in(file.read())
            self.assertEqual(len(placed), ARGS.declared_gauges, "the sample panel places every declared gauge")
            driver.get("file://" + os.path.join(root, support.PAGE_FILE))

            def every_gauge_drawn():
                shown = driver.execute_script(PICTURES)
                return len(shown) == len(placed) and all(p["colours"] > 1 for p in shown) and shown

            try:
                shown = support.wait_until("every gauge of the sample panel drawn", every_gauge_drawn, timeout=60)
            except AssertionError:
                self.fail(f"the page shows {driver.execute_script(PICTURES)} for the lines {placed}")
            self.assertEqual(sorted(p["line"] for p in shown), sorted(p["line"] for p in placed))
            self.assertEqual(sorted(p["title"] for p in shown), sorted(p["title"] for p in placed))
        finally:
            driver.quit()
            support.remove_folder(root)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--archive", required=True, help="the release archive")
    parser.add_argument("--declared-gauges", type=int, required=True,
                        help="how many gauges the modules declare: the sample panel places each")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
