#!/usr/bin/env python3
"""Benchmarks of csvpanel's catalog commands, whole processes timed in interleaved rounds.

    python3 bench/catalog.py BUILD [--check] [--rounds N]

  find over the 1 000 000-line listing        against tree --json of it     (target <= 1.5)
  find over 50 listings of 20 000 lines       against find over the big one (target <= 1.5)
  du of the root of the big listing           (figure only)
  find MOUNTPOINT | wc -l over the big listing mounted (target < 5 s), and the peak resident
  memory of the mounting csvpanel against ls of the same listing (target < 1.5)

Writes BUILD/bench-catalog.json; with --check exits 1 when a target is missed.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
from pairs import Contender, Run, interleave, machine_load, median, median_ratio, ratio_text, spread_text  # noqa: E402

BIG_LINES = 1000000
SHELF = 50
SHELF_LINES = 20000
PATTERN = "*.txt"
MOUNT_LIMIT_SECONDS = 5.0
RATIO_LIMIT = 1.5


def generate(genlisting, path, lines, seed):
    if os.path.exists(path):
        return
    subprocess.run([genlisting, "--seed", str(seed), "--lines", str(lines), path + ".tmp"],
                   check=True, stdout=subprocess.DEVNULL)
    os.rename(path + ".tmp", path)


def mounted(point):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == point for line in mounts)


def mount_round(csvpanel, listing, point):
    """One mount in the foreground, find | wc -l over it, the unmount. Returns the find's
    Run, the mounting csvpanel's Run and the number of paths find printed."""
    started = time.perf_counter()
    server = subprocess.Popen([csvpanel, "mount", "-f", listing, point],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    while not mounted(point):
        if server.poll() is not None:
            raise RuntimeError("mount failed: " + server.stderr.read().decode(errors="replace"))
        time.sleep(0.01)
    up = time.perf_counter() - started
    walk_started = time.perf_counter()
    walk = subprocess.run(["sh", "-c", 'find "$1" | wc -l', "sh", point],
                          capture_output=True, text=True, check=True)
    walk_seconds = time.perf_counter() - walk_started
    subprocess.run(["fusermount3", "-u", point], check=True)
    _, status, usage = os.wait4(server.pid, 0)
    server_run = Run(time.perf_counter() - started, usage.ru_utime, usage.ru_stime,
                     usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status), b"")
    return Run(walk_seconds, 0, 0, 0, 0, b""), server_run, int(walk.stdout.strip()), up


