// A generated history for the web host benchmarks, the stop of a program
// they started, and the figures they print.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";

import { startProgram } from "../tests/e2e/harness.mjs";

export const IDENTIFIER = "com.marlovent.app";
export const DATABASE = "marlovent.sqlite3";

export const load = () => readFileSync("/proc/loadavg", "ascii").split(" ").slice(0, 3).join(" ");
// The lower middle of the numbers among `values`; null when there are none.
export const median = (values) => {
  const sorted = values.filter((v) => typeof v === "number").sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
};

export async function stopped(child) {
  if (child.exitCode !== null) return;
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  await exited;
}

// The program makes its store; the texts go in with one transaction, as
// bench/process_figures.py writes them, so the full-text triggers index them.
export async function makeHistory(program, items, folder) {
  const dataHome = join(folder, "template");
  const { child, url } = startProgram(program, dataHome);
  await url;
  await stopped(child);
  const insert = `
import random, sqlite3, sys, time
database, items = sys.argv[1], int(sys.argv[2])
words = ("invoice payment receipt order login password error failed react layout render meeting agenda project "
         "deadline report weekly budget customer shipping address contact phone email server deploy build "
         "function const select from table update review draft final note memo link https github issue stack "
         "trace crash release notes summary").split()
apps = ("chrome", "code", "slack", "outlook", "excel", "notepad", "teams", "explorer")
random.seed(20260101)
rows = []
for index in range(items):
    text = " ".join(random.choice(words) for _ in range(4 + random.randrange(24))) + f" {index}"
    at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(1_760_000_000 + index * 60))
    app = random.choice(apps)
    rows.append((text, f"text:{index:016x}", app, app + " app", at, at))
connection = sqlite3.connect(database)
with connection:
    connection.executemany(
        "INSERT INTO clipboard_items (content, content_hash, item_kind, source_app_key, source_app_label, "
        "created_at, last_copied_at) VALUES (?, ?, 'text', ?, ?, ?, ?)", rows)
connection.close()
`;
  const done = spawnSync("python3", ["-c", insert, join(dataHome, IDENTIFIER, DATABASE), String(items)], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  if (done.status !== 0) throw new Error("the history could not be written");
  return dataHome;
}
