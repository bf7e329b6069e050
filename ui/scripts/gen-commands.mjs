// Writes src/app/commands.generated.ts from the command table of the back
// end (tests/fixtures/commands.json): one function per command the page
// calls, each sending its parameters under the table's keys. Commands whose
// arguments the page shapes are written by hand in commands.ts; the unit
// tests check that both together cover the table and that this output is
// current.
//
// It also writes src/app/records.generated.ts from the field lists of the
// records the back end answers with (tests/fixtures/records.json, kept equal
// to the back end's own lists by its tests): one interface per record, and
// the result type of each command whose answer is described there. A command
// whose answer is not described yet still answers `unknown`.
//
// And it writes src/app/events.generated.ts from the events the back end
// declares (tests/fixtures/events.json, kept equal to the back end's own
// declarations by its tests): the payload type of each event name, whose
// records join the others in records.generated.ts.
//
//   node scripts/gen-commands.mjs          write the three files
//   node scripts/gen-commands.mjs --print  print them instead
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const fixturePath = resolve(here, "../../tests/fixtures/commands.json");
export const outputPath = resolve(here, "../src/app/commands.generated.ts");
export const recordsFixturePath = resolve(here, "../../tests/fixtures/records.json");
export const recordsOutputPath = resolve(here, "../src/app/records.generated.ts");
export const eventsFixturePath = resolve(here, "../../tests/fixtures/events.json");
export const eventsOutputPath = resolve(here, "../src/app/events.generated.ts");

// The back end has them; the page never calls them.
export const NOT_CALLED = [
  "list_items", "search_items", "delete_recent_history", "preview_recent_history_delete",
  "cleanup_unused_image_files", "cleanup_drag_temp_files", "prepare_image_drag_file",
  "generate_semantic_search_embedding", "prepare_local_ai_embedding_model", "delete_local_ai_embedding_model",
  "get_local_ai_embedding_model_status", "save_shortcut_type_to_search_enabled", "capture_active_work_snapshot",
  "save_work_snapshot", "list_work_snapshot_ai_candidates", "save_work_snapshot_ai_metadata",
  "copy_snippet_expanded", "paste_snippet_expanded",
];

// Their functions add defaults or reshape the caller's record (commands.ts).
export const SHAPED = [
  "ensure_missing_image_thumbnails", "create_snippet", "update_snippet", "import_history_backup",
  "queue_local_ai_analysis", "get_local_ai_model_status", "download_local_ai_model",
  "cancel_local_ai_model_download", "delete_local_ai_model", "open_local_ai_model_folder",
  "save_window_size_setting", "save_window_position_setting", "download_and_install_update",
];

export function functionName(command) {
  return command.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}

function tsType(type, records = {}) {
  const described = pageType(type, records);
  if (described !== null) return { ts: described, optional: type.endsWith("?") };
  const optional = type.endsWith("?");
  const base = optional ? type.slice(0, -1) : type;
  const list = base.endsWith("[]");
  const element = list ? base.slice(0, -2) : base;
  let ts;
  if (element === "string") ts = "string";
  else if (element === "bool") ts = "boolean";
  else if (/^[iu](32|64)$/.test(element)) ts = "number";
  else ts = "unknown";
  if (list) ts = ts === "unknown" ? "unknown[]" : `${ts}[]`;
  return { ts: optional ? `${ts} | null` : ts, optional };
}

// The page's type for a type word of the back end, or null when some part of
// it has no description.
export function pageType(word, records) {
  if (word.endsWith("?")) {
    const inner = pageType(word.slice(0, -1), records);
    return inner === null ? null : `${inner} | null`;
  }
  if (word.endsWith("[]")) {
    const inner = pageType(word.slice(0, -2), records);
    if (inner === null) return null;
    return inner.includes("|") ? `(${inner})[]` : `${inner}[]`;
  }
  if (word === "null") return "null";
  if (word === "unknown") return "unknown";
  if (word === "string") return "string";
  if (word === "bool") return "boolean";
  if (/^([iu](32|64)|f64)$/.test(word)) return "number";
  return Object.hasOwn(records, word) ? word : null;
}

