#!/usr/bin/env python3
"""Writes the release archive: the same entries always give the same bytes.

usage: make_archive.py ARCHIVE NAME=FILE...

Each NAME is the entry's path in the archive (forward slashes), FILE the file it takes. Entries are written
in sorted order, each folder before its files, with one fixed date (1 January 1980, the earliest a zip file
holds), fixed attributes and no extra fields, so that nothing of the build machine (time, owner, folder)
reaches the archive. Text files (.txt, .cfg) get Windows line ends, as the simulator's users read them.
"""
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)
TEXT_SUFFIXES = (".txt", ".cfg")


def entry(name, is_folder=False):
    info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
    info.create_system = 0  # MS-DOS: attributes as Windows reads them
    info.external_attr = 0x10 if is_folder else 0x20  # directory / archive bit
    info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
    return info


def main(arguments):
    if len(arguments) < 2 or any("=" not in each for each in arguments[1:]):
        sys.exit(__doc__.strip().splitlines()[2])
    entries = dict(each.split("=", 1) for each in arguments[1:])
    folders = sorted({name.rsplit("/", 1)[0] + "/" for name in entries if "/" in name})
    with zipfile.ZipFile(arguments[0], "w", compresslevel=9) as archive:
        for name in sorted(list(entries) + folders):
            if name.endswith("/"):
                archive.writestr(entry(name, is_folder=True), b"")
                continue
            with open(entries[name], "rb") as source:
                data = source.read()
            if name.lower().endswith(TEXT_SUFFIXES):
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            archive.writestr(entry(name), data)


if __name__ == "__main__":
    main(sys.argv[1:])
