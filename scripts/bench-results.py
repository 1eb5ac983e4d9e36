#!/usr/bin/env python3
"""Writes bench/results.md from the benchmarks of one run of scripts/bench.

    bench-results.py <results.md> <out folder> <causes.md> <name>...

The out folder holds run.txt (date, repetitions, sources, load averages),
machine.md (rows of the machine table) and, for every benchmark named, a
folder of its own with figures.md, gaps.md and details.md (and "failed" when
it could not be run). The benchmarks named replace their rows and tables in
results.md; those of the other benchmarks are kept as they were, so that
`scripts/bench NAME` refreshes one benchmark only. The section "Earlier runs"
is kept as it stands.
"""
import os
import re
import sys

ORDER = ["probe", "launch", "floor", "load", "wait", "exe", "soak"]
FIGURES_HEAD = ("| Benchmark | measured | baseline | ratio | target | result | `scripts/bench` name |\n"
                "|---|---|---|---|---|---|---|\n")
RUNS_HEAD = ("| Benchmark | last run | repetitions | sources | load average before, after (1, 5, 15 minutes) |\n"
             "|---|---|---|---|---|\n")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def sections(text):
    """The text under each '## ' heading, by heading."""
    found = {}
    for m in re.finditer(r"^## (.+?)\n(.*?)(?=^## |\Z)", text, re.M | re.S):
        found[m.group(1).strip()] = m.group(2)
    return found


def name_of_row(line):
    """The benchmark name in a table row's last cell, or None."""
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    m = re.fullmatch(r"`(\w+)`", cells[-1]) if cells else None
    return m.group(1) if m else None


def first_cell_name(line):
    m = re.match(r"\|\s*`(\w+)`\s*\|", line)
    return m.group(1) if m else None


def blocks(text):
    """The marked blocks of a section, by benchmark name."""
    return {m.group(1): m.group(2)
            for m in re.finditer(r"<!-- bench:(\w+) -->\n(.*?)<!-- /bench:\1 -->\n?", text, re.S)}


def ordered(names):
    return sorted(names, key=lambda n: ORDER.index(n) if n in ORDER else len(ORDER))


def main(argv):
    if len(argv) < 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results, out, causes, run_names = argv[1], argv[2], argv[3], argv[4:]
    old = sections(read(results))
    run = dict(line.split("=", 1) for line in read(os.path.join(out, "run.txt")).splitlines() if "=" in line)

    # What the earlier runs left, by benchmark.
    figure_rows, run_rows, gaps, details = {}, {}, {}, {}
    for line in old.get("Figures", "").splitlines():
        name = name_of_row(line)
        if name and not line.startswith("| Benchmark"):
            figure_rows.setdefault(name, []).append(line + "\n")
    for line in old.get("Machine", "").splitlines():
        name = first_cell_name(line)
        if name:
            run_rows[name] = line + "\n"
    gaps.update(blocks(old.get("What keeps a figure from its target", "")))
    details.update(blocks(old.get("Where the time goes", "")))

    # This run's.
    for name in run_names:
        folder = os.path.join(out, name)
        # A benchmark that left no figures file did not finish (its driver ended early).
        failed = (os.path.exists(os.path.join(folder, "failed"))
                  or not os.path.exists(os.path.join(folder, "figures.md")))
        figure_rows[name] = [l + "\n" for l in read(os.path.join(folder, "figures.md")).splitlines() if l.strip()]
        gaps[name] = read(os.path.join(folder, "gaps.md"))
        details[name] = read(os.path.join(folder, "details.md"))
        state = "failed on " + run.get("date", "?") + ", no figures" if failed else run.get("date", "?")
        run_rows[name] = "| `%s` | %s | %s | %s | %s; %s |\n" % (
            name, state, run.get("reps", "?"), run.get("sources", "?"),
            run.get("load_before", "?"), run.get("load_after", "?"))

    text = ["# Benchmark results\n\n"]
    text.append(
        "Written by `scripts/bench`; its last run was on %s (%s). Every figure is a ratio against\n"
        "a baseline measured in the same run: the median of the repetitions, with the lowest and the\n"
        "highest in brackets, and the absolute figures beside it. Each program is started whole by\n"
        "the bench driver (a Windows program under Wine), so every time includes one process start\n"
        "of its own. `scripts/bench NAME` runs one benchmark and replaces only its rows and tables\n"
        "here; the table of runs says when each was run last. See bench/README.md for what each\n"
        "benchmark does.\n\n" % (run.get("date", "?"), ", ".join("`%s`" % n for n in ordered(run_names))))
    text.append("## Machine\n\n| | |\n|---|---|\n")
    text.append(read(os.path.join(out, "machine.md")))
    text.append("\n" + RUNS_HEAD)
    text.extend(run_rows[n] for n in ordered(run_rows))
    text.append("\n## Figures\n\n" + FIGURES_HEAD)
    for n in ordered(figure_rows):
        text.extend(figure_rows[n])
    text.append("\n## What keeps a figure from its target\n\n")
    for n in ordered(gaps):
        if gaps[n].strip():
            text.append("<!-- bench:%s -->\n%s<!-- /bench:%s -->\n" % (n, gaps[n].rstrip("\n") + "\n", n))
    text.append("\n## Where the time goes\n\n")
    for n in ordered(details):
        if details[n].strip():
            text.append("<!-- bench:%s -->\n%s<!-- /bench:%s -->\n\n" % (n, details[n].rstrip("\n") + "\n", n))
    text.append("## Why\n\n" + read(causes))
    # Figures of earlier versions of the program, kept as they were written.
    if old.get("Earlier runs", "").strip():
        text.append("\n## Earlier runs\n" + old["Earlier runs"].rstrip("\n") + "\n")
    with open(results, "w", encoding="utf-8") as f:
        f.write("".join(text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
