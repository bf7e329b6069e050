// A field renamed in the back end's list for an event's payload must stop
// the page from building, not reach a listener as a missing value. The page
// is copied with its generated types written from the renamed list, and the
// type checker runs over the listeners that read that payload.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, expect, it } from "vitest";
// @ts-expect-error: a plain script without type declarations
import { generate, generateEvents, generateRecords, readEvents, readRecords, readRows } from "../../scripts/gen-commands.mjs";

type Fields = { fields?: { key: string; type: string }[] };

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
let copy: string | null = null;

afterEach(() => {
  if (copy) rmSync(copy, { recursive: true, force: true });
  copy = null;
});

function typeCheckWith(records: Record<string, Fields>, files: string[]) {
  const rows = readRows();
  const { events } = readEvents();
  copy = mkdtempSync(join(tmpdir(), "marlovent-event-contract-"));
  cpSync(join(ui, "src"), join(copy, "src"), { recursive: true });
  symlinkSync(join(ui, "node_modules"), join(copy, "node_modules"));
  writeFileSync(join(copy, "src/app/commands.generated.ts"), generate(rows, records));
  writeFileSync(join(copy, "src/app/records.generated.ts"), generateRecords(records, rows, events));
  writeFileSync(join(copy, "src/app/events.generated.ts"), generateEvents(events, records));
  writeFileSync(join(copy, "tsconfig.json"), JSON.stringify({ extends: join(ui, "tsconfig.json"), include: [], files }));
  return spawnSync(process.execPath, [join(ui, "node_modules/typescript/bin/tsc"), "--noEmit", "-p", copy], { encoding: "utf8" });
}

it.each([
  ["ClipboardSaveStatus", "diskFull", "src/main-window/itemActions.ts"],
  ["WindowFocus", "focused", "src/app/window.ts"],
])("fails the page's type check when %s.%s of an event's payload is renamed", (record, key, reader) => {
  const records = readRecords() as Record<string, Fields>;
  const field = records[record].fields?.find((f) => f.key === key);
  expect(field).toBeDefined();
  field!.key = `${key}Renamed`;
  const run = typeCheckWith(records, [reader]);
  expect(run.status).not.toBe(0);
  expect(run.stdout).toContain(reader);
  expect(run.stdout).toContain(`Property '${key}' does not exist`);
}, 120_000);