def main():
    build = sys.argv[1]
    check = "--check" in sys.argv
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 5
    csvpanel = os.path.join(build, "host", "csvpanel")
    genlisting = os.path.join(build, "tools", "genlisting")
    subprocess.run(["cmake", "--build", build, "--target", "csvpanel", "genlisting"], check=True,
                   stdout=subprocess.DEVNULL)
    data = os.path.join(os.environ.get("CSV_BENCH_DATA") or os.path.join(build, "bench-data"),
                        "catalog")
    os.makedirs(data, exist_ok=True)
    big = os.path.join(data, "catalog-%d.csv" % BIG_LINES)
    generate(genlisting, big, BIG_LINES, 1)
    shelf = [os.path.join(data, "shelf-%02d.csv" % i) for i in range(SHELF)]
    for i, path in enumerate(shelf):
        generate(genlisting, path, SHELF_LINES, 100 + i)

    print("=== catalog commands (%d rounds; load %s)" % (rounds, machine_load()))
    # grep's status: 1 when nothing matched is not a failure here.
    runs = interleave([
        Contender("tree --json", [csvpanel, "tree", "--json", big]),
        Contender("find big", [csvpanel, "find", PATTERN, big], ok=(0, 1)),
        Contender("find shelf", [csvpanel, "find", PATTERN] + shelf, ok=(0, 1)),
        Contender("du", [csvpanel, "du", big]),
        Contender("ls", [csvpanel, "ls", big]),
    ], rounds=rounds)
    load_after_commands = machine_load()

    point = tempfile.mkdtemp(prefix="csvpanel-bench-mnt-")
    walks, servers, counts, ups = [], [], set(), []
    try:
        mount_round(csvpanel, big, point)  # warm-up, dropped
        for _ in range(rounds):
            walk, server, count, up = mount_round(csvpanel, big, point)
            walks.append(walk)
            servers.append(server)
            counts.add(count)
            ups.append(up)
    finally:
        if mounted(point):
            subprocess.run(["fusermount3", "-u", point])
        os.rmdir(point)

    find_vs_tree = median_ratio(runs["find big"], runs["tree --json"])
    shelf_vs_big = median_ratio(runs["find shelf"], runs["find big"])
    rss_vs_ls = median_ratio(servers, runs["ls"], "max_rss")
    walk_median = median(walks)
    rows = [
        ("tree --json, 1M", spread_text(runs["tree --json"]), spread_text(runs["tree --json"], "max_rss", "MB")),
        ("find %s, 1M" % PATTERN, spread_text(runs["find big"]), spread_text(runs["find big"], "max_rss", "MB")),
        ("find %s, 50 x 20k" % PATTERN, spread_text(runs["find shelf"]), spread_text(runs["find shelf"], "max_rss", "MB")),
        ("du, 1M", spread_text(runs["du"]), spread_text(runs["du"], "max_rss", "MB")),
        ("ls, 1M", spread_text(runs["ls"]), spread_text(runs["ls"], "max_rss", "MB")),
        ("find MOUNTPOINT | wc -l, 1M", spread_text(walks), ""),
        ("mount -f, 1M (whole life)", spread_text(servers), spread_text(servers, "max_rss", "MB")),
    ]
    for name, wall, rss in rows:
        print("  %-30s %-28s %s" % (name, wall, rss))
    print("  mount ready after %.3f s (median); find printed %s paths" %
          (sorted(ups)[len(ups) // 2], ", ".join(str(c) for c in sorted(counts))))
    targets = [
        ("find 1M / tree --json 1M", find_vs_tree, find_vs_tree[0] <= RATIO_LIMIT, RATIO_LIMIT),
        ("find 50 x 20k / find 1M", shelf_vs_big, shelf_vs_big[0] <= RATIO_LIMIT, RATIO_LIMIT),
        ("mount peak RSS / ls peak RSS", rss_vs_ls, rss_vs_ls[0] <= RATIO_LIMIT, RATIO_LIMIT),
    ]
    for name, ratio, passed, limit in targets:
        print("%s  %s: %s (limit %.2f)" % ("PASS" if passed else "FAIL", name, ratio_text(ratio), limit))
    walk_pass = walk_median < MOUNT_LIMIT_SECONDS
    print("%s  find MOUNTPOINT | wc -l: %.3f s (limit %.1f s)" % ("PASS" if walk_pass else "FAIL",
                                                                walk_median, MOUNT_LIMIT_SECONDS))
    print("machine load after the commands: %s; at the end: %s" % (load_after_commands, machine_load()))
    summary = {
        "load": [load_after_commands, machine_load()],
        "runs": {name: [r.wall for r in values] for name, values in runs.items()},
        "mount_walk_seconds": [r.wall for r in walks],
        "mount_max_rss": [r.max_rss for r in servers],
        "ls_max_rss": [r.max_rss for r in runs["ls"]],
        "targets": [{"target": n, "median": r[0], "low": r[1], "high": r[2], "pass": p}
                    for n, r, p, _ in targets] +
                   [{"target": "find MOUNTPOINT | wc -l seconds", "median": walk_median,
                     "pass": walk_pass}],
    }
    with open(os.path.join(build, "bench-catalog.json"), "w") as f:
        json.dump(summary, f, indent=2)
    if check and not (walk_pass and all(p for _, _, p, _ in targets)):
        sys.exit(1)


if __name__ == "__main__":
    main()
