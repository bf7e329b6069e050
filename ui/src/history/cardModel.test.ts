import { afterEach, describe, expect, it } from "vitest";
import { cardText, contentBadge, fileSummary, isTextClipped, pasteQueueBadgeText } from "./cardModel";
import { detectTechnicalContent } from "./itemContent";
import { imageFrameHeight, listMetrics, rowOffsets, visibleRange } from "./listLayout";
import { estimatedMenuHeight, menuGroups, placeMenu } from "./menuEntries";
import { isRecentMenuPress, recordMenuPress, setMenuPressClock } from "./menuPress";
import type { HistoryFileItem, HistoryItem } from "./types";

const text = (content: string, extra: Partial<HistoryItem> = {}): HistoryItem => ({ id: 1, itemKind: "text", content, ...extra }) as HistoryItem;
const badge = (item: HistoryItem) => contentBadge(item, detectTechnicalContent(item.content))?.kind ?? null;

describe("card model", () => {
  it.each([
    [text("#1d766f"), "color"],
    [text(" #ABC "), "color"],
    [text("#12345"), null],
    [text("https://example.com"), "url"],
    [text('{"a":1}'), "json"],
    [text("git status"), "command"],
    [text("Error: boom"), "error"],
    [text("hello"), null],
    [text("https://example.com", { privacyMasked: true }), null],
    [text("git status", { itemKind: "rich_text" }), null],
  ])("badge of %j is %j", (item, kind) => {
    expect(badge(item)).toBe(kind);
  });

  it.each([
    // A browser's rich copy.
    ["\n\nHeading\nbody", "Heading\nbody"],
    ["\r\n \t\r\n  indented code\n", "  indented code\n"],
    ["\r\rold Mac lines", "old Mac lines"],
    ["\u3000\n\u200B\uFEFF\nvisible", "visible"],
    ["\u00A0\nNBSP line", "NBSP line"],
    ["first\n\n\nsecond", "first\n\n\nsecond"],
    ["  lead on the line itself", "  lead on the line itself"],
    ["\n\n", ""],
    ["", ""],
  ])("card text of %j is %j", (t, shown) => {
    expect(cardText(t)).toBe(shown);
  });

  it.each([
    ["", 1, false],
    ["a".repeat(70), 1, false],
    ["a".repeat(71), 1, true],
    ["a".repeat(120), 2, false],
    ["a".repeat(121), 2, true],
    ["a".repeat(181), 3, true],
    ["one\r\ntwo", 1, true],
    ["one\r\ntwo", 2, false],
    ["  padded  ", 1, false],
  ])("%j in %d lines clipped: %j", (t, lines, clipped) => {
    expect(isTextClipped(t, lines)).toBe(clipped);
  });

  const file = (path: string, extra: Partial<HistoryFileItem> = {}): HistoryFileItem => ({
    id: 1, filePath: path, fileName: "", isDirectory: false, position: 0, existsAtLastCheck: null, ...extra,
  }) as HistoryFileItem;

  it("summarises file lists", () => {
    expect(fileSummary([])).toEqual({ icon: "📦", title: "ファイル履歴", detail: "保存されたパスがありません", warning: "元ファイルが見つかりません" });
    expect(fileSummary([file("C:\\docs\\a.txt")])).toEqual({ icon: "📄", title: "a.txt", detail: "C:\\docs", warning: null });
    expect(fileSummary([file("/a", { isDirectory: true, existsAtLastCheck: false })])).toEqual({
      icon: "📁", title: "a", detail: "/a", warning: "欠落: 元ファイルが見つかりません",
    });
    expect(fileSummary([file("/x/1"), file("/x/2", { existsAtLastCheck: false })])).toMatchObject({
      title: "2個の項目", detail: "1 / 2", warning: "欠落: 一部のファイルが見つかりません",
    });
    expect(fileSummary([file("/1"), file("/2"), file("/3"), file("/4", { fileName: "four" })]).detail).toBe("1 / 2 / 3 ほか");
  });

  it("words the tray badge", () => {
    expect(pasteQueueBadgeText({ order: 2, count: 1 })).toEqual({ text: "2", title: "トレイ 2番目" });
    expect(pasteQueueBadgeText({ order: 1, count: 3 })).toEqual({ text: "1+", title: "トレイ 1番目ほか2件" });
  });
});

