#!/usr/bin/env python3
"""The browser build holds to the shipped modules: every preview state and every scenario the modules
declare is run step by step by gauge_trace twice, by the i386 build on the shipped .gau under qemu and by the
browser build (WebAssembly under node) on the module's sources linked into it, and the two traces must be
the same: each element's hidden bit, values and text, the key events, the sound library's calls and every
pixel of the picture after every step. A difference fails, naming the gauge, the step and the first
differing value or pixel."""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile


def read_cases(path):
    """(name, module, title, scenario lines) for each case the build listed."""
    cases = []
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            fields = line.rstrip("\n").split("\t")
            if not fields or not fields[0]:
                continue
            kind, name, module, title = fields[:4]
            name = f"{kind} {name}"
            if kind == "preview":
                cases.append((name, module, title, preview_lines(fields[4:])))
            elif kind == "scenario":
                with open(fields[4], encoding="utf-8") as scenario:
                    cases.append((name, module, title, scenario.read().splitlines()))
            elif kind == "animation":
                frames, every = int(fields[4]), int(fields[5])
                lines = list(fields[6:])
                for frame in range(frames):
                    lines += [f"update {every}"]
                cases.append((name, module, title, lines + ["snapshot end"]))
            else:
                raise SystemExit(f"{path}: unknown case kind {kind!r}")
    return cases


def preview_lines(arguments):
    """gaugeview's steps (--set A=B, --var, --click X,Y, --updates N, --night) as scenario lines, with the one
    update gaugeview makes after them when no --updates is given."""
    lines, updates, night = [], False, False
    words = iter(word for word in arguments if word)
    for word in words:
        if word in ("--set", "--var", "--click"):
            lines.append(f"{word[2:]} {next(words)}")
        elif word == "--updates":
            lines.append(f"update {next(words)}")
            updates = True
        elif word == "--night":
            night = True
        else:
            raise SystemExit(f"a preview step {word!r} the test does not know")
    if not updates:
        lines.append("update 1")
    return (["light night"] if night else []) + lines + ["snapshot end"]


def first_pixel_difference(a_path, b_path, width):
    with open(a_path, "rb") as a_file, open(b_path, "rb") as b_file:
        a, b = a_file.read(), b_file.read()
    if len(a) != len(b):
        return f"the pictures hold {len(a)} and {len(b)} bytes"
    for at in range(0, len(a), 4):
        if a[at:at + 4] != b[at:at + 4]:
            pixel = at // 4
            return (f"first differing pixel ({pixel % width},{pixel // width}): i386 RGBA {tuple(a[at:at + 4])}, "
                    f"browser RGBA {tuple(b[at:at + 4])}")
    return "the pixels are the same but the traces differ"


def compare(case, args, work):
    name, module, title, lines = case
    folder = os.path.join(work, name.replace(" ", "-"))
    os.makedirs(folder)
    script = os.path.join(folder, "steps.scenario")
    with open(script, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    gau = os.path.join(args.gau_dir, module + ".gau")
    tail = [gau, title, script]
    i386 = args.i386 + tail
    browser = ["node", args.browser] + tail
    root = ["--root", args.root] if args.root else []
    # Both programs take the folder of the pictures after the steps, then the simulator's folder.
    a_code, a_lines, a_err = run_trace(i386, os.path.join(folder, "i386"), root)
    b_code, b_lines, b_err = run_trace(browser, os.path.join(folder, "browser"), root)
    where = f'"{title}" ({module}, case {name})'
    if a_code != 0 or not a_lines or a_lines[-1] != "kill":
        return f"{where}: the i386 trace did not run to its end: {(a_lines or [''])[-1]} {a_err.strip()}"
    step = "before any step"
    for index, (a, b) in enumerate(zip(a_lines, b_lines)):
        if a.startswith("step "):
            step = a
        if a == b:
            continue
        detail = f"i386: {a.strip()!r}, browser: {b.strip()!r}"
        if a.strip().startswith("picture ") and b.strip().startswith("picture "):
            number = step.split(":")[0].split()[1]
            width = int(a.split()[1])
            detail += "; " + first_pixel_difference(os.path.join(folder, "i386", f"step-{number}.rgba"),
                                                    os.path.join(folder, "browser", f"step-{number}.rgba"), width)
        return f"{where}, {step}: {detail}"
    if len(a_lines) != len(b_lines):
        return (f"{where}: the traces end apart after {min(len(a_lines), len(b_lines))} lines; browser's last: "
                f"{(b_lines or [''])[-1]!r} {b_err.strip()}")
    if b_code != 0:
        return f"{where}: the browser trace ended with status {b_code}: {b_err.strip()}"
    return None


def run_trace(command, pictures, root):
    result = subprocess.run(command + [pictures] + root, capture_output=True, text=True, timeout=1200)
    return result.returncode, result.stdout.splitlines(), result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cases", required=True, help="the cases the build listed")
    parser.add_argument("--i386", required=True, help="the i386 gauge_trace")
    parser.add_argument("--emulator", default="", help="what runs i386 programs here (qemu-i386 -L /)")
    parser.add_argument("--browser", required=True, help="the browser build's gauge_trace.js")
    parser.add_argument("--gau-dir", required=True, help="the shipped .gau files")
    parser.add_argument("--root", default="", help="the simulator's folder, with Sound/ and the click")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    if not os.path.isfile(args.browser):
        sys.exit(f"{args.browser} is missing: build the browser preset (tools/build does)")
    args.i386 = args.emulator.split() + [args.i386]
    cases = read_cases(args.cases)
    if not cases:
        sys.exit(f"{args.cases} lists no case")
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            failures = [f for f in pool.map(lambda case: compare(case, args, work), cases) if f]
    for failure in failures:
        print(failure)
    print(f"{len(cases) - len(failures)} of {len(cases)} cases the same in both builds")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
