#!/usr/bin/env python3
"""Turns one results folder of bench/run_bench.sh into a markdown report.

Reads, per command group (a corpus or "listing"): GROUP.commands (name and
command line), GROUP-roundN.json (hyperfine, one run per command per round),
GROUP.memory (peak resident size from /usr/bin/time and the result of the
check against the corpus), and the corpus manifest; plus strace and perf
summaries when the run made them. Prints the report on standard output.
"""

import glob
import json
import os
import re
import statistics
import sys

PEERS = ["cp -r", "tar -xf tar", "bsdtar -xf zip", "unzip -q zip"]


def read_pairs(path):
    """Lines "key value..." as a dict; missing file gives {}."""
    try:
        with open(path) as source:
            return dict(line.rstrip("\n").split(" ", 1) for line in source if " " in line)
    except OSError:
        return {}


def read_tabbed(path):
    try:
        with open(path) as source:
            return [line.rstrip("\n").split("\t") for line in source if line.strip()]
    except OSError:
        return []


class Group:
    """The timings, peak memory and checks of one group of commands."""

    def __init__(self, results, name):
        self.name = name
        self.files = 0
        self.order = [row[0] for row in read_tabbed(os.path.join(results, name + ".commands"))]
        self.times = {command: [] for command in self.order}
        # Also per round, every command's time: for paired comparisons of
        # builds that ran in the same rounds.
        self.rounds = []
        for path in sorted(glob.glob(os.path.join(results, name + "-round*.json"))):
            with open(path) as source:
                round_results = json.load(source)["results"]
            for result in round_results:
                self.times.setdefault(result["command"], []).extend(result["times"])
            self.rounds.append({result["command"]: statistics.median(result["times"])
                                for result in round_results})
        self.memory = {}
        self.check = {}
        for row in read_tabbed(os.path.join(results, name + ".memory")):
            self.memory[row[0]] = int(row[1]) if len(row) > 1 and row[1].isdigit() else None
            self.check[row[0]] = row[2] if len(row) > 2 else ""

    def median(self, command):
        samples = self.times.get(command)
        return statistics.median(samples) if samples else None


def seconds(value):
    return "-" if value is None else "%.3f" % value


def ratio(value, reference):
    if value is None or not reference:
        return "-"
    return "%.2fx" % (value / reference)


def extraction_table(group, manifest):
    files = int(manifest.get("files", "0"))
    size_bytes = int(manifest.get("bytes", "0"))
    peers = [peer for peer in PEERS if group.median(peer)]
    lines = ["| command | median s | min..max s | MB/s | files/s | peak RSS MiB | "
             + " | ".join("vs " + peer for peer in peers) + " | check |",
             "|---" * (7 + len(peers)) + "|"]
    for command in group.order:
        samples = group.times.get(command, [])
        median = group.median(command)
        rss = group.memory.get(command)
        cells = [command, seconds(median),
                 "%s..%s" % (seconds(min(samples)), seconds(max(samples))) if samples else "-",
                 "%.0f" % (size_bytes / 1e6 / median) if median else "-",
                 "%.0f" % (files / median) if median else "-",
                 "%.1f" % (rss / 1024) if rss else "-"]
        cells += [ratio(median, group.median(peer)) for peer in peers]
        cells.append(group.check.get(command, ""))
        lines.append("| " + " | ".join(cell.replace("|", "\\|") for cell in cells) + " |")
    return "\n".join(lines)


def default_workers(meta):
    """The workers of a run without -j: one per core, at most 10
    (max_default_extraction_workers in src/output/worker_count.h)."""
    return min(int(meta.get("cores", "1") or 1), 10)


def ceiling_table(group, ceiling, manifest, workers):
    """Per packing: one thread decoding every entry from the page cache and
    writing nothing (the decode ceiling), and the extraction with the default
    workers against that ceiling spread over them: the rest is the engine's
    share (files, folders, the walk)."""
    size_bytes = int(manifest.get("bytes", "0"))
    lines = ["| packing | decode ceiling s (one thread, -t -j 1) | decode MB/s | "
             "extraction s (%d workers) | ceiling / %d s | decode share of the extraction |"
             % (workers, workers), "|---|---|---|---|---|---|"]
    for packing in PACKINGS:
        decode = ceiling.median("decode " + packing)
        extraction = group.median("unveq " + packing)
        if not decode:
            continue
        spread = decode / workers
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            packing, seconds(decode), "%.0f" % (size_bytes / 1e6 / decode),
            seconds(extraction), seconds(spread),
            "%.0f %%" % (100 * spread / extraction) if extraction else "-"))
    return "\n".join(lines)


