"""The map of the tree in docs/DEVELOPING.md names every folder of the tree, and only folders that exist.

Every folder down to three levels (build/, .git/ and caches aside) must be named in the section "## Map of
the tree" as a path in backquotes ending in a slash (`host/image/`); a path named there must be a folder.
A folder added without its line in the map, or one moved or removed with its line left, fails here.

Usage: doc_tree_map.py REPOSITORY_ROOT
"""

import pathlib
import re
import sys

IGNORED = {"build", ".git", "__pycache__"}


def map_section(text):
    start = text.index("\n## Map of the tree")
    end = text.find("\n## ", start + 1)
    return text[start : end if end >= 0 else len(text)]


def named_folders(section):
    return {path.rstrip("/") for path in re.findall(r"`([.\w/-]+/)`", section)}


def tree_folders(root, depth=3):
    found = set()

    def walk(folder, level):
        for entry in folder.iterdir():
            if entry.is_dir() and not entry.is_symlink() and entry.name not in IGNORED:
                found.add(entry.relative_to(root).as_posix())
                if level < depth:
                    walk(entry, level + 1)

    walk(root, 1)
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    section = map_section((root / "docs/DEVELOPING.md").read_text(encoding="utf-8"))
    named = named_folders(section)
    folders = tree_folders(root)
    problems = [f"the folder {folder}/ is not on the map" for folder in sorted(folders - named)]
    problems += [
        f"the map names {folder}/, which is no folder of the tree"
        for folder in sorted(named)
        if not (root / folder).is_dir()
    ]
    for problem in problems:
        print(f"doc_tree_map: {problem}")
    if problems:
        return 1
    print(f"doc_tree_map: the map names all {len(folders)} folders of the tree, and no other")
    return 0


if __name__ == "__main__":
    sys.exit(main())
