"""What the browser tests and the benchmark share: a simulator folder to serve from, the server as a child
process, headless chromium through its WebDriver, a reading of the panel configuration of their own, and the
workbench on either of the page's two back ends (the server, or K80-workbench.html opened from disk)."""

import base64
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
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

# Put before a page script: pixels(img, box), the RGBA bytes of a picture as the page has it (the whole of
# it, or the box [x, y, width, height]), read through a canvas; and fold(bytes), those bytes folded into
# one number.
PIXELS = """
const pixels = (img, box) => {
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(img, 0, 0);
  const [x, y, w, h] = box || [0, 0, img.naturalWidth, img.naturalHeight];
  return context.getImageData(x, y, w, h).data;
};
const fold = (bytes) => {
  let hash = 2166136261;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 16777619) >>> 0;
  return hash;
};
"""

# What is on screen: the pixels of a gauge's picture as the page shows it (or of a box of it), folded into
# one number; null while it has no picture. Arguments: the gauge's index, and the box or nothing.
PICTURE_HASH = PIXELS + """
const [index, box] = arguments;
const img = document.getElementById('gauge-' + index);
if (!img || !img.complete || img.naturalWidth === 0) return null;
return fold(pixels(img, box));
"""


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
    with open(config_path, "rb") as file:
        return placements_in(file.read())


def placements_in(data):
    """The same, of a configuration's bytes."""
    found = []
    in_window = False
    for number, line in enumerate(re.split(r"\r\n|\r|\n", data.decode("latin-1")), start=1):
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


# ---- the page's two back ends ----
#
# The same cases run on the served page (`gaugeview serve`, a child process answering HTTP on this machine)
# and on K80-workbench.html opened from file://, whose back end answers the page's requests inside the page.
# A case reaches the workbench only through a Bench: it opens the page, sends requests, reads and changes the
# panel folder's files as another program would, and opens another panel.

BACK_ENDS = ("served", "standalone")
PAGE_FILE = "K80-workbench.html"
BACKEND = None  # the back end this run's cases use, set by use_backend()


def add_backend_option(parser):
    parser.add_argument("--backend", choices=BACK_ENDS, default="served",
                        help="served: the page from `gaugeview serve`; standalone: K80-workbench.html from disk")


# The cases marked for one back end only, with why: (case, back end, reason).
_MARKED = []


def use_backend(kind):
    """Chooses the back end of the run; the cases marked for the other are skipped, with why, before their
    set-up runs."""
    global BACKEND
    BACKEND = kind
    for case, only, reason in _MARKED:
        case.__unittest_skip__ = only != kind
        case.__unittest_skip_why__ = reason


def _only_on(kind, reason):
    def mark(case):
        _MARKED.append((case, kind, reason))
        return case
    return mark


def server_only(why):
    """Marks a case, or a class of cases, about the server itself: its HTTP, its command line, its worker
    process, what it says on the terminal, the files it serves from disk. The page opened from disk has none
    of these; on that back end the case is reported skipped, saying why."""
    return _only_on("served", f"about the server itself: {why}")


def standalone_only(why):
    """Marks a case about the page opened from disk alone."""
    return _only_on("standalone", f"about the page opened from disk: {why}")


class Refused(Exception):
    """A request the back end answered with a status that is not 2xx."""

    def __init__(self, path, code, answer):
        super().__init__(f"{path}: {code} {answer}")
        self.code = code
        self.answer = answer


