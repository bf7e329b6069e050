// A field renamed in the back end's list for an event's payload or for a
// command's arguments must stop the page from building, not reach a listener
// or the back end as a missing value. The page is copied with its generated
// types written from the renamed list, and the type checker runs over the
// file that reads or sends that field.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, expect, it } from "vitest";
// @ts-expect-error: a plain script without type declarations
import { generate, generateEvents, generateRecords, readEvents, readRecords, readRows } from "../../scripts/gen-commands.mjs";

type Fields = { fields?: { key: string; type: string }[] };
type Row = { name: string; params: { key: string; kind: string; type?: string }[] };

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
let copy: string | null = null;

afterEach(() => {
  if (copy) rmSync(copy, { recursive: true, force: true });
  copy = null;
});

function typeCheckWith(records: Record<string, Fields>, rows: Row[], files: string[]) {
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

function renamed<T extends { key: string }>(list: T[] | undefined, key: string) {
  const found = list?.find((f) => f.key === key);
  expect(found).toBeDefined();
  found!.key = `${key}Renamed`;
}

it.each([
  ["ClipboardSaveStatus", "diskFull", "src/main-window/itemActions.ts"],
  ["WindowFocus", "focused", "src/app/window.ts"],
])("fails the page's type check when %s.%s of an event's payload is renamed", (record, key, reader) => {
  const records = readRecords() as Record<string, Fields>;
  renamed(records[record].fields, key);
  const run = typeCheckWith(records, readRows(), [reader]);
  expect(run.status).not.toBe(0);
  expect(run.stdout).toContain(reader);
  expect(run.stdout).toContain(`Property '${key}' does not exist`);
}, 120_000);

it("fails the page's type check when an argument of a command whose arguments the page shapes is renamed", () => {
  const rows = readRows() as Row[];
  renamed(rows.find((r) => r.name === "save_window_size_setting")?.params, "width");
  const run = typeCheckWith(readRecords(), rows, ["src/app/commands.ts"]);
  expect(run.status).not.toBe(0);
  expect(run.stdout).toContain("src/app/commands.ts");
  expect(run.stdout).toContain("widthRenamed");
}, 120_000);
