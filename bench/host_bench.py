#!/usr/bin/env python3
"""csvpanel as a whole program on the benchmark listings, against the targets of its own:

  tree --json of the 1 000 000-line path listing   within 2x of `ls` of the same listing
                                                   (time), within 1.1x of its peak RSS
  the panel showing the 1 000 000-entry flat root  within 1.5x of the module's own
                                                   OpenFilePlugin + GetFindData, plus 0.3 s

`ls` of the path listing loads the whole listing and prints the root: what any command must
pay before it prints. The panel runs in a pseudo-terminal of 100 x 30 with F10 already
typed: it loads, lists, sorts and draws the folder, then reads F10 and ends, so the whole
process is the time until the folder is shown. Its stand-in for the module alone is the
same pseudo-terminal runner calling OpenFilePlugin, GetFindData, FreeFindData and
ClosePlugin of csvlist.so through ctypes (see --module-only below), so both pay the same
start of Python.

    bench/host_bench.py BUILD [yes|no] [--check] [--rounds N]   (scripts/bench runs it;
                                                                 yes is --check)
"""

import argparse
import ctypes
import os
import pty
import select
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
from pairs import Contender, interleave, machine_load, median_ratio, ratio_text, spread_text  # noqa: E402

F10 = b"\x1b[21~"


def run_in_terminal(argv):
    """Runs argv in a fresh pseudo-terminal of 100 x 30 with F10 typed ahead, reads what it
    draws until it ends, and exits with its status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(argv[0], argv)
    import fcntl
    import struct
    import termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    os.write(fd, F10)
    while True:
        try:
            ready, _, _ = select.select([fd], [], [], 60)
            if not ready or not os.read(fd, 65536):
                break
        except OSError:
            break
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


def module_only(module, listing):
    """What the module itself does to show a folder: load, then one GetFindData."""
    lib = ctypes.CDLL(module)
    startup = ctypes.create_string_buffer(512)
    ctypes.memmove(startup, ctypes.byref(ctypes.c_int(512)), 4)
    lib.SetStartupInfo(startup)
    name = ctypes.create_string_buffer(("C:" + os.path.abspath(listing).replace("/", "\\")).encode())
    with open(listing, "rb") as f:
        head = f.read(128)
    lib.OpenFilePlugin.restype = ctypes.c_void_p
    handle = lib.OpenFilePlugin(name, head, len(head))
    if not handle or handle == ctypes.c_void_p(-1).value:
        sys.exit("the module refused " + listing)
    items, count = ctypes.c_void_p(), ctypes.c_int()
    started = time.perf_counter()
    if not lib.GetFindData(ctypes.c_void_p(handle), ctypes.byref(items), ctypes.byref(count), 0):
        sys.exit("GetFindData failed")
    found = time.perf_counter() - started
    lib.FreeFindData(ctypes.c_void_p(handle), items, count)
    lib.ClosePlugin(ctypes.c_void_p(handle))
    sys.stderr.write("GetFindData %d items %.4f s\n" % (count.value, found))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--terminal":
        run_in_terminal(sys.argv[2:])
    if len(sys.argv) > 1 and sys.argv[1] == "--module-only":
        module_only(sys.argv[2], sys.argv[3])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("check_if", nargs="?", choices=("yes", "no"), default="no",
                        help="yes: as --check (scripts/bench passes its own choice)")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    build = args.build
    data = os.environ.get("CSV_BENCH_DATA") or os.path.join(build, "bench-data")
    csvpanel = os.path.join(build, "host", "csvpanel")
    module = os.path.join(build, "plugin", "csvlist.so")
    path_listing = os.path.join(data, "listing-1000000-path-sorted.csv")
    flat_listing = os.path.join(data, "listing-1000000-flat-sorted.csv")
    me = os.path.abspath(__file__)
    results = []

    print("=== csvpanel: tree --json and ls of %s (%d rounds)" % (os.path.basename(path_listing), args.rounds))
    runs = interleave([Contender("ls", [csvpanel, "ls", path_listing]),
                       Contender("tree --json", [csvpanel, "tree", "--json", path_listing])],
                      rounds=args.rounds)
    load = machine_load()
    time_ratio = median_ratio(runs["tree --json"], runs["ls"], "wall")
    rss_ratio = median_ratio(runs["tree --json"], runs["ls"], "max_rss")
    for name in ("ls", "tree --json"):
        print("  %-12s %s, peak RSS %s" % (name, spread_text(runs[name]), spread_text(runs[name], "max_rss", "MB")))
    print("  tree --json / ls: time %s, peak RSS %s (load %s)" % (ratio_text(time_ratio), ratio_text(rss_ratio), load))
    results.append(("tree --json within 2x of ls's time", time_ratio[0], 2.0))
    results.append(("tree --json within 1.1x of ls's peak RSS", rss_ratio[0], 1.1))

    print("=== the panel on %s (%d rounds)" % (os.path.basename(flat_listing), args.rounds))
    runs = interleave([Contender("module", [sys.executable, me, "--module-only", module, flat_listing]),
                       Contender("panel", [sys.executable, me, "--terminal", csvpanel, flat_listing])],
                      rounds=args.rounds)
    load = machine_load()
    finds = [float(r.stderr.split()[-2]) for r in runs["module"]]
    finds.sort()
    print("  module alone  %s (GetFindData %.3f s of it, median)" % (spread_text(runs["module"]), finds[len(finds) // 2]))
    print("  panel         %s, peak RSS %s" % (spread_text(runs["panel"]), spread_text(runs["panel"], "max_rss", "MB")))
    # panel <= 1.5 x module + 0.3 s, judged round by round: (panel - 0.3) / module
    ratios = sorted((p.wall - 0.3) / m.wall for p, m in zip(runs["panel"], runs["module"]))
    ratio = (ratios[len(ratios) // 2], ratios[0], ratios[-1])
    print("  (panel - 0.3 s) / module: %s (load %s)" % (ratio_text(ratio), load))
    results.append(("panel within 1.5x of the module's load and GetFindData + 0.3 s", ratio[0], 1.5))

    print()
    failed = False
    for text, value, limit in results:
        passed = value <= limit
        failed |= not passed
        print("%s  %s: %.2f (limit %.2f)" % ("PASS" if passed else "FAIL", text, value, limit))
    return 1 if failed and (args.check or args.check_if == "yes") else 0


if __name__ == "__main__":
    sys.exit(main())
