import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain script without type declarations
import { eventsOutputPath, generate, generateEvents, generateRecords, NOT_CALLED, readEvents, readRecords, readRows, recordsOutputPath, SHAPED, outputPath } from "../../scripts/gen-commands.mjs";
import * as commands from "./commands";
import { GENERATED_COMMANDS } from "./commands.generated";
import { SHAPED_COMMANDS } from "./commands";
import { fakeHost } from "./testing";
import type { QueryHistoryItemsRequest } from "./records.generated";

const rows = readRows() as { name: string; params: { key: string; kind: string }[] }[];
const records = readRecords() as Record<string, unknown>;
const events = (readEvents() as { events: { name: string; payload: string }[] }).events;

describe("the command functions", () => {
  it("are current with the back end's command table", () => {
    expect(readFileSync(outputPath, "utf8")).toBe(generate(rows, records));
  });

  it("and the record types are current with the back end's field lists", () => {
    expect(readFileSync(recordsOutputPath, "utf8")).toBe(generateRecords(records, rows, events));
  });

  it("and the event map is current with the events the back end declares", () => {
    expect(readFileSync(eventsOutputPath, "utf8")).toBe(generateEvents(events, records));
  });

  it("cover every command the page calls exactly once, and none of the others", () => {
    const page = rows.map((r) => r.name).filter((n) => !NOT_CALLED.includes(n));
    const covered = [...GENERATED_COMMANDS, ...SHAPED_COMMANDS];
    expect(new Set(covered).size).toBe(covered.length);
    expect([...covered].sort()).toEqual([...page].sort());
    expect(covered).toHaveLength(rows.length - 18);
    expect([...SHAPED_COMMANDS]).toEqual(SHAPED);
    for (const name of covered) {
      const fn = name.replace(/_([a-z0-9])/g, (_: string, c: string) => c.toUpperCase());
      expect(typeof (commands as Record<string, unknown>)[fn], fn).toBe("function");
    }
  });

  it("send each parameter under its key", async () => {
    const host = fakeHost(() => null);
    await commands.saveHistoryItemToCollection(1, 2, "t", "n", ["a"]);
    await commands.queryHistoryItems({ query: "x" } as QueryHistoryItemsRequest);
    await commands.getSettings();
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["save_history_item_to_collection", { historyItemId: 1, boardId: 2, title: "t", note: "n", tags: ["a"] }],
      ["query_history_items", { request: { query: "x" } }],
      ["get_settings", undefined],
    ]);
  });
});

