"""Whole processes on the 5M path listing: csvpanel ls against DuckDB making a table of the
same rows (CREATE TABLE t AS SELECT * FROM read_csv(...)), with its default threads and on
one thread. DuckDB comes from the npm package @duckdb/node-api, installed into the build
tree when npm is there; the start of node and DuckDB (a run of SELECT 1 in the same round)
is taken off its time. DuckDB reads UTF-8 only, so it reads the listing with every byte as
its Latin-1 character: the same rows, a few per cent more bytes."""

import os
import shutil
import subprocess

from benchlib import Contender, per_round

PACKAGE = "@duckdb/node-api@2.0.0-r.1"


def installed(bench):
    prefix = os.path.join(bench.build, "duckdb")
    if os.path.isdir(os.path.join(prefix, "node_modules", "@duckdb", "node-api")):
        return prefix
    if shutil.which("npm") is None or shutil.which("node") is None:
        return None
    os.makedirs(prefix, exist_ok=True)
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", prefix, PACKAGE],
                   check=True)
    return prefix


def run(bench):
    prefix = installed(bench)
    if prefix is None:
        bench.skip("DuckDB: npm or node is not installed, so @duckdb/node-api cannot be had")
        return
    listing = bench.listing(5000000)
    twin = bench.utf8_twin(listing)
    script = os.path.join(bench.root, "scripts", "lib", "duckdb_load.js")

    def duckdb(name, mode, threads):
        return Contender(name, ["node", script, prefix, mode, twin, threads])

    rows = subprocess.run(["node", script, prefix, "load", twin, "default"], check=True,
                          capture_output=True, text=True).stdout.strip()
    lines = bench.data_lines(listing)
    if int(rows) != lines:
        raise RuntimeError("DuckDB made %s rows of %d lines" % (rows, lines))
    runs = bench.compare([bench.ls(listing), duckdb("duckdb", "load", "default"),
                          duckdb("duckdb 1 thread", "load", "1"),
                          duckdb("duckdb start", "start", "default")])
    less_start = lambda load, start: load - start  # noqa: E731
    default = per_round(runs["duckdb"], runs["duckdb start"], less_start)
    single = per_round(runs["duckdb 1 thread"], runs["duckdb start"], less_start)
    ratio = bench.ratio("DuckDB (less start) / ls", default, runs["ls"])
    bench.target("csvpanel ls of the 5M listing faster than DuckDB's table, default threads",
                 ratio, 1, ratio[0] > 1)
    ratio = bench.ratio("DuckDB 1 thread / ls", single, runs["ls"])
    bench.target("csvpanel ls of the 5M listing >= 3x faster than DuckDB on one thread", ratio,
                 3, ratio[0] >= 3)
