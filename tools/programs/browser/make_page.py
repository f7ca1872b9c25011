#!/usr/bin/env python3
"""Writes K80-workbench.html: the workbench's page (index.html with every stylesheet and script of the page
folder it names put inside it), the in-browser host and the back end that answers the page's requests, and
a sample panel configuration, in one file that a browser opens from disk."""

import argparse
import json
import os
import re

NOTE = ('<p class="hint" id="standalone-note" style="margin: 0.4em 1em 0">This file runs the gauges '
        'without a server: the modules\' own sources built for the browser, with their artwork inside. The '
        'workbench served by <code>gaugeview serve</code> runs the shipped .gau files themselves.</p>')


def script(text):
    return "<script>\n" + text.replace("</script", "<\\/script") + "\n</script>"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--page", required=True, help="the workbench's page folder (index.html, ...)")
    parser.add_argument("--host", required=True, help="K80-workbench-host.js")
    parser.add_argument("--backend", nargs="+", required=True, help="workbench_host.js, page_backend.js")
    parser.add_argument("--panel", required=True, help="the sample panel configuration")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()

    def read(path):
        with open(path, encoding="utf-8") as file:
            return file.read()

    page = read(os.path.join(args.page, "index.html"))
    with open(args.panel, encoding="latin-1") as file:
        panel = file.read()

    def stylesheet(match):
        return "<style>\n" + read(os.path.join(args.page, match.group(1))) + "\n</style>"

    page = re.sub(r'<link rel="stylesheet" href="/([\w.-]+)">', stylesheet, page)
    first = True

    def page_script(match):
        nonlocal first
        own = script(read(os.path.join(args.page, match.group(1))))
        if not first:
            return own
        first = False
        # The back end comes before the page's first script, which asks it for the panel at once.
        backend = [script("window.SAMPLE_PANEL_CONFIG = " + json.dumps(panel) + ";\nwindow.SAMPLE_PANEL_NAME = "
                          + json.dumps(os.path.basename(args.panel)) + ";"), script(read(args.host))]
        backend += [script(read(path)) for path in args.backend]
        return "\n".join(backend + [own])

    page = re.sub(r'<script src="/([\w.-]+)"></script>', page_script, page)
    if first:
        raise SystemExit(f"{args.page}/index.html names no script of the page")
    page = page.replace("</header>", "</header>\n" + NOTE, 1)
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(page)


if __name__ == "__main__":
    main()
