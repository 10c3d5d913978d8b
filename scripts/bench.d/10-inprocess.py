"""The in-process benchmarks of bench/ (Google Benchmark): load times and heap per entry,
ClosePlugin against the open before it, GetFindData. The heap is counted by the allocation
seam, so it is the same in every run; the times are reported with their spread."""

import re
import statistics

from benchlib import spread_of, triple


def run(bench):
    results = bench.inprocess()
    for name, runs in results.items():
        times = [r["seconds"] for r in runs if "seconds" in r]
        if not times:
            bench.figure(name, runs[0].get("error", "no result"))
            continue
        text = spread_of([t * 1e3 for t in times], "%.2f", " ms") if times[0] < 1 else \
            spread_of(times, "%.3f", " s")
        heap = runs[0].get("heap_bytes_per_entry")
        rss = [r["resident_bytes_per_entry"] for r in runs if "resident_bytes_per_entry" in r]
        if heap is not None:
            text += ", heap %.1f B/entry" % heap
        if rss:
            text += ", RSS %.0f B/entry" % statistics.median(rss)
        bench.figure(name, text)

    def heap_of(name):
        runs = results.get(name, [])
        return runs[0].get("heap_bytes_per_entry") if runs else None

    big = heap_of("Load/1000000/path/sorted")
    bench.target("peak heap <= 128 bytes per entry, 1M path listing", big, 128,
                 big is not None and big <= 128)
    # The listings of many directories (25-dirs.py) carry a directory record, with its whole
    # path, beside nearly every entry; they are judged apart from the path and flat ones.
    heaps = {n: r[0]["heap_bytes_per_entry"] for n, r in results.items()
             if n.startswith("Load/") and "heap_bytes_per_entry" in r[0]}
    for label, pattern in (("every path and flat listing", r"Load/\d+/(path|flat)/"),
                           ("every directory-heavy listing", r"Load/\d+/(dirs|realistic|deep)/")):
        judged = {n: h for n, h in heaps.items() if re.match(pattern, n)}
        worst = max(judged, key=judged.get) if judged else None
        bench.target("peak heap <= 160 bytes per entry, %s of the bench" % label,
                     judged.get(worst), 160, worst is not None and judged[worst] <= 160,
                     "worst: %s" % worst)

    closes = [r["close_to_open"] for r in results.get("ClosePlugin/1000000/path/sorted", [])
              if "close_to_open" in r]
    ratio = triple(closes) if closes else None
    bench.target("ClosePlugin of the 1M listing within 10%% of its open (%d processes)"
                 % len(closes), ratio, 0.10, ratio is not None and ratio[0] <= 0.10)

    finds = [r["seconds"] for r in results.get("GetFindData/100000", []) if "seconds" in r]
    find = triple([f * 1e3 for f in finds]) if finds else None
    bench.target("GetFindData of a 100 000-entry directory < 50 ms", find, 50,
                 find is not None and find[0] < 50)
