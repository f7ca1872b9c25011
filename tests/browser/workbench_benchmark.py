"""How fast the panel workbench answers, measured in a real browser: updates a second for the whole sample
panel against the rate asked for and the share of a core its worker takes for them (CPU time, not wall
time), the time from a click in the page to the changed picture on screen, the rate a panel of eight weather
radars holds, and the time the page's own request takes while slow clients and event streams hold
connections.
A benchmark, not a test: it prints what it measured and fails only when it cannot measure."""

import argparse
import os
import shutil
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

CLICK_GOAL_MS = 70  # at the 90th percentile: one update period and the picture's way to the screen
WORKER_GOAL_PERCENT = 4.0  # of one core, for the whole sample panel at 18 updates a second
RADARS = 8
RADAR_TITLE = "Harlan RDR-40 Weather Radar"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The CPU time a process has taken, all its threads, in user and system mode."""
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3 of the whole line, utime 14 and stime 15.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def worker_of(server):
    """The process id of the server's worker, `gaugeview worker` (under qemu-i386 where needed)."""
    for pid in server.workers():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                words = file.read().split(b"\0")
        except OSError:
            continue
        if b"worker" in words:
            return pid
    raise SystemExit(f"benchmark: the server's children {server.workers()} hold no gaugeview worker")


class CpuShare:
    """The share of a core a process took between start() and stop(), from its CPU time."""

    def __init__(self, pid):
        self.pid = pid

    def start(self):
        self.cpu0, self.wall0 = cpu_seconds(self.pid), time.monotonic()

    def stop(self):
        return 100 * (cpu_seconds(self.pid) - self.cpu0) / (time.monotonic() - self.wall0)


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"benchmark: waited {timeout} s for {what}")
        time.sleep(0.05)


def page_ready(driver):
    return driver.execute_script(
        "const w = window.workbench; return w && w.state && w.state.gauges.length > 0 &&"
        " w.gauges.every((g) => !g || g.have > 0);")


def gauge(driver, title):
    return next(g for g in driver.execute_script("return window.workbench.state.gauges;") if g["title"] == title)


def click(driver, shown, x, y):
    img = driver.find_element(By.ID, f"gauge-{shown['index']}")
    # The board draws the window scaled to fit: the gauge's size on the page, not in the window's units.
    width, height = img.size["width"], img.size["height"]
    dx = (x + 0.5) * width / shown["backgroundWidth"] - width / 2
    dy = (y + 0.5) * height / shown["backgroundHeight"] - height / 2
    ActionChains(driver).move_to_element_with_offset(img, int(round(dx)), int(round(dy))).click().perform()


def measure_rate(driver, server, seconds):
    """Frames the page received per second, the server's own rate, and the shares of a core the worker and
    the server took meanwhile."""
    read = "const w = window.workbench; return [w.frames, performance.now()];"
    worker = CpuShare(worker_of(server))
    own = CpuShare(server.process.pid)
    frames0, t0 = driver.execute_script(read)
    worker.start()
    own.start()
    time.sleep(seconds)
    worker_share, server_share = worker.stop(), own.stop()
    frames1, t1 = driver.execute_script(read)
    elapsed = (t1 - t0) / 1000
    state = support.get_json(server.url + "state")
    return (frames1 - frames0) / elapsed, state["measured"], worker_share, server_share


