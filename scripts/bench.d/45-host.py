"""csvpanel as a whole program: tree --json against ls, and the panel against the module's
own load (bench/host_bench.py, which prints its own figures); its targets count here."""

import os
import subprocess
import sys


def run(bench):
    script = os.path.join(bench.root, "bench", "host_bench.py")
    done = subprocess.run([sys.executable, script, bench.build, "yes", "--rounds", str(bench.rounds)])
    bench.target("csvpanel as a whole program: the targets of bench/host_bench.py (printed "
                 "above)", None, None, done.returncode == 0)
