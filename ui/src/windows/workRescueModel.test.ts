import { describe, expect, it } from "vitest";
import {
  aiFields, appLabel, appSections, defaultOrder, lengthText, listFor, mergedGroups, PREVIEW_NOTE, previewOf, reasonLabel,
  windowLine, type WorkSnapshotGroup,
} from "./workRescueModel";

const g = (id: number, extra: Partial<WorkSnapshotGroup> = {}): WorkSnapshotGroup => ({ id, lastSeenAt: "2026-12-01T10:00:00.000Z", ...extra }) as WorkSnapshotGroup;

describe("input rescue lists", () => {
  it("a group both likely lost and recent is listed once, with the likely-lost data", () => {
    const lost = [g(2, { isLikelyLost: true, appName: "lost copy" })];
    const recent = [g(1), g(2, { appName: "recent copy" }), g(3)];
    const merged = mergedGroups(lost, recent);
    expect(merged.map((x) => x.id)).toEqual([2, 1, 3]);
    expect(merged[0].appName).toBe("lost copy");
    expect(listFor("recent", lost, recent, [], "").filter((x) => x.id === 2)).toHaveLength(1);
  });

  it("pinned groups come first, then likely-lost ones, then the newest, then the higher id", () => {
    const list = [
      g(1, { lastSeenAt: "2026-12-03T00:00:00.000Z" }),
      g(2, { isLikelyLost: true, lastSeenAt: "2026-11-01T00:00:00.000Z" }),
      g(3, { isPinned: true, lastSeenAt: "2026-10-01T00:00:00.000Z" }),
      g(4, { lastSeenAt: "2026-12-03T00:00:00.000Z" }),
      g(5, { lastSeenAt: "not a time" }),
    ];
    expect(defaultOrder(list).map((x) => x.id)).toEqual([3, 2, 4, 1, 5]);
  });

  it("the search tab shows the merged list while its text is blank, else the results", () => {
    const recent = [g(1)];
    expect(listFor("search", [], recent, [g(9)], "  ").map((x) => x.id)).toEqual([1]);
    expect(listFor("search", [], recent, [g(9)], "会議").map((x) => x.id)).toEqual([9]);
  });

  it("the apps tab splits by application label in Japanese order", () => {
    const sections = appSections([g(1, { appName: "メモ帳" }), g(2, { appKey: "chrome" }), g(3, { appName: "メモ帳", lastSeenAt: "2026-12-02T00:00:00.000Z" })]);
    expect(sections.map((s) => [s.label, s.groups.map((x) => x.id)])).toEqual([["chrome", [2]], ["メモ帳", [3, 1]]]);
  });
});

describe("input rescue display", () => {
  it.each([
    ["a sensitive version shows no text", { content: "password=hunter2", sensitiveScore: 2 }, { hidden: true, text: "", cut: false }],
    ["a short version shows whole", { content: "下書き", sensitiveScore: 0 }, { hidden: false, text: "下書き", cut: false }],
  ])("%s", (_name, v, expected) => {
    expect(previewOf({ id: 1, ...v })).toEqual(expected);
  });

  it("a 10,000-character version shows its first 4,000 and the note", () => {
    const p = previewOf({ id: 1, content: "あ".repeat(10_000) });
    expect(Array.from(p.text)).toHaveLength(4000);
    expect(p.cut).toBe(true);
    expect(PREVIEW_NOTE).toBe("長文のため先頭 4,000 文字のみ表示しています");
  });

  it("AI fields count only when the analysis completed", () => {
    const base = { aiCategory: " メモ ", aiSummary: "要約", aiKeywords: ["a", " ", "b", "c", "d", "e", "f", "g"] };
    expect(aiFields(g(1, { ...base, aiStatus: "pending" }))).toEqual({ category: null, summary: null, keywords: [] });
    expect(aiFields(g(1, { ...base, aiStatus: "completed" }))).toEqual({ category: "メモ", summary: "要約", keywords: ["a", "b", "c", "d", "e", "f"] });
  });

  it.each([
    [{ appName: " ", appKey: "code" }, "code", { windowTitle: "", fieldHint: "件名" }, "件名"],
    [{}, "不明なアプリ", {}, "入力欄"],
  ])("labels %#", (app, label, win, line) => {
    expect(appLabel(g(1, app))).toBe(label);
    expect(windowLine(g(1, win))).toBe(line);
  });

  it("texts of lengths and capture reasons", () => {
    expect(lengthText(1234)).toBe("1,234文字");
    expect(reasonLabel("screen_ocr")).toBe("OCR");
    expect(reasonLabel("interval")).toBe("自動");
  });
});
