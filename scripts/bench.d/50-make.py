"""csvpanel make against rhash and find over a tree of 100 000 files: bench/make_bench.py,
which prints its own figures and writes BUILD/bench-make.json; its targets count here."""

import os
import subprocess
import sys


def run(bench):
    script = os.path.join(bench.root, "bench", "make_bench.py")
    done = subprocess.run([sys.executable, script, bench.build, "yes"])
    bench.target("csvpanel make: the targets of bench/make_bench.py (printed above)", None, None,
                 done.returncode == 0)