function namesIn(type) {
  return type.match(/\b[A-Z]\w*/g) ?? [];
}

// The records some command answers with or some event carries, and every
// record they hold.
export function answerRecords(records, rows, events = []) {
  const seen = new Set();
  const visit = (word) => {
    for (const name of namesIn(word)) {
      if (!Object.hasOwn(records, name) || seen.has(name)) continue;
      seen.add(name);
      for (const f of records[name].fields ?? []) visit(f.type);
    }
  };
  for (const row of rows) visit(row.result);
  for (const event of events) visit(event.payload);
  return seen;
}

export function generateRecords(records, rows, events = []) {
  const lines = [
    "// Generated by scripts/gen-commands.mjs from tests/fixtures/records.json. Do not edit.",
    "// Every field of an answer is always sent; an absent value arrives as null.",
    "// A record only ever sent by the page may leave its nullable fields out.",
    "",
  ];
  const answers = answerRecords(records, rows, events);
  for (const [name, entry] of Object.entries(records)) {
    if (entry.words) {
      lines.push(`export type ${name} = ${entry.words.map((w) => JSON.stringify(w)).join(" | ")};`);
      lines.push(`export const ${name}Words: readonly ${name}[] = ${JSON.stringify(entry.words)};`);
    } else {
      // An object type rather than an interface, so a record also fits where
      // the page takes any record of values (Record<string, unknown>).
      lines.push(`export type ${name} = {`);
      for (const f of entry.fields) {
        const mayLeaveOut = !answers.has(name) && f.type.endsWith("?");
        lines.push(`  ${f.key}${mayLeaveOut ? "?" : ""}: ${pageType(f.type, records)};`);
      }
      lines.push("};");
    }
    lines.push("");
  }
  lines.push("// A record as the page may send it: a nullable field may be left out.");
  lines.push("export type Sent<T> = { [K in keyof T as null extends T[K] ? never : K]: T[K] } & {");
  lines.push("  [K in keyof T as null extends T[K] ? K : never]?: T[K];");
  lines.push("};");
  lines.push("");
  lines.push("// The arguments each command reads, by the keys and types of its table row;");
  lines.push("// a nullable argument may be left out.");
  lines.push("export interface CommandArguments {");
  for (const row of [...rows].sort((a, b) => a.name.localeCompare(b.name))) {
    const args = row.params.filter((p) => p.kind === "arg");
    if (args.length === 0) {
      lines.push(`  ${row.name}: Record<string, never>;`);
      continue;
    }
    const fields = args.map((p) => {
      const { ts, optional } = tsType(p.type, records);
      const sent = ts.replace(/\b[A-Z]\w*/g, (n) => (answers.has(n) ? `Sent<${n}>` : n));
      return `${p.key}${optional ? "?" : ""}: ${sent}`;
    });
    lines.push(`  ${row.name}: { ${fields.join("; ")} };`);
  }
  lines.push("}");
  lines.push("");
  lines.push("// What each command answers with, for the commands whose answer is described.");
  lines.push("export interface CommandResults {");
  for (const row of [...rows].sort((a, b) => a.name.localeCompare(b.name))) {
    const type = pageType(row.result, records);
    if (type !== null) lines.push(`  ${row.name}: ${type};`);
  }
  lines.push("}");
  lines.push("");
  return lines.join("\n");
}

