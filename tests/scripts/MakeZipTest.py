#!/usr/bin/env python3
"""scripts/make-zip.py as the release uses it: every entry in the one top
folder, dated as SOURCE_DATE_EPOCH says, the same bytes from the same
inputs, SHA256SUMS naming the entries from that folder so that
"sha256sum -c" passes there, and no zip at all when a Markdown entry links
to a file that the zip would not hold or when no date is given.

    MakeZipTest.py <project folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

faults = []


def check(ok, what):
    if not ok:
        faults.append(what)


# 2023-11-14 22:13:20 UTC, an even second (a zip keeps its seconds to 2).
EPOCH = "1700000000"
EPOCH_DATE = (2023, 11, 14, 22, 13, 20)


def make_zip(root, work, *args, epoch=EPOCH):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    run = subprocess.run([sys.executable, os.path.join(root, "scripts", "make-zip.py"), *args],
                         cwd=work, capture_output=True, text=True, env=env)
    return run.returncode, run.stderr


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(root):
    with tempfile.TemporaryDirectory() as work:
        # Links of every kind that lead somewhere: a sibling, a file one
        # folder up, a link with an anchor, an anchor alone, a web page.
        write(os.path.join(work, "README.md"),
              "[guide](docs/GUIDE.md#building) [top](#top) [web](https://example.org/a.md)\n")
        write(os.path.join(work, "docs", "GUIDE.md"), "[back](../README.md) [figures](../bench/results.md)\n")
        write(os.path.join(work, "bench", "results.md"), "figures\n")
        write(os.path.join(work, "prog.exe"), "MZ program bytes\n")
        files = ["x86/prog.exe=prog.exe", "README.md", "docs/GUIDE.md=docs/GUIDE.md",
                 "bench/results.md=bench/results.md"]
        code, err = make_zip(root, work, "--top", "kelvo-9.8", "--sums", "SHA256SUMS", "out.zip", *files)
        check(code == 0, f"a zip without dead links: exit code {code} ({err.strip()})")
        if code == 0:
            with zipfile.ZipFile(os.path.join(work, "out.zip")) as z:
                names = z.namelist()
                check(names == ["kelvo-9.8/x86/prog.exe", "kelvo-9.8/README.md", "kelvo-9.8/docs/GUIDE.md",
                                "kelvo-9.8/bench/results.md", "kelvo-9.8/SHA256SUMS"],
                      f"entries not all in the top folder, in order: {names}")
                dates = {info.filename: info.date_time for info in z.infolist()}
                check(all(d == EPOCH_DATE for d in dates.values()),
                      f"entries not dated {EPOCH_DATE} as SOURCE_DATE_EPOCH says: {dates}")
                z.extractall(os.path.join(work, "unpacked"))
            sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=os.path.join(work, "unpacked", "kelvo-9.8"),
                                  capture_output=True, text=True)
            check(sums.returncode == 0 and sums.stdout.count(": OK") == 4,
                  f"sha256sum -c in the top folder: exit code {sums.returncode} ({sums.stdout}{sums.stderr})")

        # The same inputs give the same bytes, also written again later;
        # a date before 1980 is the start of 1980, the first a zip holds.
        shutil.copy(os.path.join(work, "out.zip"), os.path.join(work, "first.zip"))
        code, err = make_zip(root, work, "--top", "kelvo-9.8", "--sums", "SHA256SUMS", "out.zip", *files)
        with open(os.path.join(work, "first.zip"), "rb") as a, open(os.path.join(work, "out.zip"), "rb") as b:
            check(code == 0 and a.read() == b.read(), "the same inputs gave a zip of other bytes")
        code, err = make_zip(root, work, "old.zip", "prog.exe", epoch="0")
        if code == 0:
            with zipfile.ZipFile(os.path.join(work, "old.zip")) as z:
                check(z.infolist()[0].date_time == (1980, 1, 1, 0, 0, 0),
                      f"a date before 1980: {z.infolist()[0].date_time}")
        else:
            check(False, f"SOURCE_DATE_EPOCH=0: exit code {code} ({err.strip()})")

        # Without a date, or with one that is no number, no zip.
        for epoch in (None, "", "yesterday"):
            out = os.path.join(work, "undated.zip")
            code, err = make_zip(root, work, out, "prog.exe", epoch=epoch)
            check(code == 2 and not os.path.exists(out),
                  f"SOURCE_DATE_EPOCH [{epoch}]: exit code {code}, zip written: {os.path.exists(out)}")

        # The guide links to a page that is left out, and the README to a
        # folder's file by a wrong relative path: no zip, both named.
        out = os.path.join(work, "dead.zip")
        write(os.path.join(work, "README.md"), "[guide](docs/GUIDE.md) [causes](causes.md)\n")
        code, err = make_zip(root, work, "--top", "kelvo-9.8", out, "README.md", "docs/GUIDE.md=docs/GUIDE.md")
        check(code == 1, f"dead links: exit code {code}, not 1")
        check(not os.path.exists(out) and not os.path.exists(out + ".tmp"), "dead links: a zip was written")
        for line in ("docs/GUIDE.md: ../bench/results.md", "README.md: causes.md"):
            check(line in err, f"dead links: [{line}] not named ({err.strip()})")
        check("docs/GUIDE.md: ../README.md" not in err, "dead links: a link to a file the zip holds was named")

    for fault in faults:
        print(f"FAIL: {fault}")
    if faults:
        return 1
    print("make-zip.py puts every entry in the top folder, dated as SOURCE_DATE_EPOCH says,"
          " the same bytes each time, sums them for sha256sum -c there and refuses dead links"
          " or a missing date: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