def listing_table(group, manifest):
    lines = ["| command | median s | min..max s | peak RSS MiB | vs unzip -l |",
             "|---|---|---|---|---|"]
    for command in group.order:
        samples = group.times.get(command, [])
        rss = group.memory.get(command)
        lines.append("| %s | %s | %s | %s | %s |" % (
            command, seconds(group.median(command)),
            "%s..%s" % (seconds(min(samples)), seconds(max(samples))) if samples else "-",
            "%.1f" % (rss / 1024) if rss else "-",
            ratio(group.median(command), group.median("unzip -l"))))
    return "%s entries\n\n%s" % (manifest.get("files", "?"), "\n".join(lines))


# (description, group, command, peer, limit, kind): kind "time" wants
# median(command) <= limit x median(peer); "below" wants it under the peer.
# "unveq ..." runs with the default workers, one per core (at most 10);
# "unveq -j 1 ..." is the run without workers, held to the aims it had
# before there were any.
TARGETS = [
    ("mixed, raw deflate vs bsdtar -xf on the zip", "mixed", "unveq raw", "bsdtar -xf zip",
     0.15, "time"),
    ("small, raw deflate vs bsdtar -xf on the zip", "small", "unveq raw", "bsdtar -xf zip",
     0.08, "time"),
    ("small, LZW vs bsdtar -xf on the zip", "small", "unveq lzw", "bsdtar -xf zip", 0.10,
     "time"),
    ("small, stored vs tar -xf of the tar", "small", "unveq stored", "tar -xf tar", 0.15,
     "time"),
    ("large, raw deflate vs bsdtar -xf on the zip", "large", "unveq raw", "bsdtar -xf zip",
     0.2, "time"),
    ("listing vs unzip -l", "listing", "unveq -l", "unzip -l", 0.1, "time"),
    ("mixed, -j 1, raw deflate vs bsdtar -xf on the zip", "mixed", "unveq -j 1 raw",
     "bsdtar -xf zip", 0.85, "time"),
    ("mixed, -j 1, raw deflate vs unzip -q", "mixed", "unveq -j 1 raw", "unzip -q zip", 1.0,
     "below"),
    ("small, -j 1, raw deflate vs bsdtar -xf on the zip", "small", "unveq -j 1 raw",
     "bsdtar -xf zip", 0.5, "time"),
    ("small, -j 1, stored vs tar -xf of the tar", "small", "unveq -j 1 stored", "tar -xf tar",
     0.9, "time"),
    ("mixed, stored vs cp -r", "mixed", "unveq stored", "cp -r", 1.2, "time"),
    ("large, LZW output rate >= 2x uncompress (end to end, same output bytes)", "large",
     "unveq lzw", "uncompress", 0.5, "time"),
    ("large, stored vs cp -r", "large", "unveq stored", "cp -r", 1.5, "time"),
]

# A run pinned to two cores as a whole (taskset -c 0,1 around run_bench.sh,
# peers too; the default is then 2 workers) is held to these instead of the
# default-worker rows above.
TWO_CORE_TARGETS = [
    ("two cores: mixed, raw deflate vs bsdtar -xf on the zip", "mixed", "unveq raw",
     "bsdtar -xf zip", 0.45, "time"),
    ("two cores: small, raw deflate vs bsdtar -xf on the zip", "small", "unveq raw",
     "bsdtar -xf zip", 0.30, "time"),
    ("two cores: small, stored vs tar -xf of the tar", "small", "unveq stored", "tar -xf tar",
     0.60, "time"),
    ("two cores: large, raw deflate vs bsdtar -xf on the zip", "large", "unveq raw",
     "bsdtar -xf zip", 0.5, "time"),
]

# The default-worker rows that the two-core goals replace on two cores.
DEFAULT_WORKER_ROWS = 6


def targets_for(meta):
    if meta.get("cores") == "2":
        return TWO_CORE_TARGETS + TARGETS[DEFAULT_WORKER_ROWS:]
    return TARGETS


# The largest peak resident size any run of this build may reach.
PEAK_RSS_LIMIT_KIB = 64 * 1024

# A build is "not slower" than the baseline when the median of its per-round
# time ratios stays within this noise margin.
NOISE_MARGIN = 1.03

PACKINGS = ["stored", "raw", "zlib", "lzw"]


def paired_ratios(group, command, reference):
    """Per round, command time over reference time (both ran in that round)."""
    return [times[command] / times[reference] for times in group.rounds
            if command in times and reference in times and times[reference] > 0]


