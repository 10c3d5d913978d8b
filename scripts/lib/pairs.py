"""Whole-process timing for the benchmark scripts.

The machine is shared and its load comes and goes, so contenders are never timed one after
the other in blocks: each round runs every contender once (A B A B ...), and a comparison
is the median of the ratios of the same round, with the spread of those ratios beside it.

    from pairs import Contender, interleave, median_ratio, spread_text
    runs = interleave([Contender("ls", [...]), Contender("sqlite3", [...])], rounds=7)
    ratio, low, high = median_ratio(runs["sqlite3"], runs["ls"], "wall")
"""

import os
import statistics
import subprocess
import time


class Contender:
    """A command to time: argv, and optionally the CPUs to pin it to and its environment."""

    def __init__(self, name, argv, cpus=None, env=None, stdin=None, ok=(0,)):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.cpus = cpus
        self.env = env
        self.stdin = stdin
        self.ok = ok


class Run:
    """One whole process: wall, user and system seconds, peak resident bytes."""

    def __init__(self, wall, user, system, max_rss, status, stderr):
        self.wall = wall
        self.user = user
        self.system = system
        self.max_rss = max_rss
        self.status = status
        self.stderr = stderr

    def get(self, what):
        return getattr(self, what)


def run_once(contender):
    argv = contender.argv
    if contender.cpus:
        argv = ["taskset", "-c", contender.cpus] + argv
    stdin = open(contender.stdin, "rb") if contender.stdin else subprocess.DEVNULL
    started = time.perf_counter()
    child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=contender.env)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - started
    child.returncode = os.waitstatus_to_exitcode(status)
    if contender.stdin:
        stdin.close()
    if child.returncode not in contender.ok:
        raise RuntimeError("%s failed (status %d): %s" % (
            " ".join(argv), child.returncode, stderr.decode(errors="replace").strip()[:500]))
    # ru_maxrss is in KiB on Linux
    return Run(wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss * 1024,
               child.returncode, stderr)


def interleave(contenders, rounds=7, warmup=1):
    """Runs each contender once per round, in turn; returns {name: [Run per round]}.
    The warm-up rounds (page cache, first start) are run and dropped."""
    runs = {c.name: [] for c in contenders}
    for round_number in range(warmup + rounds):
        for contender in contenders:
            run = run_once(contender)
            if round_number >= warmup:
                runs[contender.name].append(run)
    return runs


def value_of(run, what):
    """A Run's figure, or a plain number (a figure made of several runs of one round)."""
    return run if isinstance(run, (int, float)) else run.get(what)


def per_round(firsts, seconds, combine, what="wall"):
    """A figure of each round made of two contenders' runs of that round, such as a program's
    time less its own start-up: combine(first, second) of their figures."""
    return [combine(value_of(a, what), value_of(b, what)) for a, b in zip(firsts, seconds)]


def median(runs, what="wall"):
    return statistics.median(value_of(r, what) for r in runs)


def median_ratio(numerators, denominators, what="wall"):
    """The median of the ratios of the same round, and the lowest and highest ratio. Either
    side may be a list of Runs or of plain per-round figures (per_round)."""
    ratios = sorted(value_of(n, what) / max(value_of(d, what), 1e-9)
                    for n, d in zip(numerators, denominators))
    return statistics.median(ratios), ratios[0], ratios[-1]


def spread_text(runs, what="wall", unit="s"):
    """'0.170 s (0.160-0.210)': the median with the lowest and highest value."""
    values = sorted(value_of(r, what) for r in runs)
    scale, fmt = {"s": (1.0, "%.3f"), "ms": (1e3, "%.1f"), "MB": (1e-6, "%.1f")}[unit]
    return "%s %s (%s-%s)" % (fmt % (statistics.median(values) * scale), unit,
                              fmt % (values[0] * scale), fmt % (values[-1] * scale))


def ratio_text(ratio):
    median_value, low, high = ratio
    return "%.2f (%.2f-%.2f)" % (median_value, low, high)


def machine_load():
    """The one-minute load average and the number of CPUs, for the report."""
    return "%.1f on %d CPUs" % (os.getloadavg()[0], os.cpu_count())
