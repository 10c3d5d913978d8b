"""csvpanel make against rhash over the same tree, and find as the floor of the walk alone.

    python3 bench/make_bench.py BUILD [yes|no]   (yes: exit 1 when a target is missed)

Makes (once) a tree of 100 000 files and 2 GB in BUILD/bench-data/make-tree, the same bytes on
every machine; reads it once so that the page cache is warm; then times whole processes in
interleaved rounds (scripts/lib/pairs.py):

    make-1     csvpanel make --quiet --jobs 1 TREE      (one reading thread)
    make       csvpanel make --quiet TREE               (one reading thread per core)
    rhash      rhash --crc32 -r TREE
    find       sh -c 'find TREE -type f | wc -l'

Targets: make-1 at least as fast as rhash, make at least 3 times faster than rhash (medians
of the ratios of the same round). Figures and machine load go to BUILD/bench-make.json.
"""

import json
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts",
                                "lib"))
from pairs import (Contender, interleave, machine_load, median_ratio,  # noqa: E402
                   ratio_text, spread_text)

FILES = 100000
TOTAL_BYTES = 2 * 10**9
FOLDERS = 100  # 10 folders of 10 subfolders, 1000 files in each
ROUNDS = int(os.environ.get("CSV_MAKE_BENCH_ROUNDS", "7"))
SEED = 17


def make_tree(top):
    """The tree, unless a complete one is there already (its stamp names the shape)."""
    stamp = os.path.join(top, ".complete")
    shape = "%d files, %d bytes, seed %d\n" % (FILES, TOTAL_BYTES, SEED)
    if os.path.exists(stamp) and open(stamp).read() == shape:
        return
    print("making the tree in %s (once)" % top, flush=True)
    shutil.rmtree(top, ignore_errors=True)
    rng = random.Random(SEED)
    block = rng.randbytes(1 << 20)
    per_file = TOTAL_BYTES // FILES
    for index in range(FILES):
        folder = index * FOLDERS // FILES
        path = os.path.join(top, "d%d" % (folder // 10), "s%d" % (folder % 10))
        if index % (FILES // FOLDERS) == 0:
            os.makedirs(path, exist_ok=True)
        size = rng.randint(0, 2 * per_file)
        offset = rng.randint(0, len(block) - 1)
        end = offset + size
        data = block[offset:end] if end <= len(block) else block[offset:] + block[:end - len(block)]
        with open(os.path.join(path, "file%06d.bin" % index), "wb") as f:
            f.write(data)
    with open(stamp, "w") as f:
        f.write(shape)


def tree_bytes(top):
    total = 0
    for folder, _, names in os.walk(top):
        total += sum(os.path.getsize(os.path.join(folder, n)) for n in names)
    return total


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/native")
    check = len(sys.argv) > 2 and sys.argv[2] == "yes"
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    print("=== make against rhash", flush=True)
    if shutil.which("rhash") is None:
        subprocess.run(["bash", "-c", ". scripts/lib/setup.sh && csv_install_missing rhash"],
                       cwd=root, check=True)
    subprocess.run(["cmake", "--build", build, "--target", "csvpanel", "csvlist"], check=True,
                   stdout=subprocess.DEVNULL)
    csvpanel = os.path.join(build, "host", "csvpanel")
    top = os.path.join(build, "bench-data", "make-tree")
    make_tree(top)
    size = tree_bytes(top)

    contenders = [
        Contender("make-1", [csvpanel, "make", "--quiet", "--jobs", "1", top]),
        Contender("rhash", ["rhash", "--crc32", "-r", top]),
        Contender("make", [csvpanel, "make", "--quiet", top]),
        Contender("find", ["sh", "-c", 'find "$0" -type f | wc -l', top]),
    ]
    load_before = machine_load()
    runs = interleave(contenders, rounds=ROUNDS, warmup=1)
    load_after = machine_load()

    print("tree: %d files, %.2f GB, page cache warm; %d rounds after one untimed" %
          (FILES, size / 1e9, ROUNDS))
    print("machine load (1-minute average, CPUs): %s before, %s after" % (load_before, load_after))
    for contender in contenders:
        name = contender.name
        print("  %-7s wall %s, user %s, system %s" % (
            name, spread_text(runs[name], "wall"), spread_text(runs[name], "user"),
            spread_text(runs[name], "system")))
    single = median_ratio(runs["rhash"], runs["make-1"], "wall")
    default = median_ratio(runs["rhash"], runs["make"], "wall")
    floor = median_ratio(runs["make"], runs["find"], "wall")
    print("  rhash / make-1: %s   rhash / make: %s   make / find: %s" % (
        ratio_text(single), ratio_text(default), ratio_text(floor)))

    targets = [
        {"target": "make --jobs 1 at least as fast as rhash --crc32 -r", "value": single[0],
         "limit": 1.0, "pass": single[0] >= 1.0},
        {"target": "make with the default jobs at least 3x faster than rhash --crc32 -r",
         "value": default[0], "limit": 3.0, "pass": default[0] >= 3.0},
    ]
    for t in targets:
        print("%s  %s: %.2f (limit %.1f)" % ("PASS" if t["pass"] else "FAIL", t["target"],
                                             t["value"], t["limit"]))
    summary = {
        "tree": {"files": FILES, "bytes": size, "path": top},
        "rounds": ROUNDS,
        "machine_load": {"before": load_before, "after": load_after},
        "runs": {name: [{"wall": r.wall, "user": r.user, "system": r.system,
                         "max_rss": r.max_rss} for r in rs] for name, rs in runs.items()},
        "ratios": {"rhash/make-1": single, "rhash/make": default, "make/find": floor},
        "targets": targets,
    }
    out = os.path.join(build, "bench-make.json")
    with open(out, "w") as f:
        json.dump(summary, f, indent=2)
    print("written: %s" % out)
    if check and not all(t["pass"] for t in targets):
        sys.exit(1)


if __name__ == "__main__":
    main()