describe("argument shaping", () => {
  const sent = async (run: () => Promise<unknown>) => {
    const host = fakeHost(() => null);
    await run();
    return host.calls[0];
  };

  it("fills the defaults", async () => {
    expect((await sent(() => commands.ensureMissingImageThumbnails())).args).toEqual({ limit: 4 });
    expect((await sent(() => commands.ensureMissingImageThumbnails(0))).args).toEqual({ limit: 0 });
    expect((await sent(() => commands.queueLocalAiAnalysis(3))).args).toEqual({ id: 3, force: false });
    expect((await sent(() => commands.queueLocalAiAnalysis(3, { force: true }))).args).toEqual({ id: 3, force: true });
    expect((await sent(() => commands.deleteLocalAiModel())).args).toEqual({ modelId: "gemma-4-e2b" });
  });

  it("sends an empty backup password as null", async () => {
    expect((await sent(() => commands.importHistoryBackup("/b", ""))).args).toEqual({ filePath: "/b", password: null });
    expect((await sent(() => commands.importHistoryBackup("/b"))).args).toEqual({ filePath: "/b", password: null });
    expect((await sent(() => commands.importHistoryBackup("/b", "pw"))).args).toEqual({ filePath: "/b", password: "pw" });
  });

  it("turns a snippet update's absent texts into empty ones and its source item into 0", async () => {
    const call = await sent(() =>
      commands.updateSnippet(9, { title: "t", content: "c", trigger: null, sourceHistoryItemId: null, enabled: true }),
    );
    expect(call.args).toEqual({
      id: 9, title: "t", content: "c", trigger: "", enabled: true, category: "", sourceContentHash: "",
      description: "", sourceHistoryItemId: 0,
    });
    expect((await sent(() => commands.createSnippet({ title: "t", content: "c", trigger: null }))).args).toEqual({
      title: "t", content: "c", trigger: null,
    });
  });

  it("sends the window geometry records as the arguments object", async () => {
    expect((await sent(() => commands.saveWindowSizeSetting({ width: 440, height: 600 }))).args).toEqual({ width: 440, height: 600 });
    expect((await sent(() => commands.saveWindowPositionSetting({ x: -5, y: 7 }))).args).toEqual({ x: -5, y: 7 });
  });

  it("streams update progress on a fresh channel while the command runs", async () => {
    let finish: (v: unknown) => void = () => undefined;
    const host = fakeHost(() => new Promise((r) => (finish = r)));
    const progress: unknown[] = [];
    const done = commands.downloadAndInstallUpdate((e) => progress.push(e));
    await new Promise((r) => setTimeout(r, 0));
    const onEvent = host.calls[0].args!.onEvent as string;
    const channel = Number(onEvent.split(":")[1]);
    host.push({ channel, index: 0, message: { event: "Started", contentLength: 10 } });
    host.push({ channel, index: 1, message: { event: "Progress", chunkLength: 10 } });
    host.push({ channel, index: 2, message: { event: "Finished" } });
    finish({ installed: false });
    await expect(done).resolves.toEqual({ installed: false });
    expect(progress).toEqual([{ event: "Started", contentLength: 10 }, { event: "Progress", chunkLength: 10 }, { event: "Finished" }]);
    host.push({ channel, index: 3, message: { event: "Late" } });
    expect(progress).toHaveLength(3);
  });
});

describe("the record types", () => {
  const tiny = {
    Answer: { fields: [{ key: "note", type: "string?" }, { key: "part", type: "Part" }] },
    Part: { fields: [{ key: "label", type: "string?" }] },
    Request: { fields: [{ key: "query", type: "string" }, { key: "app", type: "string?" }, { key: "mode", type: "Mode" }] },
    Mode: { words: ["smart", "exact"] },
  };
  const tinyRows = [
    { name: "ask", params: [{ key: "request", kind: "arg", type: "Request" }], result: "Answer" },
    { name: "list_modes", params: [{ key: "modes", kind: "arg", type: "Mode[]?" }], result: "unknown_record" },
  ];

  it("keep every field of an answer, and let the page leave out what only it sends and may be null", () => {
    const text = generateRecords(tiny, tinyRows);
    expect(text).toContain("export type Answer = {\n  note: string | null;\n  part: Part;\n};");
    expect(text).toContain("export type Part = {\n  label: string | null;\n};");
    expect(text).toContain("export type Request = {\n  query: string;\n  app?: string | null;\n  mode: Mode;\n};");
    expect(text).toContain('export type Mode = "smart" | "exact";\nexport const ModeWords: readonly Mode[] = ["smart","exact"];');
    const results = text.slice(text.indexOf("export interface CommandResults"));
    expect(results).toContain("  ask: Answer;");
    expect(results).not.toContain("list_modes");
  });

  it("describe each command's arguments, a record the back end also answers with as the page may send it", () => {
    const text = generateRecords(tiny, [...tinyRows, { name: "keep", params: [{ key: "part", kind: "arg", type: "Part?" }], result: "Answer" }]);
    const args = text.slice(text.indexOf("export interface CommandArguments"), text.indexOf("export interface CommandResults"));
    expect(args).toContain("  ask: { request: Request };");
    expect(args).toContain("  keep: { part?: Sent<Part> | null };");
    expect(args).toContain("  list_modes: { modes?: Mode[] | null };");
  });

  it("type described arguments and answers, and leave an undescribed answer to the caller", () => {
    const text = generate(tinyRows, tiny);
    expect(text).toContain("export function ask(request: Request): Promise<Answer> {");
    expect(text).toContain("export function listModes<T = unknown>(modes?: Mode[] | null): Promise<T> {");
    expect(text).toContain('import type { Answer, Mode, Request } from "./records.generated";');
  });
});