def peak_rss_row(groups):
    peaks = [(rss, "%s %s" % (name, command)) for name, group in groups.items()
             for command, rss in group.memory.items()
             if rss and command.startswith("unveq ")]
    if not peaks:
        return "| peak RSS of every unveq run | not measured | | |"
    peak, where = max(peaks)
    return "| peak RSS of every unveq run | %.1f MiB (%s) | < %d MiB | %s |" % (
        peak / 1024, where, PEAK_RSS_LIMIT_KIB // 1024,
        "met" if peak < PEAK_RSS_LIMIT_KIB else "MISSED")


def baseline_rows(groups):
    rows = []
    for name, group in groups.items():
        for packing in PACKINGS:
            ratios = paired_ratios(group, "unveq " + packing, "baseline " + packing)
            if not ratios:
                continue
            measured = statistics.median(ratios)
            rows.append("| %s, %s vs the baseline build (median of per-round ratios, %.2f..%.2f)"
                        " | %.2fx | <= %.2fx | %s |" % (
                            name, packing, min(ratios), max(ratios), measured, NOISE_MARGIN,
                            "met" if measured <= NOISE_MARGIN else "MISSED"))
    return rows


def targets_table(groups, meta):
    lines = ["| target | measured | limit | result |", "|---|---|---|---|"]
    for description, group_name, command, peer, limit, kind in targets_for(meta):
        group = groups.get(group_name)
        if not group or not group.median(command) or not group.median(peer):
            lines.append("| %s | not measured | | |" % description)
            continue
        measured = group.median(command) / group.median(peer)
        passed = measured < limit if kind == "below" else measured <= limit
        bound = ("< %.2fx" if kind == "below" else "<= %.2fx") % limit
        lines.append("| %s | %.2fx | %s | %s |" % (description, measured, bound,
                                                   "met" if passed else "MISSED"))
    lines.append(peak_rss_row(groups))
    lines += baseline_rows(groups)
    return "\n".join(lines)


def variants_table(groups):
    """Each build variant against this build, per corpus and packing: the
    median of per-round ratios, and the difference per extracted file."""
    lines = ["| corpus | variant | packing | median s | this build s | ratio (per round) | "
             "difference per file |", "|---|---|---|---|---|---|---|"]
    found = False
    for name, group in groups.items():
        files = group.files
        variants = sorted({command.rsplit(" ", 1)[0] for command in group.order
                           if not command.startswith("unveq ")
                           and command.rsplit(" ", 1)[-1] in PACKINGS})
        for variant in variants:
            for packing in PACKINGS:
                command, reference = variant + " " + packing, "unveq " + packing
                ratios = paired_ratios(group, command, reference)
                if not ratios:
                    continue
                found = True
                difference = group.median(command) - group.median(reference)
                lines.append("| %s | %s | %s | %s | %s | %.3fx (%.2f..%.2f) | %+.1f us |" % (
                    name, variant, packing, seconds(group.median(command)),
                    seconds(group.median(reference)), statistics.median(ratios), min(ratios),
                    max(ratios), difference / files * 1e6 if files else 0))
    return "\n".join(lines) if found else ""


def speedup_table(groups, meta):
    """Per corpus and packing: time with -j 1 over time on N cores (pinned
    with taskset, default workers) and on all cores (the default run), as
    the median of per-round ratios."""
    counts = [int(count) for count in meta.get("core_counts", "").split()]
    counts = [count for count in counts if count < int(meta.get("cores", "0") or 0)]
    header = ["corpus", "packing", "-j 1 s"] + ["%d cores" % count for count in counts]
    header.append("all %s cores" % meta.get("cores", "?"))
    lines = ["| " + " | ".join(header) + " |", "|---" * len(header) + "|"]
    found = False
    for name, group in groups.items():
        for packing in PACKINGS:
            reference = "unveq -j 1 " + packing
            if not group.median(reference):
                continue
            cells = [name, packing, seconds(group.median(reference))]
            commands = ["unveq %d cores %s" % (count, packing) for count in counts]
            commands.append("unveq " + packing)
            for command in commands:
                ratios = paired_ratios(group, reference, command)
                cells.append("%.2fx (%s s)" % (statistics.median(ratios),
                                               seconds(group.median(command)))
                             if ratios else "-")
            found = True
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) if found else ""


