"""csvpanel find, du and mount over large listings: bench/catalog.py, which prints its own
figures and writes BUILD/bench-catalog.json; its targets count here."""

import os
import subprocess
import sys


def run(bench):
    script = os.path.join(bench.root, "bench", "catalog.py")
    done = subprocess.run([sys.executable, script, bench.build, "--check",
                           "--rounds", str(bench.rounds)])
    bench.target("csvpanel find, du and mount: the targets of bench/catalog.py (printed above)",
                 None, None, done.returncode == 0)