describe("list layout", () => {
  it.each([
    ["standard", "medium", 57],
    ["compact", "medium", 34],
    ["comfortable", "xlarge", 93],
    ["unknown", "unknown", 57],
  ])("%s / %s text rows are %d px", (density, size, height) => {
    expect(listMetrics(density, size).textRowHeight).toBe(height);
  });

  it.each([
    ["medium", 120], ["small", 91], ["large", 128],
  ])("an image frame in 440 x 600 for %s is %d px", (size, height) => {
    expect(imageFrameHeight(size, { width: 440, height: 600 })).toBe(height);
  });

  it("uses 112 px before the viewport is known and clamps at 68", () => {
    expect(imageFrameHeight("medium", { width: 0, height: 0 })).toBe(112);
    expect(imageFrameHeight("small", { width: 100, height: 100 })).toBe(68);
  });

  it("lays 1,000 text rows out and creates only those near the viewport", () => {
    const m = listMetrics("standard", "medium");
    const offsets = rowOffsets(new Array(1000).fill("text"), m, 112);
    expect(offsets[1000]).toBe(61_995);
    const { start, end } = visibleRange(offsets, 1000, { scrollTop: 10_000, height: 600 }, 0);
    expect(offsets[start]).toBeLessThanOrEqual(10_000 - 520);
    expect(offsets[end - 1]).toBeGreaterThanOrEqual(10_600 + 520 - 62);
    expect(end - start).toBeLessThan(35);
    expect(visibleRange(offsets, 1000, { scrollTop: 0, height: 0 }, 0)).toEqual({ start: 0, end: 20 });
    expect(visibleRange([0], 0, { scrollTop: 0, height: 600 }, 0)).toEqual({ start: 0, end: 0 });
  });

  it("gives image and file rows their own heights", () => {
    expect(rowOffsets(["image", "file", "text"], listMetrics("standard", "medium"), 100)).toEqual([0, 109, 186, 243]);
  });
});

describe("action menu", () => {
  const ids = (groups: ReturnType<typeof menuGroups>) => groups.map((g) => g.map((e) => e.id));
  const f = () => undefined;

  it("lists entries by kind in their groups", () => {
    expect(ids(menuGroups({ itemKind: "text", isPinned: false, onShowDetail: f, onSaveAsSnippet: f }))).toEqual([
      ["copy"], ["detail", "library"], ["pin"], ["delete"],
    ]);
    expect(ids(menuGroups({ itemKind: "rich_text", isPinned: true, onCopyPlainText: f, onPastePlainText: f }))).toEqual([
      ["copy", "copy-plain", "paste-plain"], ["pin"], ["delete"],
    ]);
    const fileMenu = menuGroups({ itemKind: "file", isPinned: false, fileItemCount: 2, onCopyPaths: f, onOpenLocation: f });
    expect(fileMenu[1].map((e) => e.labelKey)).toEqual(["history.actions.openParentFolder", "history.actions.copyPaths"]);
    expect(menuGroups({ isPinned: true, isInPasteQueue: true, onAddToPasteQueue: f })[1][0].labelKey).toBe("history.actions.addToTrayAgain");
    expect(menuGroups({ isPinned: true })[1][0].labelKey).toBe("history.actions.unpin");
  });

  it.each([
    ["below", { top: 100, bottom: 130, left: 352, right: 390 }, { left: 202, top: 136, placement: "bottom" }],
    ["above when it does not fit below", { top: 500, bottom: 530, left: 352, right: 390 }, { left: 202, top: 194, placement: "top" }],
    // Neither way: beside the button, never over it.
    ["beside on the left, level with the button", { top: 290, bottom: 320, left: 352, right: 390 }, { left: 158, top: 290, placement: "bottom" }],
    ["beside on the left, kept above the bottom margin", { top: 300, bottom: 330, left: 352, right: 390 }, { left: 158, top: 292, placement: "bottom" }],
    ["beside on the right when the left has no room", { top: 290, bottom: 320, left: 10, right: 40 }, { left: 46, top: 290, placement: "bottom" }],
    ["pinned to the bottom margin with no room beside", { top: 290, bottom: 320, left: 70, right: 300 }, { left: 112, top: 292, placement: "bottom" }],
  ])("a menu opens %s", (_, anchor, expected) => {
    const viewport = { width: 400, height: 600 };
    const size = { width: 188, height: 300 };
    expect(placeMenu(anchor, size, viewport)).toEqual(expected);
  });

  it("estimates the height before the menu is laid out", () => {
    expect(estimatedMenuHeight("text", { onTransform: f })).toBe(198 + 38 + 24);
  });
});

describe("menu press guard", () => {
  let now = 1000;
  afterEach(() => setMenuPressClock(() => performance.now()));
  it("holds for 700 ms within 32 px", () => {
    setMenuPressClock(() => now);
    recordMenuPress(100, 100);
    now += 500;
    expect(isRecentMenuPress(132, 68)).toBe(true);
    expect(isRecentMenuPress(133, 100)).toBe(false);
    now += 300;
    expect(isRecentMenuPress(100, 100)).toBe(false);
  });
});
