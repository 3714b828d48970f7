#!/usr/bin/python3
"""Builds of the service side by side, in one run: the single-linter
benchmarks, the concurrent checks and the memory bursts, each figure with its
ratio over the builds named as references.

Each build is a build folder (the one `cmake -B` made) with a label, usually
the commit it was built from:

  bench/side_by_side.py --build b5f2fae /work/prev/b5f2fae/build \\
                        --build 0ff5c50 /work/prev/0ff5c50/build concurrency \\
                        --build 62ce447 /work/prev/62ce447/build \\
                        --build tree build \\
                        --ref b5f2fae --ref 62ce447 --ref 0ff5c50

A build's optional third word limits it to some parts (comma-separated:
lint, concurrency, memory); by default it takes part in every part asked for
(--parts, all three by default). The parts, in this order:

  lint         bench/lint/lint_bench, one process at a time pinned to one core
               (--core, taskset), the builds in turn and their order rotated
               from run to run, --lint-runs runs (5); each row the median of
               the runs: the cold check, the warm check, the same request
               again, an edit of the long contract, word usage cold and warm
               (processor time of the benchmark's thread, or wall time with
               --time real), and what a linter keeps of a 1 MB and a 3 MB
               contract (BM_KeptContract, MB as the allocator measured it).
  concurrency  bench/lint/lint_concurrency_bench, the builds in turn,
               --concurrency-runs runs (3); lines a second of the general
               checks and the word-usage checks at each number of requests at
               once, the median of the runs.
  memory       bench/memory/rounds.py with its burst rows (--rows: by default
               the bursts of distinct contracts), every row run for each build
               in turn on a fresh service (--rounds is handed to it); the
               resident set idle after the bursts over the one before them,
               and the peak.

Ratios, each build over the references listed before it: speed over a reference (its time over this one's, or this one's
lines a second over its: above 1 is faster), and memory over a reference
(this one's megabytes over its: below 1 is smaller). A row a build does not
have (an older lint_bench without BM_KeptContract) shows "-".

Every program's own output is kept in --out (a new folder by default, named
at the start). The contracts of the memory rows, and the tarn configuration,
come from --tools (by default this tree's build), so that every build gets
the same requests. Figures of speed mean little while the machine is busy
with other work: the run prints the load average at its start and end.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PARTS = ("lint", "concurrency", "memory")

# lint_bench rows: (the name the run reports, what the table calls it, the
# figure: a time, or a counter with its unit).
LINT_ROWS = [
    ("BM_CheckCold/families:1", "cold check (ms)", None),
    ("BM_CheckWarm/families:1", "warm check (ms)", None),
    ("BM_CheckRemembered", "the same request again (ms)", None),
    ("BM_EditLongContract/real_time", "an edit of the long contract (ms)", None),
    ("BM_WordUsageCheckCold", "word usage cold (ms)", None),
    ("BM_WordUsageCheckWarm", "word usage warm (ms)", None),
    ("BM_KeptContract/bytes:1000000/iterations:1", "kept 1 MB contract (MB)", "measured_mb"),
    ("BM_KeptContract/bytes:3000000/iterations:1", "kept 3 MB contract (MB)", "measured_mb"),
]
LINT_FILTER = ("^(BM_CheckCold/families:1|BM_CheckWarm/families:1|BM_CheckRemembered|BM_EditLongContract"
               "|BM_WordUsageCheckCold|BM_WordUsageCheckWarm|BM_KeptContract/bytes:(1000000|3000000)/)")
CONCURRENCY_FILTER = "^BM_Concurrent(LintCheck|WordUsage)/"
MEMORY_ROWS = "docs1m-h1,docs1m-h2c,docs3m-h1,docs3m-h2c,docs200k-h1,prh1m-h1,prh1m-h2c"


class Build:
    def __init__(self, label, folder, parts):
        self.label, self.folder, self.parts = label, os.path.abspath(folder), parts

    def path(self, *parts):
        return os.path.join(self.folder, *parts)


def log_load(what):
    with open("/proc/loadavg") as f:
        print(f"{what}: load average {' '.join(f.read().split()[:3])}", flush=True)


def run_benchmark(program, args, out_json, log, pin=None):
    """Runs a Google Benchmark program; its runs by name, or None when it failed."""
    command = ([f"taskset", "-c", str(pin)] if pin is not None else []) + [program] + args + [
        f"--benchmark_out={out_json}", "--benchmark_out_format=json"]
    with open(log, "w") as f:
        done = subprocess.run(command, stdout=f, stderr=subprocess.STDOUT)
    if done.returncode != 0 or not os.path.exists(out_json):
        print(f"  {program} failed (status {done.returncode}), see {log}", flush=True)
        return None
    with open(out_json) as f:
        report = json.load(f)
    return {b["name"]: b for b in report["benchmarks"] if b.get("run_type", "iteration") == "iteration"
            and not b.get("error_occurred")}


def in_turn(builds, runs):
    """(run, build) in order: the builds in turn, their order rotated from run to run."""
    for r in range(runs):
        for i in range(len(builds)):
            yield r, builds[(r + i) % len(builds)]


def to_ms(b, key):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b[key] * scale


def median_or_none(values):
    return statistics.median(values) if values else None


def show(v, digits=None):
    if v is None:
        return "-"
    if digits is None:
        digits = 3 if v < 1 else 2 if v < 10 else 1 if v < 1000 else 0
    return f"{v:,.{digits}f}"


def print_table(title, builds, rows, refs, ratio_kind):
    """rows: (name, {label: value}); ratio_kind 'time' (ref/value), 'rate' (value/ref) or 'size' (value/ref)."""
    print(f"\n{title}")
    order = [b.label for b in builds]
    ref_labels = [r for r in refs if r in order]
    # Each build over the references listed before it.
    pairs = [(b.label, r) for b in builds for r in ref_labels if order.index(r) < order.index(b.label)]
    header = ["row"] + order + [f"{b} over {r}" for b, r in pairs]
    print("| " + " | ".join(header) + " |")
    print("|" + " --- |" * len(header))
    for name, values in rows:
        cells = [name] + [show(values.get(label)) for label in order]
        for label, r in pairs:
            v, ref = values.get(label), values.get(r)
            if v is None or ref is None or v == 0 or ref == 0:
                cells.append("-")
            else:
                cells.append(f"{(ref / v if ratio_kind == 'time' else v / ref):.2f}")
        print("| " + " | ".join(cells) + " |", flush=True)


def lint_part(builds, args, out):
    builds = [b for b in builds if os.access(b.path("bench/lint/lint_bench"), os.X_OK)]
    figures = {b.label: {} for b in builds}
    for r, b in in_turn(builds, args.lint_runs):
        stem = os.path.join(out, f"lint-{b.label}-{r + 1}")
        print(f"lint_bench run {r + 1}/{args.lint_runs}: {b.label}", flush=True)
        runs = run_benchmark(b.path("bench/lint/lint_bench"), [f"--benchmark_filter={LINT_FILTER}"], stem + ".json",
                             stem + ".txt", pin=args.core)
        for name, _, counter in LINT_ROWS:
            if runs and name in runs:
                v = runs[name][counter] if counter else to_ms(runs[name], f"{args.time}_time")
                figures[b.label].setdefault(name, []).append(v)
    time_rows = [(f"{title}, median of {args.lint_runs}", {b.label: median_or_none(figures[b.label].get(name, []))
                                                           for b in builds})
                 for name, title, counter in LINT_ROWS if not counter]
    size_rows = [(title, {b.label: median_or_none(figures[b.label].get(name, [])) for b in builds})
                 for name, title, counter in LINT_ROWS if counter]
    print_table(f"lint_bench, one core ({args.time} time); ratio: speed over the reference", builds, time_rows,
                args.ref, "time")
    print_table("lint_bench, what a linter keeps (measured MB); ratio: size over the reference", builds, size_rows,
                args.ref, "size")


def concurrency_part(builds, args, out):
    builds = [b for b in builds if os.access(b.path("bench/lint/lint_concurrency_bench"), os.X_OK)]
    figures = {b.label: {} for b in builds}
    for r, b in in_turn(builds, args.concurrency_runs):
        stem = os.path.join(out, f"concurrency-{b.label}-{r + 1}")
        print(f"lint_concurrency_bench run {r + 1}/{args.concurrency_runs}: {b.label}", flush=True)
        runs = run_benchmark(b.path("bench/lint/lint_concurrency_bench"), [f"--benchmark_filter={CONCURRENCY_FILTER}"],
                             stem + ".json", stem + ".txt")
        for name, run in (runs or {}).items():
            figures[b.label].setdefault(name, []).append(run["items_per_second"])
    names = sorted({n for f in figures.values() for n in f},
                   key=lambda n: (n.split("/")[0], int(re.search(r"requests:(\d+)", n).group(1))))
    rows = []
    for name in names:
        family = "general checks" if name.startswith("BM_ConcurrentLintCheck") else "word usage"
        at_once = re.search(r"requests:(\d+)", name).group(1)
        rows.append((f"{family}, {at_once} at once (lines/s)",
                     {b.label: median_or_none(figures[b.label].get(name, [])) for b in builds}))
    print_table(f"lint_concurrency_bench, median of {args.concurrency_runs}; ratio: speed over the reference",
                builds, rows, args.ref, "rate")


def memory_part(builds, args, out):
    builds = [b for b in builds if os.access(b.path("nima-server/nima-server"), os.X_OK)]
    command = [sys.executable, os.path.join(ROOT, "bench/memory/rounds.py"), "--build", args.tools, "--rows", args.rows]
    if args.rounds:
        command += ["--rounds", str(args.rounds)]
    for b in builds:
        command += ["--server", b.label, b.path("nima-server/nima-server")]
    print("rounds.py: " + " ".join(command[2:]), flush=True)
    log = os.path.join(out, "memory.txt")
    rows = {}
    with open(log, "w") as f:
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in proc.stdout:
            f.write(line)
            f.flush()
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if line.startswith("|") and len(cells) > 5 and cells[0] not in ("row", "---"):
                row, label = cells[0], cells[1]
                before, idle, peak, idle_over = cells[2], cells[-4], cells[-3], cells[-2]
                rows.setdefault(row, {})[label] = (float(before), float(idle), float(peak), float(idle_over))
                print(f"  {row} {label}: before {before}, idle {idle} ({idle_over}), peak {peak}", flush=True)
            elif line.startswith("    "):
                print(line.rstrip(), flush=True)
        status = proc.wait()
    if status != 0:
        print(f"rounds.py ended with status {status}: a row failed, see {log}", flush=True)
    order = [r for r in args.rows.split(",") if r in rows]
    print_table("rounds.py: idle after the bursts over before them (MB); ratio: size over the reference", builds,
                [(r, {label: v[3] for label, v in rows[r].items()}) for r in order], args.ref, "size")
    print_table("rounds.py: peak resident set (VmHWM, MB); ratio: size over the reference", builds,
                [(r, {label: v[2] for label, v in rows[r].items()}) for r in order], args.ref, "size")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", nargs="+", action="append", required=True, metavar="LABEL FOLDER [PARTS]")
    p.add_argument("--ref", action="append", default=[], help="a build's label to give ratios over (repeatable)")
    p.add_argument("--parts", default=",".join(PARTS))
    p.add_argument("--lint-runs", type=int, default=5)
    p.add_argument("--concurrency-runs", type=int, default=3)
    p.add_argument("--core", type=int, default=(os.cpu_count() or 1) - 1, help="the core lint_bench runs on")
    p.add_argument("--time", choices=("cpu", "real"), default="cpu")
    p.add_argument("--rows", default=MEMORY_ROWS, help="rounds.py rows")
    p.add_argument("--rounds", type=int, help="rounds.py --rounds (by default each row's own)")
    p.add_argument("--tools", default=os.path.join(ROOT, "build"),
                   help="build whose lint_contract_prose and law_links_test_config make the memory rows' requests")
    p.add_argument("--out", help="folder for every program's own output")
    args = p.parse_args()

    builds = []
    for spec in args.build:
        if len(spec) not in (2, 3):
            p.error("--build takes LABEL FOLDER [PARTS]")
        parts = spec[2].split(",") if len(spec) == 3 else list(PARTS)
        unknown = [x for x in parts if x not in PARTS]
        if unknown:
            p.error(f"unknown part {unknown[0]}: one of {', '.join(PARTS)}")
        builds.append(Build(spec[0], spec[1], parts))
    for r in args.ref:
        if r not in {b.label for b in builds}:
            p.error(f"--ref {r}: no build has that label")
    out = args.out or tempfile.mkdtemp(prefix="side-by-side-")
    os.makedirs(out, exist_ok=True)
    print(f"output of every program in {out}")
    log_load("start")
    started = time.monotonic()
    asked = args.parts.split(",")
    for part, run in (("lint", lint_part), ("concurrency", concurrency_part), ("memory", memory_part)):
        if part in asked:
            taking = [b for b in builds if part in b.parts]
            if taking:
                run(taking, args, out)
    log_load(f"end, after {(time.monotonic() - started) / 60:.0f} min")
    return 0


if __name__ == "__main__":
    sys.exit(main())
