#!/usr/bin/env python3
"""Writes a zip that depends on the files' bytes and names only.

    make-zip.py [--top <folder>] [--sums <name>] <out.zip> <file>...

Each file is stored under its base name, or under NAME when given as
NAME=<file> (for example x64/kelvo.exe=build-release-x64/bin/kelvo.exe), in
the order given, every entry dated as SOURCE_DATE_EPOCH says (seconds
since 1970, taken as UTC; the release gives the date of the last commit),
with fixed permissions and no extra fields (no owner, no access times), so
the same inputs always give the same archive and the files show a real
date. Without SOURCE_DATE_EPOCH no zip is written (exit code 2). With --top, every entry is stored in that one folder. With --sums,
a last entry of that name (in the same folder) lists the SHA-256 of every
other entry, named from that folder, in the form that "sha256sum -c" reads.
A Markdown entry that links to a file the zip does not hold stops the zip
from being written (exit code 1).
"""
import hashlib
import os
import posixpath
import re
import sys
import time
import zipfile

# A zip's dates begin with 1980; its seconds are kept to 2.
ZIP_EPOCH = 315532800
# A Markdown link's target: [text](target).
LINK = re.compile(r"\]\(([^)\s]+)\)")
# A target with a scheme (https:, mailto:) is no file of the zip.
SCHEME = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:")


def entry_date(epoch):
    """The date of every entry, from SOURCE_DATE_EPOCH's seconds."""
    return time.gmtime(max(epoch, ZIP_EPOCH))[:6]


def add(archive, name, data, date):
    info = zipfile.ZipInfo(name, date)
    info.create_system = 3  # Unix, so the permissions below are read
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def dead_links(entries):
    """The links of the Markdown entries that lead to no entry, as
    "entry: target" lines."""
    dead = []
    for name, data in entries.items():
        if not name.endswith(".md"):
            continue
        for target in LINK.findall(data.decode("utf-8")):
            path = target.split("#", 1)[0]
            if not path or SCHEME.match(target):
                continue
            if posixpath.normpath(posixpath.join(posixpath.dirname(name), path)) not in entries:
                dead.append(f"{name}: {target}")
    return dead


def main(argv):
    args = argv[1:]
    top = sums = None
    while len(args) >= 2 and args[0] in ("--top", "--sums"):
        if args[0] == "--top":
            top = args[1]
        else:
            sums = args[1]
        args = args[2:]
    if len(args) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, files = args[0], args[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        print("make-zip.py: SOURCE_DATE_EPOCH must give the entries' date in seconds since 1970"
              f" (it is [{epoch}])", file=sys.stderr)
        return 2
    date = entry_date(int(epoch))
    entries = {}
    for item in files:
        name, sep, path = item.partition("=")
        if not sep:
            name, path = os.path.basename(item), item
        with open(path, "rb") as f:
            entries[name] = f.read()
    dead = dead_links(entries)
    if dead:
        print(f"make-zip.py: {out} not written; links to files it would not hold:", file=sys.stderr)
        for line in dead:
            print(f"  {line}", file=sys.stderr)
        return 1
    prefix = top.rstrip("/") + "/" if top else ""
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as archive:
        for name, data in entries.items():
            add(archive, prefix + name, data, date)
        if sums:
            lines = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                            for name, data in entries.items())
            add(archive, prefix + sums, lines.encode("ascii"), date)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