def measure_clicks(driver, count):
    """Clicks alternately on the airspeed bug knob and the radar's OFF button, each of which changes the
    gauge's picture at the next update; the page notes when the changed picture is on screen."""
    asi = gauge(driver, "K80 ASI")
    radar = gauge(driver, "Harlan RDR-40 Weather Radar")
    targets = []
    for n in range(count):
        if n % 2 == 0:
            # Up ten times, then down ten times: the bug moves at every click.
            step = (n // 2) % 20
            targets.append((asi, 70 if step < 10 else 45, 270))
        else:
            targets.append((radar, 30, 60))
    latencies = []
    missed = 0
    for number, (shown, x, y) in enumerate(targets):
        before = driver.execute_script("return window.workbench.clickLatencies.length;")
        # Clicks land at different moments of the update cycle.
        time.sleep(0.15 + 0.037 * (number % 7))
        click(driver, shown, x, y)
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            latest = driver.execute_script("return window.workbench.clickLatencies;")
            if len(latest) > before:
                latencies.append(latest[-1])
                break
            time.sleep(0.01)
        else:
            missed += 1
    return latencies, missed


HELD_GOAL_MS = 1000


def measure_held(server, count=60, asks=20):
    """The page's own /state, asked while `count` clients each hold a connection with a byte of a request
    and `count` more hold event streams: milliseconds for each answer, and the streams the server took."""
    host = f"Host: 127.0.0.1:{server.port}\r\n".encode()
    held = []
    try:
        for _ in range(count):
            slow = socket.create_connection(("127.0.0.1", server.port))
            slow.sendall(b"G")
            held.append(slow)
        for _ in range(count):
            stream = socket.create_connection(("127.0.0.1", server.port))
            stream.sendall(b"GET /events HTTP/1.1\r\n" + host + b"\r\n")
            held.append(stream)
        streams = 0
        for stream in held[count:]:
            stream.settimeout(30)
            streams += stream.recv(12).startswith(b"HTTP/1.1 200")
        times = []
        for _ in range(asks):
            started = time.monotonic()
            support.get_json(server.url + "state")
            times.append((time.monotonic() - started) * 1000)
        return times, streams
    finally:
        for connection in held:
            connection.close()


def radar_panel(folder, sample, gauges):
    """A panel.cfg of eight weather radars in one window, two rows of four, written as the sample panel
    writes its lines; the radar's size is the one the sample panel gives it. The host runs each gauge of a
    module once, so each radar is a copy of the module under a name of its own, as a user would place
    eight."""
    radar = next(p for p in support.placements(sample) if p["title"] == RADAR_TITLE)
    width, height, gap = radar["width"], radar["height"], 10
    lines = ["[Window Titles]", "Window00=Eight radars", "", "[Window00]",
             f"size_mm={4 * (width + gap) + gap},{2 * (height + gap) + gap}", "visible=1"]
    module = os.path.join(gauges, radar["module"] + ".gau")
    for n in range(RADARS):
        name = f"{radar['module']}{n + 1}"
        shutil.copyfile(module, os.path.join(gauges, name + ".gau"))
        x, y = gap + (n % 4) * (width + gap), gap + (n // 4) * (height + gap)
        lines.append(f"gauge{n:02d}={name}!{RADAR_TITLE}, {x}, {y}, {width}, {height}")
    path = os.path.join(folder, "eight-radars.cfg")
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")
    return path


def show(driver, server):
    driver.get(server.url)
    wait_until(lambda: page_ready(driver), 60, "the page to show every gauge")
    return driver.execute_script("return window.workbench.state.gauges;")


def rate_line(asked, served, frames, worker, own):
    return (f"asked for {asked} updates a second: the server ran {served:.1f}, the page received {frames:.1f} "
            f"frames a second; the worker took {worker:.1f}% of a core, the server {own:.1f}% (CPU time)")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--server", required=True)
    parser.add_argument("--worker", required=True)
    parser.add_argument("--archive", required=True, help="the release archive, with the sample panel")
    parser.add_argument("--rate", type=int, default=18)
    parser.add_argument("--clicks", type=int, default=40)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()

    root = support.unpack_release(args.archive)
    panel = os.path.join(root, support.SAMPLE_PANEL)
    gauges = os.path.join(root, "Gauges")
    server = support.Server(args.server, args.worker, panel, gauges, rate=args.rate)
    driver = support.start_browser()
    try:
        count = len(show(driver, server))
        # The whole panel busy: the radar's weather moves, the DMEs on with their texts, a switch sending.
        click(driver, gauge(driver, RADAR_TITLE), 30, 60)
        click(driver, gauge(driver, "dme1"), 148, 160)
        click(driver, gauge(driver, "dme2"), 148, 160)
        click(driver, gauge(driver, "dme1vol"), 25, 15)
        time.sleep(1)
        load = os.getloadavg()[0]
        print(f"benchmark: the release's {support.SAMPLE_PANEL}, {count} gauges, the radar's weather moving; "
              f"{os.cpu_count()} cores, load average {load:.1f} as it starts")
        frames, served, worker, own = measure_rate(driver, server, args.seconds)
        print(f"  {rate_line(args.rate, served, frames, worker, own)}")
        print(f"    the worker's share of a core: {worker:.1f}%, goal at most {WORKER_GOAL_PERCENT:.0f}%")
        latencies, missed = measure_clicks(driver, args.clicks)
        if latencies:
            latencies.sort()
            p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
            within = sum(1 for value in latencies if value <= CLICK_GOAL_MS)
            print(f"  click in the page to the changed picture on screen, {len(latencies)} clicks: "
                  f"median {statistics.median(latencies):.0f} ms, 90% within {p90:.0f} ms (goal at most "
                  f"{CLICK_GOAL_MS} ms), slowest {latencies[-1]:.0f} ms; {within} of {len(latencies)} within "
                  f"{CLICK_GOAL_MS} ms" + (f"; {missed} clicks showed no picture within 2 s" if missed else ""))
            steps = driver.execute_script("return window.workbench.clickSteps;")
            middle = {name: statistics.median(step[name] for step in steps) for name in steps[0]}
            print(f"    medians after the click: the server took it at {middle['answered']:.0f} ms, the update that "
                  f"shows it arrived at {middle['announced']:.0f} ms, its picture was decoded at "
                  f"{middle['decoded']:.0f} ms and on screen at {middle['displayed']:.0f} ms")
            work = driver.execute_script("return window.workbench.work;")
            print(f"    the server spent {statistics.mean(work):.1f} ms on an update (worker and pictures), "
                  f"{max(work):.0f} ms at most")
        else:
            print(f"  no click showed its picture within 2 s ({missed} tried)")
        # What the machine has to spare: the same panel asked to run as fast as it can.
        support.post(server.url + "rate", value=100)
        time.sleep(1.5)
        frames, served, worker, own = measure_rate(driver, server, args.seconds)
        print(f"  {rate_line(100, served, frames, worker, own)}")
        times, streams = measure_held(server)
        print(f"  the page's state beside 60 clients that send a byte and 60 event streams ({streams} taken): "
              f"median {statistics.median(times):.1f} ms, slowest {max(times):.1f} ms; goal {HELD_GOAL_MS} ms")
        server.stop()
        server = None

        # Eight radars, each on with its weather moving.
        server = support.Server(args.server, args.worker, radar_panel(root, panel, gauges), gauges, rate=args.rate)
        for shown in show(driver, server):
            click(driver, shown, 30, 60)
        time.sleep(2)
        frames, served, worker, own = measure_rate(driver, server, args.seconds)
        print(f"benchmark: {RADARS} weather radars in one window, each on with its weather moving")
        print(f"  {rate_line(args.rate, served, frames, worker, own)}")
        print(f"    the rate the server ran: {served:.1f} updates a second, goal at least {args.rate}")
    finally:
        driver.quit()
        if server:
            server.stop()
        support.remove_folder(root)


if __name__ == "__main__":
    main()