def answer_of(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


class Bench:
    """The workbench of one case (or class of cases) on the back end of the run. `config` is the
    configuration's file name (the release's sample panel when None), `files` the panel folder's files by
    name, as bytes: the configuration and the bitmaps beside it. Both back ends start from the release
    archive unpacked as a user unpacks it."""

    def __init__(self, driver, args, config=None, files=None):
        self.driver = driver
        self.args = args
        self.config = config or SAMPLE_PANEL
        self.files = dict(files or {})
        self.root = unpack_release(args.archive)

    def state(self):
        return self.get("/state")

    def get(self, path):
        return self.request("GET", path, {})

    def post(self, path, **params):
        return self.request("POST", path, params)

    # Each back end has: open_page(); build_page_anew(); request(method, path, params); read_file(name=None),
    # the bytes of a file of the panel folder now (the configuration's when no name is given) or None;
    # write_file(name, data), changing it as another program would; path_of(name), the name the back end
    # gives that file; load_afresh(files), done before the page is opened next; stop(). Another panel is
    # another Bench: on the served back end a server of its own, on the page from disk openPanel in the page.


class ServedBench(Bench):
    """`gaugeview serve` on the panel in a folder of the unpacked release, beside Gauges/ and Sound/."""

    kind = "served"

    def __init__(self, driver, args, config=None, files=None, rate=None, extra_gauges=(), worker=None, extra=()):
        super().__init__(driver, args, config, files)
        for module in extra_gauges:
            shutil.copy(module, os.path.join(self.root, "Gauges"))
        for name, data in self.files.items():
            self.write_file(name, data)
        self.worker = worker or args.worker
        self.server = Server(args.server, self.worker, self.path_of(self.config), os.path.join(self.root, "Gauges"),
                             rate=rate, extra=extra)
        self.url = self.server.url

    def open_page(self):
        self.driver.get(self.url)

    def build_page_anew(self):
        """The page built anew from what the back end holds: here, opened again."""
        self.open_page()

    def request(self, method, path, params):
        # As the page asks: from its own origin.
        data = urllib.parse.urlencode(params).encode() if method == "POST" else None
        request = urllib.request.Request(self.url + path.lstrip("/"), data=data, method=method,
                                         headers={"Origin": self.url.rstrip("/")})
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return answer_of(response.read().decode(errors="replace"))
        except urllib.error.HTTPError as refused:
            raise Refused(path, refused.code, answer_of(refused.read().decode(errors="replace"))) from None

    def path_of(self, name):
        """The name the back end gives a file of the panel folder."""
        return os.path.join(self.root, name)

    def read_file(self, name=None):
        try:
            with open(self.path_of(name or self.config), "rb") as file:
                return file.read()
        except FileNotFoundError:
            return None

    def write_file(self, name, data):
        with open(self.path_of(name), "wb") as file:
            file.write(data)

    def load_afresh(self, files):
        """The panel folder's files as given, loaded as the workbench loads its file at start: no edits, no
        undo history. The page is opened after."""
        for name, data in files.items():
            self.write_file(name, data)
        self.post("/load-from-disk")

    def said(self):
        """What the server has written on its terminal (its standard error) so far."""
        return self.server.said()

    def stop(self):
        self.server.stop()
        remove_folder(self.root)


# Runs in the page opened from disk: its back end, once it runs the sample panel.
IN_PAGE = """
const done = arguments[arguments.length - 1];
const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const textOf = (bytes) => { let text = ''; for (let i = 0; i < bytes.length; i += 0x8000)
  text += String.fromCharCode(...bytes.subarray(i, i + 0x8000)); return btoa(text); };
Promise.resolve(window.workbenchBackend).then(async (backend) => {
  if (!backend) throw new Error('the page has no back end');
  %s
}).then((result) => done({result: result === undefined ? null : result}), (error) => done({error: String(error)}));
"""

STANDALONE_CALLS = {
    "ready": "return true;",
    "request": """const [method, path, params] = arguments;
        const answer = await fetch(path, {method, cache: 'no-store',
                                          body: method === 'POST' ? new URLSearchParams(params) : undefined});
        return [answer.status, await answer.text()];""",
    "read": """const bytes = await backend.readPanelFile(arguments[0]);
        return bytes ? textOf(bytes) : null;""",
    "write": "await backend.writePanelFile(arguments[0], bytesOf(arguments[1]));",
    "open": """const files = arguments[1].map(([name, bytes]) => ({name, bytes: bytesOf(bytes)}));
        await backend.openPanel(arguments[0], files);""",
}

# Where the page's back end keeps the panel folder, in its own file system.
STANDALONE_FOLDER = "/panel"


class StandaloneBench(Bench):
    """K80-workbench.html from the unpacked release, opened from file://. Its back end lives in the page: a
    page opened afresh runs the sample panel afresh, and the panel of the case is then opened in it."""

    kind = "standalone"

    def __init__(self, driver, args, config=None, files=None, rate=None, **_server_options):
        super().__init__(driver, args, config, files)
        page = os.path.join(self.root, PAGE_FILE)
        if not os.path.isfile(page):
            remove_folder(self.root)
            raise AssertionError(f"the release archive carries no {PAGE_FILE}")
        self.url = "file://" + page
        self.rate = rate

    def call(self, what, *arguments):
        answer = self.driver.execute_async_script(IN_PAGE % STANDALONE_CALLS[what], *arguments)
        if answer is None or "error" in answer:
            raise AssertionError(f"the page's back end, asked to {what}: {answer and answer['error']}")
        return answer["result"]

    def open_page(self):
        self.driver.get(self.url)
        # Opening a panel restarts its worker: the page's scripts may take a while.
        self.driver.set_script_timeout(60)
        self.call("ready")
        if self.files or self.config != SAMPLE_PANEL:
            self.call("open", self.config, [[name, base64.b64encode(data).decode()]
                                            for name, data in self.files.items()])
        if self.rate:
            self.post("/rate", value=self.rate)

    def build_page_anew(self):
        """The page's host variable rows built anew from what the back end holds, as a page opened again
        builds them; opened again, this page would start its back end afresh."""
        self.driver.execute_async_script("""
            const done = arguments[0];
            const rows = document.getElementById('tokens');
            rows.replaceChildren();
            delete rows.dataset.ids;
            Promise.resolve(window.workbench.reload()).then(() => done(true));""")

    def request(self, method, path, params):
        status, text = self.call("request", method, path, {k: str(v) for k, v in params.items()})
        if not 200 <= status < 300:
            raise Refused(path, status, answer_of(text))
        return answer_of(text)

    def path_of(self, name):
        return f"{STANDALONE_FOLDER}/{name}"

    def read_file(self, name=None):
        found = self.call("read", name or self.config)
        return None if found is None else base64.b64decode(found)

    def write_file(self, name, data):
        self.call("write", name, base64.b64encode(data).decode())

    def load_afresh(self, files):
        self.files.update(files)  # opened with the page

    def said(self):
        raise AssertionError("the page opened from disk has no terminal")

    def stop(self):
        remove_folder(self.root)


def bench(driver, args, **options):
    """The workbench on the back end of the run (use_backend)."""
    return {"served": ServedBench, "standalone": StandaloneBench}[BACKEND](driver, args, **options)
