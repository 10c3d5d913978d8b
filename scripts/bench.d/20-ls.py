"""Whole processes on the 1M path listing: csvpanel ls against sqlite3's CSV import on all
cores, on two and on one; the system time of ls; unsorted names against sorted ones."""

from benchlib import Contender, median, spread_text, triple


def run(bench):
    big = bench.listing(1000000)
    for cpus, limit, label in ((None, 10, "unpinned"), ("0,1", 8, "two cores"),
                               ("0", None, "one core")):
        print("  ls and sqlite3, %s" % label, flush=True)
        runs = bench.compare([bench.ls(big, cpus), bench.sqlite_import(big, cpus)])
        ratio = bench.ratio("sqlite3 import / ls", runs["sqlite3"], runs["ls"])
        text = "csvpanel ls of the 1M path listing, %s, against sqlite3 import" % label
        if limit is None:
            bench.figure(text, "%.2f (%.2f-%.2f) times faster" % ratio)
        else:
            bench.target(text + " >= %dx" % limit, ratio, limit, ratio[0] >= limit)
        if cpus is None:
            system = triple(r.system for r in runs["ls"])
            bench.target("system time of a 1M ls < 50 ms", tuple(v * 1e3 for v in system), 50,
                         median(runs["ls"], "system") < 0.050)
            bench.figure("peak RSS of ls, 1M path listing", spread_text(runs["ls"], "max_rss", "MB"))
            # The same ls run after itself rather than after sqlite3: what fresh memory costs
            # depends on what the process before gave back (see README, Performance).
            again = bench.compare([bench.ls(big, name="ls after ls")])["ls after ls"]
            bench.figure("system time of a 1M ls right after another ls",
                         spread_text(again, "system", "ms"))
            # The floor: a program that only fills as much fresh memory as ls holds at its
            # peak, in small pages, each run after a sqlite3 import as ls is.
            megabytes = max(1, round(median(runs["ls"], "max_rss") / 2**20))
            fill = Contender("dd", ["dd", "if=/dev/zero", "of=/dev/null", "bs=%dM" % megabytes,
                                    "count=1"])
            floor = bench.compare([bench.sqlite_import(big), fill])["dd"]
            bench.figure("system time of filling %d MiB of fresh memory (dd), after sqlite3"
                         % megabytes, spread_text(floor, "system", "ms"))

    for column in ("path", "flat"):
        print("  unsorted and sorted, %s" % column, flush=True)
        flat = column == "flat"
        sorted_file = bench.listing(1000000, path_column=not flat)
        unsorted_file = bench.listing(1000000, path_column=not flat, sorted_names=False)
        runs = bench.compare([bench.ls(sorted_file, name="sorted"),
                              bench.ls(unsorted_file, name="unsorted")])
        ratio = bench.ratio("unsorted / sorted", runs["unsorted"], runs["sorted"])
        bench.target("ls of the unsorted 1M %s listing within 1.5x of sorted" % column, ratio,
                     1.5, ratio[0] <= 1.5)
