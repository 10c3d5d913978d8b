// One DuckDB run for the benchmarks, through the npm package @duckdb/node-api installed under
// PREFIX: "load" makes a table of every row of a listing file, "start" runs only SELECT 1, so
// that the start of node and of DuckDB can be taken off the load.
//
//   node duckdb_load.js PREFIX load|start FILE THREADS   (THREADS: a number, or "default")
//
// Prints the number of rows of the table made.
"use strict";

const path = require("path");

const [prefix, mode, file, threads] = process.argv.slice(2);
const { DuckDBInstance } = require(path.resolve(prefix, "node_modules", "@duckdb", "node-api"));

// The columns of a listing line, every one as text; the first line is the generator's comment.
// DuckDB reads UTF-8 only: it is given the listing with every byte as its Latin-1 character.
const readListing = (name) =>
  "read_csv('" + name.replace(/'/g, "''") + "', skip=1, header=false, delim=',', quote='\"', " +
  "columns={'name': 'VARCHAR', 'size': 'VARCHAR', 'checksum': 'VARCHAR', 'path': 'VARCHAR', " +
  "'tail': 'VARCHAR'}, null_padding=true, strict_mode=false)";

async function main() {
  const options = threads && threads !== "default" ? { threads: String(threads) } : {};
  const instance = await DuckDBInstance.create(":memory:", options);
  const connection = await instance.connect();
  if (mode === "start") {
    await connection.run("SELECT 1");
    console.log(0);
    return;
  }
  await connection.run("CREATE TABLE t AS SELECT * FROM " + readListing(file));
  const counted = await connection.runAndReadAll("SELECT count(*) FROM t");
  console.log(String(counted.getRows()[0][0]));
}

main().catch((error) => {
  console.error(String(error && error.message ? error.message : error));
  process.exit(1);
});
