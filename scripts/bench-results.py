#!/usr/bin/env python3
"""Writes bench/results.md from the benchmarks of one run of scripts/bench,
and the table of benchmarks in bench/README.md from the driver's table.

    bench-results.py <results.md> <README.md> <out folder> <causes.md> <name>...

The out folder holds benchmarks.txt (the driver's table, from "zbench
list"), run.txt (date, repetitions, sources, the kelvo.exe sizes measured,
times, load averages), machine.md (rows of the machine table) and, for every
benchmark named, a folder of its own with figures.md, gaps.md, details.md
and seconds (and "failed" when it could not be run). The benchmarks named
replace their rows and tables in results.md; those of the other benchmarks
are kept as they were, so that `scripts/bench NAME` refreshes one benchmark
only. The section "Earlier runs" is kept as it stands.
"""
import os
import re
import sys

FIGURES_HEAD = ("| Benchmark | measured | baseline | ratio | target | result | `scripts/bench` name |\n"
                "|---|---|---|---|---|---|---|\n")
RUNS_HEAD = ("| Benchmark | last run | took | repetitions | sources | kelvo.exe measured "
             "| load average before, after (1, 5, 15 minutes) |\n"
             "|---|---|---|---|---|---|---|\n")
README_START = "<!-- benchmarks: written by scripts/bench from the driver's table -->\n"
README_END = "<!-- /benchmarks -->\n"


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


def table(out):
    """The driver's table: sizes, benchmark lines and targets, by kind."""
    rows = {"size": [], "benchmark": [], "target": []}
    for line in read(os.path.join(out, "benchmarks.txt")).splitlines():
        cells = line.split("\t")
        if cells[0] in rows:
            rows[cells[0]].append(cells[1:])
    return rows


def duration(seconds):
    """"12 min 5 s", "45 s"; "?" when unknown."""
    try:
        s = int(round(float(seconds)))
    except ValueError:
        return "?"
    return "%d min %d s" % divmod(s, 60) if s >= 60 else "%d s" % s


def seconds_of(row):
    """The seconds of a row of the table of runs' "took" cell, or None."""
    cells = [c.strip() for c in row.strip().strip("|").split("|")]
    m = re.fullmatch(r"(?:(\d+) min )?(\d+) s", cells[2]) if len(cells) > 2 else None
    return int(m.group(1) or 0) * 60 + int(m.group(2)) if m else None


def target_text(key, bound, unit, form):
    if form == "or less":
        return "%s: %s%s or less" % (key, bound, unit)
    if form == "only from":
        return "%s: only from %s" % (key, ", ".join(bound.split()))
    return "%s: %s %s%s" % (key, form, bound, unit)


def readme_table(rows):
    """The table of benchmarks and the default sizes, for bench/README.md."""
    targets = {}
    for name, key, bound, unit, form in rows["target"]:
        targets.setdefault(name, []).append(target_text(key, bound, unit, form))
    text = ["| Name | What it measures | Baseline | Targets | Runs |\n|---|---|---|---|---|\n"]
    for name, when, partner, part, measures, baseline, _children in rows["benchmark"]:
        if when == "joins":
            runs = "with `%s`, by the 64-bit driver in a 64-bit prefix; its rows join `%s`'s" % (partner, partner)
        else:
            runs = when
            if part != "-":
                runs += "; a shell part, `%s`" % part
            if partner != "-":
                runs += "; runs `%s` too" % partner
        text.append("| `%s` | %s | %s | %s | %s |\n" % (name, measures, baseline,
                                                       "; ".join(targets.get(name, [])), runs))
    sizes = dict((what, value) for what, value in rows["size"])
    text.append("\nThe default sizes: %s repetitions (`ZEMBRA_BENCH_REPS`), list runs of %s entries, "
                "big lists of %s lines, a wait of %s s.\n" % (
                    sizes.get("reps", "?"), sizes.get("entries", "?"), sizes.get("lines", "?"),
                    sizes.get("wait seconds", "?")))
    return "".join(text)


def write_readme(path, rows):
    text = read(path)
    start, end = text.find(README_START), text.find(README_END)
    if start < 0 or end < start or not rows["benchmark"]:
        print("%s: no table of benchmarks written (markers or the driver's table missing)" % path,
              file=sys.stderr)
        return
    text = text[:start + len(README_START)] + readme_table(rows) + text[end:]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) < 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results, readme, out, causes, run_names = argv[1], argv[2], argv[3], argv[4], argv[5:]
    rows = table(out)
    order = [cells[0] for cells in rows["benchmark"] if cells[1] != "joins"]

    def ordered(names):
        return sorted(names, key=lambda n: order.index(n) if n in order else len(order))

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
        run_rows[name] = "| `%s` | %s | %s | %s | %s | %s | %s; %s |\n" % (
            name, state, duration(read(os.path.join(folder, "seconds")).strip()), run.get("reps", "?"),
            run.get("sources", "?"), run.get("measured", "?"), run.get("load_before", "?"),
            run.get("load_after", "?"))

    # What a plain scripts/bench runs took, each at its last run.
    every_run = [cells[0] for cells in rows["benchmark"] if cells[1] == "every run"]
    times = [seconds_of(run_rows[n]) if n in run_rows else None for n in every_run]
    full = duration(sum(times)) if every_run and None not in times else "?"

    text = ["# Benchmark results\n\n"]
    text.append(
        "Written by `scripts/bench`; its last run was on %s (%s)\n"
        "and took %s, of which %s went to building and setting up. The benchmarks of a plain\n"
        "`scripts/bench` took %s at their last runs (the table of runs gives each one's time).\n"
        "Every figure is a ratio against a baseline measured in the same run: the median of the\n"
        "repetitions, with the lowest and the highest in brackets, and the absolute figures beside it.\n"
        "Each program is started whole by the bench driver (a Windows program under Wine), so every\n"
        "time includes one process start of its own. `scripts/bench NAME` runs one benchmark and\n"
        "replaces only its rows and tables here; the table of runs says when each was run last, how\n"
        "long it took (with its 64-bit rows) and the size of each kelvo.exe it measured. See\n"
        "bench/README.md for what each benchmark does.\n\n" % (run.get("date", "?"), ", ".join("`%s`" % n for n in ordered(run_names)),
                                  duration(run.get("seconds", "?")), duration(run.get("setup_seconds", "?")), full))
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
    write_readme(readme, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
