"""How K80-workbench.html runs in the browser: the file from the release archive, opened from disk (file://)
in headless chromium as a double-click opens it, the sample panel busy at the rate it asks for.

Measured in the browser:
- the page's ready time: from navigation start to the first animation frame in which every gauge's first
  picture is on the page (the page's own record of the pictures it decoded, read at each animation frame);
- the rate: the frame events the page took a second, beside the rate asked for;
- the main thread's work for each update: chromium's trace of the page's main thread, every task it ran
  from the task that delivered one frame event to the task that delivered the next (the back end's update,
  the page taking the event, decoding and putting the pictures on screen, style, layout, paint, garbage
  collection), with the back end's own part as the frame events' `work` field gives it, and the trace's
  events that took the time.

A benchmark, not a test: it prints each figure beside its goal and fails only when it cannot measure."""

import argparse
import base64
import json
import os
import statistics
import sys
import time
import typing
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_support as support  # noqa: E402

import trio  # noqa: E402
import trio_websocket  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PAGE = "K80-workbench.html"
READY_GOAL_MS = 2000
UPDATE_GOAL_MS = 5.0
RATE_GOAL = 18
MARK = "page-benchmark-frame"
# What chromium traces: the tasks of each thread and what ran in them, and the page's performance marks.
TRACE_CATEGORIES = ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing",
                    "v8"]
# With --profile: V8's sampling of what the JavaScript and WebAssembly ran, as DevTools' Performance panel
# records it.
PROFILE_CATEGORIES = ["disabled-by-default-v8.cpu_profiler"]
# How often the page's record of the back end's time is read while the trace runs (it keeps 200 updates).
POLL_SECONDS = 4

# Run in the page before its own scripts: a performance mark at every frame event the page's stream
# delivers (a stream of its own beside the page's, from the same back end), and the moment every gauge's
# first picture is on the page.
WATCH = """
(() => {
  const watch = (window.pageBenchmark = { ready: null, error: null });
  const everyGaugeShown = () => {
    const wb = window.workbench;
    if (!wb || !wb.state || wb.state.gauges.length === 0) return false;
    return wb.state.gauges.every((gauge) => wb.gauges[gauge.index] && wb.gauges[gauge.index].have > 0);
  };
  const frame = () => {
    if (everyGaugeShown()) watch.ready = performance.now();
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  document.addEventListener('DOMContentLoaded', () => {
    try {
      const events = new EventSource('/events');
      events.addEventListener('frame', () => performance.mark('%s'));
    } catch (error) {
      watch.error = String(error);
    }
  });
})();
""" % MARK

# The names of chromium's trace events, grouped by what the time went to.
GROUPS = [
    ("script", {"FunctionCall", "TimerFire", "EventDispatch", "FireAnimationFrame", "v8.run", "V8.Execute",
                "v8.callFunction", "RunMicrotasks", "EvaluateScript", "v8.compile", "v8.compileModule",
                "XHRReadyStateChange", "FireIdleCallback"}),
    ("garbage collection", {"MinorGC", "MajorGC", "V8.GCScavenger", "V8.GCFinalizeMC", "V8.GCIncrementalMarking",
                            "V8.GC_MC_BACKGROUND_MARKING", "BlinkGC.AtomicPhase", "GCEvent", "V8.GCCompactor"}),
    ("style and layout", {"UpdateLayoutTree", "Layout", "RecalculateStyles", "ScheduleStyleRecalculation",
                          "InvalidateLayout", "HitTest", "AnimationFrame::StyleAndLayout"}),
    ("paint", {"Paint", "PrePaint", "Layerize", "UpdateLayer", "PaintImage", "CompositeLayers", "Commit",
               "UpdateLayerTree", "AnimationFrame::Render"}),
    ("image decoding", {"Decode Image", "ImageDecodeTask", "Decode LazyPixelRef", "Resize Image",
                        "Draw LazyPixelRef", "ImageDecoder::Decode"}),
]


def group_of(name):
    if name.startswith("V8.GC"):
        return "garbage collection"
    return next((group for group, names in GROUPS if name in names), "other")


