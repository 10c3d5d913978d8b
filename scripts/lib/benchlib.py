"""What the benchmark targets share: the build, the listings, the contenders, the targets.

scripts/bench runs every target script of scripts/bench.d in the order of their names. A
target script is a Python file with a function run(bench); it compares contenders with
bench.compare (whole processes, interleaved, the median of the ratios of each round, see
pairs.py), says what it found with bench.target (a target that --check judges) and
bench.figure (a figure reported beside them), and may skip itself with bench.skip. A script
that raises is reported as a failed target and the others go on.

    def run(bench):
        listing = bench.listing(1000000)
        runs = bench.compare([bench.ls(listing), bench.sqlite_import(listing)])
        ratio = bench.ratio("sqlite3 import / ls", runs["sqlite3"], runs["ls"])
        bench.target("ls >= 10x faster than sqlite3", ratio, 10, ratio[0] >= 10)
"""

import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pairs import (Contender, interleave, machine_load, median, median_ratio,  # noqa: E402
                   per_round, ratio_text, spread_text)


class Bench:
    def __init__(self, root, build, rounds):
        self.root = root
        self.build = build
        self.rounds = rounds
        self.data_dir = os.environ.get("CSV_BENCH_DATA") or os.path.join(build, "bench-data")
        self.csvpanel = os.path.join(build, "host", "csvpanel")
        self.module = os.path.join(build, "plugin", "csvlist.so")
        self.genlisting = os.path.join(build, "tools", "genlisting")
        self.csv_bench = os.path.join(build, "bench", "csv_bench")
        self.targets = []
        self.figures = []
        self.script = None  # the target script running now
        self._inprocess = None

    # ---- listings

    def listing(self, lines, path_column=True, sorted_names=True, extra=()):
        """The file of a generated listing, made once (seed 1, as the in-process benchmarks'
        own): lines data lines, with or without a path column, names sorted or not at all;
        extra: more genlisting options, which also name the file."""
        style = "-".join(a.strip("-").replace("/", "_") for a in extra)
        name = "listing-%d-%s-%s%s.csv" % (lines, "path" if path_column else "flat",
                                          "sorted" if sorted_names else "unsorted",
                                          "-" + style if style else "")
        path = os.path.join(self.data_dir, name)
        if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(self.genlisting):
            return path
        os.makedirs(self.data_dir, exist_ok=True)
        print("generating %s" % path, flush=True)
        subprocess.run([self.genlisting, "--seed", "1", "--lines", str(lines),
                        "--path-column" if path_column else "--no-path-column",
                        "--unsorted", "0" if sorted_names else "1"] + list(extra) +
                       [path + ".tmp"], check=True)
        os.replace(path + ".tmp", path)
        return path

    def utf8_twin(self, path):
        """The listing with every byte written as its Latin-1 character in UTF-8: the same
        rows for a program that reads UTF-8 only."""
        twin = path[:-len(".csv")] + "-utf8.csv"
        if os.path.exists(twin) and os.path.getmtime(twin) >= os.path.getmtime(path):
            return twin
        with open(path, "rb") as source, open(twin + ".tmp", "wb") as target:
            for block in iter(lambda: source.read(1 << 24), b""):
                target.write(block.decode("latin-1").encode("utf-8"))
        os.replace(twin + ".tmp", twin)
        return twin

    @staticmethod
    def data_lines(path):
        with open(path, "rb") as f:
            return sum(1 for line in f if line.strip() and not line.startswith(b"#"))

    # ---- contenders

    def ls(self, listing, cpus=None, name="ls"):
        """csvpanel ls of the listing's root: open, list the root and close, as the file
        manager does when a listing is entered and left."""
        return Contender(name, [self.csvpanel, "--module", self.module, "ls", listing], cpus=cpus)

    def sqlite_import(self, listing, cpus=None, name="sqlite3"):
        """sqlite3's CSV import of the same file into a table in memory."""
        return Contender(name, ["sqlite3", ":memory:",
                                "-cmd", "CREATE TABLE t(name, size, checksum, path, tail);",
                                '.import --csv --skip 1 "%s" t' % os.path.abspath(listing),
                                "SELECT count(*) FROM t;"], cpus=cpus)

    # ---- measuring

    def compare(self, contenders, rounds=None):
        """Every contender once a round, in turn, after one round that is not counted; the
        runs of each by its name. Prints each contender's wall time with its spread."""
        rounds = rounds or self.rounds
        runs = interleave(contenders, rounds=rounds)
        for c in contenders:
            pinned = " (cpus %s)" % c.cpus if c.cpus else ""
            print("    %-28s %s, system %s, peak RSS %s" % (
                c.name + pinned, spread_text(runs[c.name]),
                spread_text(runs[c.name], "system", "ms"),
                spread_text(runs[c.name], "max_rss", "MB")), flush=True)
        return runs

    def ratio(self, text, numerators, denominators, what="wall"):
        """The median of the per-round ratios, printed with their spread."""
        ratio = median_ratio(numerators, denominators, what)
        print("    %-28s %s over %d rounds" % (text, ratio_text(ratio), len(numerators)),
              flush=True)
        return ratio

    def inprocess(self):
        """The in-process benchmarks (bench/), run once for all scripts: {name: [repetition
        results]}, each a dict of Google Benchmark's fields (seconds, counters)."""
        if self._inprocess is None:
            out = os.path.join(self.build, "bench.json")
            args = [self.csv_bench, "--benchmark_out=" + out, "--benchmark_out_format=json"]
            args += self.inprocess_args
            subprocess.run(args, check=True)
            self._inprocess = read_benchmark_json(out)
        return self._inprocess

    inprocess_args = []

    def inprocess_rounds(self, names, rounds=None):
        """In-process cases of bench/ compared as whole processes are: in interleaved rounds
        (A B C, A B C, ..., one round not counted first), each run a csv_bench of that case
        alone. {name: [seconds per round]}, a round's figure the median of the case's
        repetitions in it."""
        out = os.path.join(self.build, "bench-round.json")
        seconds = {name: [] for name in names}
        for number in range(1 + (rounds or self.rounds)):
            for name in names:
                subprocess.run([self.csv_bench, "--benchmark_filter=^%s/" % name,
                                "--benchmark_out=" + out, "--benchmark_out_format=json"],
                               check=True, stdout=subprocess.DEVNULL)
                times = [r["seconds"] for r in read_benchmark_json(out).get(name, [])
                         if "seconds" in r]
                if number > 0 and times:
                    seconds[name].append(statistics.median(times))
        return seconds

    # ---- results

    def target(self, text, value, limit, passed, note=""):
        """A target: value is a figure or a (median, lowest, highest) triple."""
        self.targets.append({"script": self.script, "target": text, "value": value,
                             "limit": limit, "pass": bool(passed), "note": note,
                             "load": machine_load()})

    def figure(self, text, value):
        self.figures.append({"script": self.script, "figure": text, "value": value})
        print("    %s: %s" % (text, value), flush=True)

    def skip(self, why):
        print("    skipped: %s" % why, flush=True)
        self.figures.append({"script": self.script, "figure": "skipped", "value": why})


def read_benchmark_json(path):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    with open(path) as f:
        report = json.load(f)
    results = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        for part in ("/iterations:", "/repeats:", "/manual_time", "/real_time"):
            name = name.split(part)[0]  # what follows the case's own name
        entry = dict(b)
        if b.get("error_occurred"):
            entry["error"] = b.get("error_message", "error")
        else:
            entry["seconds"] = b["real_time"] * scale[b["time_unit"]]
        results.setdefault(name, []).append(entry)
    return results


def spread_of(values, fmt="%.3f", unit=""):
    """'1.23 (1.10-1.40)': the median of the values with the lowest and highest."""
    values = sorted(values)
    return "%s%s (%s-%s)" % (fmt % statistics.median(values), unit, fmt % values[0],
                             fmt % values[-1])


def triple(values):
    values = sorted(values)
    return statistics.median(values), values[0], values[-1]


__all__ = ["Bench", "Contender", "machine_load", "median", "median_ratio", "per_round",
           "ratio_text", "spread_text", "spread_of", "triple", "read_benchmark_json"]
