"""What the browser tests and the benchmark share: a simulator folder to serve from, the server as a child
process, headless chromium through its WebDriver, and a reading of the panel configuration of their own."""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def start_browser(width=1400, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="workbench-browser-")
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile}", f"--window-size={width},{height}",
                     "--autoplay-policy=no-user-gesture-required"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.profile_folder = profile
    original_quit = driver.quit

    def quit_and_clean():
        try:
            original_quit()
        finally:
            shutil.rmtree(profile, ignore_errors=True)

    driver.quit = quit_and_clean
    return driver


def unpack_release(archive):
    """The release archive unpacked as a user unpacks it into the simulator's folder: Gauges/, Sound/ and the
    sample panel lines K80-panel.cfg.txt beside them."""
    root = tempfile.mkdtemp(prefix="workbench-sim-")
    with zipfile.ZipFile(archive) as packed:
        packed.extractall(root)
    return root


SAMPLE_PANEL = "K80-panel.cfg.txt"


def remove_folder(folder):
    shutil.rmtree(folder, ignore_errors=True)


class Server:
    """`gaugeview serve` on a free port of 127.0.0.1, ended by its process id."""

    def __init__(self, server, worker, config, gauges, rate=None, extra=()):
        command = [server, "serve", config, "--gauges", gauges, "--port", "0", "--worker", worker]
        if rate:
            command += ["--rate", str(rate)]
        command += list(extra)
        # What the server says on its standard error goes to a file, so that it never waits on a full pipe.
        self.error_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.error_file,
                                        stdin=subprocess.DEVNULL)
        line = self._first_line(timeout=30)
        found = re.search(r"at http://(\[[^\]]+\]|[^:/]+):(\d+)/", line)
        if not found:
            self.stop()
            raise RuntimeError(f"the server said: {line!r}")
        self.address = found.group(1).strip("[]")
        self.port = int(found.group(2))
        self.url = f"http://127.0.0.1:{self.port}/"

    def _first_line(self, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                break
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        return line.decode(errors="replace")

    def said(self):
        """What the server has written to its standard error so far."""
        self.error_file.seek(0)
        return self.error_file.read().decode(errors="replace")

    def workers(self):
        """The process ids of the server's children: its gauges' worker."""
        children = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as file:
                    fields = file.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == self.process.pid:
                children.append(int(entry))
        return children

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.error_file.seek(0)
        self.errors = self.error_file.read().decode(errors="replace")
        self.error_file.close()


# Polls `condition` until it gives something true, which it returns; fails naming `what` after `timeout` s.
def wait_until(what, condition, timeout=10.0, every=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(every)


def get_json(url):
    with urllib.request.urlopen(url, timeout=30) as response:
        return json.load(response)


def post(url, **params):
    data = urllib.parse.urlencode(params).encode()
    with urllib.request.urlopen(urllib.request.Request(url, data=data, method="POST"), timeout=30) as response:
        return json.load(response)


def placements(config_path):
    """The gauge lines of a panel configuration's window sections, read here without the program's help."""
    found = []
    in_window = False
    with open(config_path) as file:
        for number, line in enumerate(file, start=1):
            line = line.split("//")[0].strip()
            if line.startswith("["):
                in_window = re.fullmatch(r"\[window\d+\]", line, re.IGNORECASE) is not None
                continue
            match = re.fullmatch(r"gauge\d+\s*=\s*([^!,]+)(?:!([^,]+))?,\s*(-?\d+)\s*,\s*(-?\d+)"
                                 r"(?:\s*,\s*(\d+))?(?:\s*,\s*(\d+))?", line, re.IGNORECASE)
            if in_window and match:
                module, title, x, y, width, height = match.groups()
                found.append({"line": number, "module": module.strip(), "title": (title or "").strip(),
                              "x": int(x), "y": int(y), "width": int(width) if width else None,
                              "height": int(height) if height else None})
    return found