def start_browser():
    driver = support.start_browser()
    # Where chromium takes DevTools protocol connections: the trace is read through one of its own.
    driver.devtools_address = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
    return driver


async def traced(address, seconds, poll, categories):
    """Chromium's trace of every process for `seconds`, read through the DevTools protocol: the list of its
    events. `poll()` is called every few seconds meanwhile, in a thread of its own."""
    with urllib.request.urlopen(f"http://{address}/json/version", timeout=30) as response:
        url = json.load(response)["webSocketDebuggerUrl"]
    async with trio_websocket.open_websocket_url(url, max_message_size=1 << 28) as socket:
        numbers = iter(range(1, 1 << 30))

        async def call(method, **params):
            number = next(numbers)
            await socket.send_message(json.dumps({"id": number, "method": method, "params": params}))
            while True:
                message = json.loads(await socket.get_message())
                if message.get("id") == number:
                    if "error" in message:
                        raise RuntimeError(f"{method}: {message['error']}")
                    return message["result"]
                if message.get("method") == "Tracing.tracingComplete":
                    call.complete = message["params"]

        call.complete = None
        await call("Tracing.start", transferMode="ReturnAsStream",
                   traceConfig={"recordMode": "recordUntilFull", "traceBufferSizeInKb": 1 << 20,
                                "includedCategories": categories})
        ended = trio.current_time() + seconds
        while trio.current_time() < ended:
            await trio.sleep(min(POLL_SECONDS, ended - trio.current_time()))
            await trio.to_thread.run_sync(poll)
        await call("Tracing.end")
        while call.complete is None:
            message = json.loads(await socket.get_message())
            if message.get("method") == "Tracing.tracingComplete":
                call.complete = message["params"]
        stream, text = call.complete["stream"], []
        while True:
            chunk = await call("IO.read", handle=stream, size=1 << 22)
            text.append(base64.b64decode(chunk["data"]).decode() if chunk.get("base64Encoded") else chunk["data"])
            if chunk.get("eof"):
                break
        await call("IO.close", handle=stream)
    trace = json.loads("".join(text))
    return trace["traceEvents"] if isinstance(trace, dict) else trace


def page_main_thread(events):
    """(pid, tid) of the renderer main thread that made the frame marks."""
    threads = {(e["pid"], e["tid"]) for e in events if e.get("name") == MARK}
    if len(threads) != 1:
        return None
    return threads.pop()


def nested(events):
    """The complete events of one thread as trees: (event, children), outermost first, in time order."""
    spans = sorted((e for e in events if e.get("ph") == "X" and "dur" in e), key=lambda e: (e["ts"], -e["dur"]))
    roots, stack = [], []
    for event in spans:
        node = (event, [])
        while stack and event["ts"] >= stack[-1][0]["ts"] + stack[-1][0]["dur"]:
            stack.pop()
        (stack[-1][1] if stack else roots).append(node)
        stack.append(node)
    return roots


def self_times(node, into):
    """Adds each event's own time (its duration less its children's) under its name."""
    event, children = node
    inner = sum(child[0]["dur"] for child in children)
    into[event["name"]] = into.get(event["name"], 0) + max(event["dur"] - inner, 0)
    for child in children:
        self_times(child, into)


class Update(typing.NamedTuple):
    """The main thread's work from the task that delivered a frame event to the task that delivered the next."""
    work: float  # ms, every task
    delivery: float  # ms, the task that delivered the frame event: the back end's update and the page taking it
    names: dict  # the own time of each trace event in that work, microseconds by name


def updates_in(events):
    """The updates of the trace, one for each frame event but the last, and the times of the frame events."""
    thread = page_main_thread(events)
    if thread is None:
        return [], []
    own = [e for e in events if (e.get("pid"), e.get("tid")) == thread]
    tasks = nested(own)
    marks = sorted(e["ts"] for e in own if e.get("name") == MARK)

    def boundary(ts):
        for task, _ in tasks:
            if task["ts"] <= ts < task["ts"] + task["dur"]:
                return task["ts"]
        return ts

    bounds = [boundary(ts) for ts in marks]
    found = []
    for start, end in zip(bounds, bounds[1:]):
        work, first, names = 0, None, {}
        for node in tasks:
            if start <= node[0]["ts"] < end:
                work += node[0]["dur"]
                if first is None:
                    first = node[0]["dur"]
                self_times(node, names)
        found.append(Update(work / 1000, (first or 0) / 1000, names))
    return found, marks


