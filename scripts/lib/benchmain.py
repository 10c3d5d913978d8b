"""The benchmark targets' runner, called by scripts/bench:

    benchmain.py BUILD CHECK ROUNDS [ONLY...] -- [csv_bench flags]

Runs the target scripts of scripts/bench.d (all, or those whose names contain one of ONLY),
prints every target with PASS or FAIL and the machine's load, writes BUILD/bench-summary.json
and, when CHECK is "yes", exits 1 on a missed target.
"""

import glob
import json
import os
import platform
import runpy
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import Bench, machine_load  # noqa: E402


def value_text(value):
    if value is None:
        return "-"
    if isinstance(value, tuple):
        return "%.2f (%.2f-%.2f)" % value
    return "%.2f" % value


def main():
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    argv = argv[:argv.index("--")] if "--" in argv else argv
    build, check, rounds, only = argv[0], argv[1] == "yes", int(argv[2]), argv[3:]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    bench = Bench(root, build, rounds)
    bench.inprocess_args = extra
    scripts = sorted(glob.glob(os.path.join(root, "scripts", "bench.d", "*.py")))
    if only:
        scripts = [s for s in scripts if any(o in os.path.basename(s) for o in only)]
    print("machine: %d CPUs, %s; load at the start %s" % (os.cpu_count(), platform.platform(),
                                                        machine_load()))
    for path in scripts:
        name = os.path.basename(path)
        bench.script = name
        print("=== %s (load %s)" % (name, machine_load()), flush=True)
        try:
            runpy.run_path(path)["run"](bench)
        except Exception as error:  # one script's failure leaves the others to run
            traceback.print_exc()
            bench.target("%s ran to its end" % name, None, None, False, str(error)[:300])

    print("\n=== targets (load at the end %s)" % machine_load())
    for t in bench.targets:
        print("%s  %s: %s (limit %s; load %s)%s" % (
            "PASS" if t["pass"] else "FAIL", t["target"], value_text(t["value"]), t["limit"],
            t["load"], "  " + t["note"] if t["note"] else ""))
    summary = {"machine": {"cpus": os.cpu_count(), "platform": platform.platform()},
               "rounds": rounds, "targets": bench.targets, "figures": bench.figures}
    out = os.path.join(build, "bench-summary.json")
    with open(out, "w") as f:
        json.dump(summary, f, indent=2, default=str)
    print("\nwritten: %s" % out)
    if check and not all(t["pass"] for t in bench.targets):
        sys.exit(1)


if __name__ == "__main__":
    main()