export function generate(rows, records = {}) {
  const used = new Set();
  const body = [];
  const names = rows.map((r) => r.name).filter((n) => !NOT_CALLED.includes(n) && !SHAPED.includes(n)).sort();
  for (const name of names) {
    const row = rows.find((r) => r.name === name);
    const args = row.params.filter((p) => p.kind === "arg");
    // Optional parameters may be left out only after the last required one.
    let lastRequired = -1;
    args.forEach((p, i) => {
      if (!tsType(p.type, records).optional) lastRequired = i;
    });
    const params = args.map((p, i) => {
      const { ts } = tsType(p.type, records);
      for (const n of namesIn(ts)) if (Object.hasOwn(records, n)) used.add(n);
      return `${p.key}${i > lastRequired ? "?" : ""}: ${ts}`;
    });
    const sent = args.length === 0 ? "" : `, { ${args.map((p) => `${p.key}: ${p.key}${nullWhenOmitted(p, args, lastRequired)}`).join(", ")} }`;
    const result = pageType(row.result, records);
    if (result === null) {
      body.push(`export function ${functionName(name)}<T = unknown>(${params.join(", ")}): Promise<T> {`);
      body.push(`  return invoke<T>(${JSON.stringify(name)}${sent});`);
    } else {
      for (const n of namesIn(result)) used.add(n);
      body.push(`export function ${functionName(name)}(${params.join(", ")}): Promise<${result}> {`);
      body.push(`  return invoke<${result}>(${JSON.stringify(name)}${sent});`);
    }
    body.push("}");
    body.push("");
  }
  const lines = [
    "// Generated by scripts/gen-commands.mjs from tests/fixtures/commands.json. Do not edit.",
    'import { invoke } from "./ipc";',
  ];
  if (used.size > 0) lines.push(`import type { ${[...used].sort().join(", ")} } from "./records.generated";`);
  lines.push("", ...body);
  lines.push(`export const GENERATED_COMMANDS = ${JSON.stringify(names)} as const;`);
  lines.push("");
  return lines.join("\n");
}

// An omitted trailing optional parameter travels as null (absent and null
// mean the same to the command layer).
function nullWhenOmitted(p, args, lastRequired) {
  return args.indexOf(p) > lastRequired ? " ?? null" : "";
}

// The payload type of each event the back end sends, by name.
export function generateEvents(events, records) {
  const used = new Set();
  const entries = [...events].sort((a, b) => a.name.localeCompare(b.name));
  const body = [];
  for (const event of entries) {
    const type = pageType(event.payload, records);
    if (type === null) throw new Error(`event ${event.name}: no page type for ${event.payload}`);
    for (const n of namesIn(type)) if (Object.hasOwn(records, n)) used.add(n);
    body.push(`  ${JSON.stringify(event.name)}: ${type};`);
  }
  const lines = ["// Generated by scripts/gen-commands.mjs from tests/fixtures/events.json. Do not edit."];
  if (used.size > 0) lines.push(`import type { ${[...used].sort().join(", ")} } from "./records.generated";`);
  lines.push("", "// The payload each event of the back end carries.", "export interface BackEndEvents {", ...body, "}", "");
  return lines.join("\n");
}

export function readEvents() {
  return JSON.parse(readFileSync(eventsFixturePath, "utf8"));
}

export function readRows() {
  return JSON.parse(readFileSync(fixturePath, "utf8"));
}

// The command records with the event payloads' records beside them.
export function readRecords() {
  const records = JSON.parse(readFileSync(recordsFixturePath, "utf8"));
  for (const [name, entry] of Object.entries(readEvents().records)) {
    if (Object.hasOwn(records, name) && JSON.stringify(records[name]) !== JSON.stringify(entry)) {
      throw new Error(`${name} is described twice, differently`);
    }
    records[name] = entry;
  }
  return records;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const rows = readRows();
  const records = readRecords();
  const { events } = readEvents();
  const outputs = [
    [outputPath, generate(rows, records)],
    [recordsOutputPath, generateRecords(records, rows, events)],
    [eventsOutputPath, generateEvents(events, records)],
  ];
  for (const [path, text] of outputs) {
    if (process.argv.includes("--print")) process.stdout.write(text);
    else writeFileSync(path, text);
  }
}
