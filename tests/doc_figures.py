"""Every figure the README and the developers' guide quote is what a measuring program printed.

The docs quote a file of docs/figures/ in a block that follows a line naming it:

    <!-- figures: docs/figures/gauge-frames.txt -->
    ```text
    ...the file's lines, exactly...
    ```

tools/update-figures measures again and writes the files and these blocks. This check fails when a quoted
block differs from its file, when a figures file is quoted nowhere, when a doc quotes figures without the
machine they came from, or when a line outside the quoted blocks reads like a measurement (a number with a
unit of time, memory, share or rate) without saying it is a goal or a limit.

Usage: doc_figures.py REPOSITORY_ROOT
"""

import pathlib
import re
import sys

DOCS = ["README.md", "docs/DEVELOPING.md"]
FIGURES = "docs/figures"
MACHINE = f"{FIGURES}/machine.txt"

QUOTE = re.compile(r"^\s*<!-- figures: (\S+) -->\s*$")
# A number with a unit that only a measurement gives.
MEASURED = re.compile(
    r"(?<![\w.])\d[\d,]*(\.\d+)?\s?(ms|s|%|MB|MiB|copies a frame|copies/frame|updates a second|"
    r"frames a second)(?![\w/])"
)
# Words that make such a number a goal or a limit, not a result.
STATED = re.compile(r"\b(goal|at most|at least|under|within|up to|limit|no more than|longer than|before)\b")


def blocks(lines):
    """The quoted blocks of a doc: (line number of the quote, file named, the block's lines)."""
    found = []
    i = 0
    while i < len(lines):
        match = QUOTE.match(lines[i])
        if match:
            if i + 1 >= len(lines) or lines[i + 1].strip() != "```text":
                found.append((i + 1, match.group(1), None))
                i += 1
                continue
            end = i + 2
            while end < len(lines) and lines[end].strip() != "```":
                end += 1
            found.append((i + 1, match.group(1), lines[i + 2 : end]))
            i = end + 1
        else:
            i += 1
    return found


def quoted_line_numbers(lines):
    inside = set()
    for number, _, block in blocks(lines):
        if block is not None:
            inside.update(range(number, number + len(block) + 3))
    return inside


def check(root):
    problems = []
    quoted = set()
    for doc in DOCS:
        path = root / doc
        lines = path.read_text(encoding="utf-8").split("\n")
        doc_quotes = set()
        for number, name, block in blocks(lines):
            where = f"{doc}:{number}"
            if block is None:
                problems.append(f"{where}: the quote of {name} is not followed by a ```text block")
                continue
            figures = root / name
            if not name.startswith(FIGURES + "/") or not figures.is_file():
                problems.append(f"{where}: {name} is no file of {FIGURES}/")
                continue
            doc_quotes.add(name)
            expected = figures.read_text(encoding="utf-8").rstrip("\n").split("\n")
            if block != expected:
                first = next(
                    (k for k in range(max(len(block), len(expected)))
                     if k >= len(block) or k >= len(expected) or block[k] != expected[k]),
                    0,
                )
                got = block[first] if first < len(block) else "(the block ends)"
                want = expected[first] if first < len(expected) else "(the file ends)"
                problems.append(
                    f"{where}: the block differs from {name} at its line {first + 1}:\n"
                    f"    in the doc:  {got}\n    in the file: {want}\n"
                    f"  (tools/update-figures writes the blocks from the files)"
                )
        if doc_quotes - {MACHINE} and MACHINE not in doc_quotes:
            problems.append(f"{doc}: quotes figures but not {MACHINE}, the machine they came from")
        quoted |= doc_quotes

        inside = quoted_line_numbers(lines)
        for number, line in enumerate(lines, start=1):
            if number in inside or line.lstrip().startswith("<!--"):
                continue
            for match in MEASURED.finditer(line):
                if not STATED.search(line):
                    problems.append(
                        f"{doc}:{number}: \"{match.group(0)}\" reads like a measured figure typed by hand; "
                        f"quote it from {FIGURES}/ or say what goal or limit it is"
                    )
    for figures in sorted((root / FIGURES).glob("*.txt")):
        name = f"{FIGURES}/{figures.name}"
        if name not in quoted:
            problems.append(f"{name} is quoted by no doc")
    return problems


def main():
    root = pathlib.Path(sys.argv[1])
    problems = check(root)
    for problem in problems:
        print(f"doc_figures: {problem}")
    if problems:
        return 1
    print("doc_figures: every figure the docs quote is the output kept in " + FIGURES + "/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
