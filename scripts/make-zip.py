#!/usr/bin/env python3
"""Writes a zip that depends on the files' bytes and names only.

    make-zip.py <out.zip> <file>...

Each file is stored under its base name, in the order given, with one fixed
date, fixed permissions and no extra fields (no owner, no access times), so
the same inputs always give the same archive.
"""
import os
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, files = argv[1], argv[2:]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as archive:
        for path in files:
            info = zipfile.ZipInfo(os.path.basename(path), FIXED_DATE)
            info.create_system = 3  # Unix, so the permissions below are read
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
