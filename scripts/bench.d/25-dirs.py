"""Listings of many directories: 1 000 000 files each in a directory of its own, the lines in
the order of the directories and in no order, against each other and against the 1M path
listing; a realistic tree of 1 000 000 files against the 1M path listing per line (both have
1 000 000 lines). The targets are the loads in process (bench/, each in a fresh child), the
cases run one after another in interleaved rounds and judged by the median of the ratios of
the same round; csvpanel ls of the same files, whole processes in interleaved rounds, is
reported beside them."""

from benchlib import triple


def per_round(rounds, numerator, denominator):
    ratios = [top / bottom for top, bottom in zip(rounds[numerator], rounds[denominator])]
    return triple(ratios) if ratios else None


def run(bench):
    big = "Load/1000000/path/sorted"
    dirs_sorted, dirs_unsorted = "Load/1000000/dirs/sorted", "Load/1000000/dirs/unsorted"
    realistic = "Load/1000000/realistic/unsorted"
    print("  in-process loads, %d interleaved rounds" % bench.rounds, flush=True)
    rounds = bench.inprocess_rounds([big, dirs_sorted, dirs_unsorted, realistic])
    for name, seconds in rounds.items():
        if seconds:
            bench.figure(name + " in the rounds", "%.1f ms (%.1f-%.1f)" % tuple(
                v * 1e3 for v in triple(seconds)))
    for text, numerator, denominator, limit in (
            ("Load of 1M files in 1M directories in no order within 2x of the same sorted",
             dirs_unsorted, dirs_sorted, 2),
            ("Load of 1M files in 1M directories in no order within 3x of the 1M path listing",
             dirs_unsorted, big, 3),
            ("Load of the realistic 1M listing within 1.5x of the 1M path listing per line",
             realistic, big, 1.5)):
        ratio = per_round(rounds, numerator, denominator)
        bench.target(text, ratio, limit, ratio is not None and ratio[0] <= limit,
                     "" if ratio else "not run")

    files = [("dirs sorted", bench.listing(1000000, extra=("--style", "dirs"))),
             ("dirs unsorted", bench.listing(1000000, sorted_names=False,
                                             extra=("--style", "dirs"))),
             ("path", bench.listing(1000000)),
             ("realistic", bench.listing(1000000, sorted_names=False,
                                         extra=("--style", "realistic")))]
    print("  ls of the directory-heavy and realistic listings", flush=True)
    runs = bench.compare([bench.ls(path, name=name) for name, path in files])
    for numerator, denominator in (("dirs unsorted", "dirs sorted"), ("dirs unsorted", "path"),
                                   ("realistic", "path")):
        ratio = bench.ratio("%s / %s" % (numerator, denominator), runs[numerator],
                            runs[denominator])
        bench.figure("csvpanel ls of 1M %s against %s" % (numerator, denominator),
                     "%.2f (%.2f-%.2f)" % ratio)
