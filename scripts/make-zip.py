#!/usr/bin/env python3
"""Writes a zip that depends on the files' bytes and names only.

    make-zip.py [--sums <name>] <out.zip> <file>...

Each file is stored under its base name, or under NAME when given as
NAME=<file> (for example x64/kelvo.exe=build-release-x64/bin/kelvo.exe), in
the order given, with one fixed date, fixed permissions and no extra fields
(no owner, no access times), so the same inputs always give the same
archive. With --sums, a last entry of that name lists the SHA-256 of every
other entry in the form that "sha256sum -c" reads.
"""
import hashlib
import os
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def add(archive, name, data):
    info = zipfile.ZipInfo(name, FIXED_DATE)
    info.create_system = 3  # Unix, so the permissions below are read
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def main(argv):
    args = argv[1:]
    sums = None
    if len(args) >= 2 and args[0] == "--sums":
        sums, args = args[1], args[2:]
    if len(args) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, files = args[0], args[1:]
    tmp = out + ".tmp"
    lines = []
    with zipfile.ZipFile(tmp, "w") as archive:
        for item in files:
            name, sep, path = item.partition("=")
            if not sep:
                name, path = os.path.basename(item), item
            with open(path, "rb") as f:
                data = f.read()
            add(archive, name, data)
            lines.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
        if sums:
            add(archive, sums, "".join(lines).encode("ascii"))
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
