#!/usr/bin/env python3
"""Checks the release archive against what it was made from.

usage: check_archive.py ARCHIVE NAME=FILE...

The archive must unpack into exactly the NAMEs given (and their folders), each holding the bytes of its
FILE (text files with Windows line ends), every entry dated 1 January 1980, with no extra fields and no
damaged data.
"""
import sys
import zipfile


def fail(message):
    sys.exit("check_archive: " + message)


def main(arguments):
    archive_path = arguments[0]
    expected = dict(each.split("=", 1) for each in arguments[1:])
    with zipfile.ZipFile(archive_path) as archive:
        damaged = archive.testzip()
        if damaged is not None:
            fail(f"{damaged} is damaged")
        infos = archive.infolist()
        names = [info.filename for info in infos]
        files = sorted(name for name in names if not name.endswith("/"))
        folders = sorted(name for name in names if name.endswith("/"))
        if files != sorted(expected):
            fail(f"holds {files}, not {sorted(expected)}")
        wanted_folders = sorted({name.rsplit("/", 1)[0] + "/" for name in expected if "/" in name})
        if folders != wanted_folders:
            fail(f"has the folders {folders}, not {wanted_folders}")
        if names != sorted(names):
            fail("its entries are not in sorted order")
        for info in infos:
            if info.date_time != (1980, 1, 1, 0, 0, 0):
                fail(f"{info.filename} is dated {info.date_time}")
            if info.extra:
                fail(f"{info.filename} carries extra fields")
        for name, source in expected.items():
            with open(source, "rb") as file:
                want = file.read()
            got = archive.read(name)
            if name.lower().endswith((".txt", ".cfg")):
                if b"\n" in got.replace(b"\r\n", b""):
                    fail(f"{name} has line ends without a carriage return")
                want = want.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            if got != want:
                fail(f"{name} differs from {source}")
    print(f"check_archive: {archive_path} holds {len(expected)} files as built")


if __name__ == "__main__":
    main(sys.argv[1:])