STRACE_ROW = re.compile(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(\d+)?\s*(\w+)\s*$")


def parse_strace(path):
    """{syscall: (calls, errors)} and the total from an strace -c summary."""
    calls = {}
    with open(path) as source:
        for line in source:
            match = STRACE_ROW.match(line)
            if match:
                calls[match.group(3)] = (int(match.group(1)), int(match.group(2) or 0))
    total = calls.pop("total", (sum(c for c, _ in calls.values()), 0))
    return calls, total


def syscall_table(results, manifest):
    files = int(manifest.get("files", "1")) or 1
    lines = ["| command | syscalls per file | failed per file | biggest per file |",
             "|---|---|---|---|"]
    for name, path in read_tabbed(os.path.join(results, "strace.index")):
        calls, total = parse_strace(os.path.join(results, path))
        biggest = sorted(calls.items(), key=lambda item: -item[1][0])[:7]
        listed = ", ".join("%s %.2f%s" % (syscall, count / files,
                                          " (%.2f failed)" % (errors / files) if errors else "")
                           for syscall, (count, errors) in biggest)
        lines.append("| %s | %.2f | %.2f | %s |" % (name, total[0] / files, total[1] / files,
                                                      listed))
    return "\n".join(lines)


def perf_section(results):
    parts = []
    for label, tag in read_tabbed(os.path.join(results, "perf.index")):
        stat = os.path.join(results, tag + "-stat.txt")
        report = os.path.join(results, tag + "-report.txt")
        body = []
        if os.path.exists(stat):
            with open(stat) as source:
                body += [line.rstrip() for line in source
                         if re.search(r"task-clock|context-switches|page-faults|elapsed|user|sys",
                                      line)]
        if os.path.exists(report):
            with open(report) as source:
                rows = [line.rstrip() for line in source if not line.startswith("#")]
            body += [""] + rows[:60]
        parts.append("### unveq, %s\n\n```\n%s\n```" % (label, "\n".join(body)))
    return "\n\n".join(parts)


def main():
    results = sys.argv[1]
    meta = read_pairs(os.path.join(results, "meta.txt"))
    out = ["# unveq end-to-end benchmark", ""]
    out.append("scale %s, %s rounds (one run per command per round, order rotated), commit %s, "
               "%s, %s cores, load average %s at start and %s at the end, %s, hyperfine %s, %s."
               % (meta.get("scale"), meta.get("rounds"), meta.get("commit"), meta.get("cpu"),
                  meta.get("cores"), meta.get("load"), meta.get("load_end"), meta.get("filesystem"),
                  meta.get("hyperfine"), meta.get("date")))
    out.append("")
    out.append("Times are wall-clock medians of hyperfine runs; every extraction goes into a "
               "fresh empty folder prepared outside the timed part. Peak RSS comes from "
               "/usr/bin/time -f %M on one extra run, which also checks the extracted tree "
               "against the corpus with diff -r. Ratios are median over median.")
    groups = {}
    for corpus in ["mixed", "small", "large"]:
        if not os.path.exists(os.path.join(results, corpus + ".commands")):
            continue
        manifest = read_pairs(os.path.join(results, corpus + ".manifest"))
        groups[corpus] = Group(results, corpus)
        groups[corpus].files = int(manifest.get("files", "0"))
        out += ["", "## %s: %s files, %.1f MB" % (corpus, manifest.get("files"),
                                                 int(manifest.get("bytes", "0")) / 1e6), "",
                extraction_table(groups[corpus], manifest)]
        if os.path.exists(os.path.join(results, corpus + "-ceiling.commands")):
            ceiling = Group(results, corpus + "-ceiling")
            out += ["", "Decode ceiling of %s:" % corpus, "",
                    ceiling_table(groups[corpus], ceiling, manifest, default_workers(meta))]
    if os.path.exists(os.path.join(results, "listing.commands")):
        listed = meta.get("listing_corpus", "small")
        groups["listing"] = Group(results, "listing")
        out += ["", "## listing (%s corpus)" % listed, "",
                listing_table(groups["listing"],
                              read_pairs(os.path.join(results, listed + ".manifest")))]
    variants = variants_table({name: group for name, group in groups.items()
                               if name != "listing"})
    if variants:
        out += ["", "## other builds against this one (same rounds)", "",
                "baseline: %s; limits: %s (in-memory limit in bytes; 0 sends every entry "
                "through a temporary file)" % (meta.get("baseline", "-"), meta.get("limits", "-")),
                "", variants]
    speedups = speedup_table({name: group for name, group in groups.items()
                              if name != "listing"}, meta)
    if speedups:
        out += ["", "## speed-up over -j 1 (same rounds; time with -j 1 over time on N cores, "
                "median of per-round ratios, with the median time)", "",
                "Runs on N cores are pinned to the first N with taskset, and take one worker "
                "per core, as the default does.", "", speedups]
    out += ["", "## targets", "", targets_table(groups, meta)]
    if os.path.exists(os.path.join(results, "strace.index")):
        out += ["", "## syscalls per extracted file (strace -c -f, small corpus, one run each)",
                "", syscall_table(results, read_pairs(os.path.join(results, "small.manifest")))]
    if os.path.exists(os.path.join(results, "perf.index")):
        out += ["", "## profiles (perf stat and perf record, one run each)", "",
                perf_section(results)]
    print("\n".join(out))


if __name__ == "__main__":
    main()