def sampled_functions(events, thread):
    """V8's samples of one thread: each function's own time in microseconds, the longest first."""
    profiles = {e["id"] for e in events if e.get("name") == "Profile" and (e.get("pid"), e.get("tid")) == thread}
    nodes, spent = {}, {}
    for event in events:
        if event.get("name") != "ProfileChunk" or event.get("id") not in profiles:
            continue
        data = event["args"]["data"]
        for node in data.get("cpuProfile", {}).get("nodes", []):
            frame = node["callFrame"]
            where = frame.get("url", "").rsplit("/", 1)[-1]
            nodes[node["id"]] = (frame.get("functionName") or "(anonymous)") + (f" ({where})" if where else "")
        for sample, delta in zip(data.get("cpuProfile", {}).get("samples", []), data.get("timeDeltas", [])):
            spent[sample] = spent.get(sample, 0) + delta
    by_name = {}
    for node, micros in spent.items():
        name = nodes.get(node, f"node {node}")
        if name == "(idle)":  # the thread waiting, not working
            continue
        # V8's name for the time the thread worked outside any script: the browser's own work.
        name = "the browser outside scripts" if name == "(program)" else name
        by_name[name] = by_name.get(name, 0) + micros
    return sorted(by_name.items(), key=lambda kv: -kv[1])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def busy_panel(driver):
    """The radar's weather moving, both DMEs switched to MIN and an audio switch on, as the workbench's own
    benchmark runs the panel."""
    gauges = driver.execute_script("return window.workbench.state.gauges;")

    def click(title, x, y):
        shown = next(g for g in gauges if g["title"] == title)
        img = driver.find_element(By.ID, f"gauge-{shown['index']}")
        width, height = img.size["width"], img.size["height"]
        dx = (x + 0.5) * width / shown["backgroundWidth"] - width / 2
        dy = (y + 0.5) * height / shown["backgroundHeight"] - height / 2
        ActionChains(driver).move_to_element_with_offset(img, int(round(dx)), int(round(dy))).click().perform()

    click("Harlan RDR-40 Weather Radar", 30, 60)
    click("dme1", 148, 160)
    click("dme2", 148, 160)
    click("dme1vol", 25, 15)
    return len(gauges)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--archive", required=True, help=f"the release archive, with {PAGE}")
    parser.add_argument("--seconds", type=float, default=20, help="how long the updates are measured")
    parser.add_argument("--profile", action="store_true",
                        help="also sample what the page's scripts ran, and print the functions that took the time")
    parser.add_argument("--trace", help="write chromium's trace of the measured time to this file (it opens in "
                                        "the Performance panel of chromium's DevTools)")
    args = parser.parse_args()

    root = support.unpack_release(args.archive)
    page = os.path.join(root, PAGE)
    if not os.path.isfile(page):
        support.remove_folder(root)
        sys.exit(f"page benchmark: the release archive carries no {PAGE}")
    driver = start_browser()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        load = os.getloadavg()[0]
        driver.get("file://" + page)
        deadline = time.monotonic() + 60
        watch = driver.execute_script("return window.pageBenchmark;")
        while not (watch and watch["ready"]) and time.monotonic() < deadline:
            time.sleep(0.1)
            watch = driver.execute_script("return window.pageBenchmark;")
        if not watch or watch["error"]:
            sys.exit(f"page benchmark: the page's event stream could not be watched: {watch and watch['error']}")
        if not watch["ready"]:
            sys.exit("page benchmark: the page did not show every gauge within 60 s")
        ready = watch["ready"]
        count = busy_panel(driver)
        time.sleep(2)
        rate = driver.execute_script("return window.workbench.state.rate;")
        print(f"page benchmark: {PAGE} from the release archive, opened from file:// in headless chromium; "
              f"the sample panel's {count} gauges, the radar's weather moving and both DMEs on; {os.cpu_count()} "
              f"cores, load average {load:.1f} as it starts")
        print(f"  ready, from navigation start to every gauge's first picture on screen: {ready:.0f} ms "
              f"(goal at most {READY_GOAL_MS} ms)")

        read = "const w = window.workbench; return [w.frames, w.work.slice(-200)];"
        backend = []
        frames_read = [driver.execute_script(read)[0]]

        def poll():
            # The back end's own time of each update the page took since the last reading.
            frames, work = driver.execute_script(read)
            new = min(frames - frames_read[0], len(work))
            backend.extend(value for value in work[len(work) - new:] if isinstance(value, (int, float)))
            frames_read[0] = frames

        categories = TRACE_CATEGORIES + (PROFILE_CATEGORIES if args.profile else [])
        events = trio.run(traced, driver.devtools_address, args.seconds, poll, categories)
        if args.trace:
            with open(args.trace, "w", encoding="utf-8") as file:
                json.dump({"traceEvents": events}, file)
        updates, marks = updates_in(events)
        if len(marks) > 1:
            per_second = (len(marks) - 1) / ((marks[-1] - marks[0]) / 1e6)
            print(f"  asked for {rate} updates a second: the page took {per_second:.1f} frame events a second "
                  f"over {args.seconds:.0f} s (goal {RATE_GOAL})")
        if not updates:
            sys.exit("page benchmark: chromium's trace held no frame event of the page")
        work = [update.work for update in updates]
        print(f"  main thread per update (chromium's trace: every task from one frame event to the next), "
              f"{len(work)} updates: mean {statistics.mean(work):.2f} ms, 90th percentile "
              f"{percentile(work, 0.9):.2f} ms, 99th percentile {percentile(work, 0.99):.2f} ms, longest "
              f"{max(work):.2f} ms (goal under {UPDATE_GOAL_MS:.0f} ms); {sum(ms < UPDATE_GOAL_MS for ms in work)} "
              f"of {len(work)} under it")
        delivery = [update.delivery for update in updates]
        rest = [update.work - update.delivery for update in updates]
        print(f"    the task that delivered the frame event (the back end's update and the page taking the event): "
              f"mean {statistics.mean(delivery):.2f} ms, 90th percentile {percentile(delivery, 0.9):.2f} ms; the "
              f"tasks after it (style, layout and paint of what changed, pictures decoded): "
              f"mean {statistics.mean(rest):.2f} ms, 90th percentile {percentile(rest, 0.9):.2f} ms")
        if backend:
            print(f"    the back end's own update, as the frame events' work field gives it, {len(backend)} updates: "
                  f"mean {statistics.mean(backend):.2f} ms, 90th percentile {percentile(backend, 0.9):.2f} ms, "
                  f"99th percentile {percentile(backend, 0.99):.2f} ms")
        groups, names = {}, {}
        for update in updates:
            for name, micros in update.names.items():
                names[name] = names.get(name, 0) + micros
                groups[group_of(name)] = groups.get(group_of(name), 0) + micros
        share = lambda micros: micros / 1000 / len(updates)  # noqa: E731  ms an update
        print("    where the main thread's time went, ms an update: " + ", ".join(
            f"{group} {share(micros):.2f}" for group, micros in sorted(groups.items(), key=lambda kv: -kv[1])))
        print("    the trace events that took it (their own time, ms an update): " + ", ".join(
            f"{name} {share(micros):.2f}" for name, micros in sorted(names.items(), key=lambda kv: -kv[1])[:8]))
        if args.profile:
            functions = sampled_functions(events, page_main_thread(events))
            print("    the functions the page's main thread ran, sampled (their own time, ms an update): " + ", ".join(
                f"{name} {share(micros):.2f}" for name, micros in functions[:12]))
    finally:
        driver.quit()
        support.remove_folder(root)


if __name__ == "__main__":
    main()
