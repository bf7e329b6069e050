import { describe, expect, it } from "vitest";
import { FakeShell } from "./fakeShell";
import { draftFrom, libraryImageRequest, metadataRequest, statusLabel, sizeAndApp, DEFAULT_IMAGE_SEARCH_SETTINGS, INITIAL_IMAGE_FILTERS } from "./libraryImages";
import type { HistoryFileItem } from "../history/types";
import type { ImageSearchItem, SnippetSuggestion } from "../app/records.generated";
import { buildEntries, restoredLibraryGeometry, sectionCount, sectionEntries, shortened, splitTags, type CollectionBoard, type CollectionItem, type Snippet } from "./libraryModel";
import { LIBRARY_LABEL, LIBRARY_OPEN_IMAGES, type LibraryHostWindow, openLibraryWindowIn, restoreLibraryGeometry, saveLibraryGeometry } from "./libraryWindow";

const snippet = (id: number, extra: Partial<Snippet> = {}): Snippet => ({ id, content: `本文${id}`, title: `s${id}`, ...extra }) as Snippet;

describe("library window", () => {
  it("opening twice creates one window; an image search switches the open one", async () => {
    const shell = new FakeShell();
    await openLibraryWindowIn(shell, "images", "  請求書 ");
    const r = shell.records.get(LIBRARY_LABEL)!;
    expect(r.options).toMatchObject({ title: "Marlovent ライブラリ", width: 1100, height: 720, minWidth: 900, minHeight: 600, focus: true });
    expect(r.options.url).toBe("index.html?preview=library&section=images&q=%E8%AB%8B%E6%B1%82%E6%9B%B8");
    r.minimized = true;
    await openLibraryWindowIn(shell, "images", "領収書");
    expect(shell.logged(`create ${LIBRARY_LABEL}`)).toBe(1);
    expect(r).toMatchObject({ minimized: false, focused: true });
    expect(shell.emitted).toEqual([{ label: LIBRARY_LABEL, event: LIBRARY_OPEN_IMAGES, payload: { query: "領収書" } }]);
    await openLibraryWindowIn(shell);
    expect(shell.emitted).toHaveLength(1);
  });

  // A window manager's title bar of 58 px at 1.5: what is stored at closing
  // must give the same window at the next opening, however often.
  it.each([
    ["no frame", 0, 1],
    ["a 58 px title bar at scale 1.5", 58, 1.5],
  ])("reopening keeps the size with %s", async (_name, titleBar, scale) => {
    const shell = new FakeShell();
    shell.titleBar = titleBar;
    shell.monitors = [{ ...shell.monitors[0], scaleFactor: scale }];
    await openLibraryWindowIn(shell);
    const w = (await shell.find(LIBRARY_LABEL))!;
    const host: LibraryHostWindow = { ...w, maximize: async () => undefined };
    const map = new Map<string, string>();
    const store = { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
    await host.setSize({ type: "Logical", width: 1100, height: 720 });
    for (let opening = 0; opening < 3; opening++) {
      await saveLibraryGeometry(host, store);
      await restoreLibraryGeometry(host, store);
    }
    expect(JSON.parse(map.get("marlovent:library-window-state")!)).toMatchObject({ width: 1100, height: 720 });
    expect(shell.records.get(LIBRARY_LABEL)!.rect).toMatchObject({ width: 1100 * scale, height: 720 * scale });
  });

  it("a failed creation is reported to the opener", async () => {
    const shell = new FakeShell();
    shell.failCreate = true;
    await expect(openLibraryWindowIn(shell)).rejects.toBe("ライブラリを開けませんでした");
  });

  it.each([
    ["3000 x 500 restores as 2400 x 600", { width: 3000, height: 500, x: 20, y: -20000, maximized: true }, { width: 2400, height: 600, x: 20, y: -10000, maximized: true }],
    ["small sizes go up to the minimum", { width: 10, height: 10, x: 0, y: 0 }, { width: 900, height: 600, x: 0, y: 0, maximized: false }],
  ])("stored geometry: %s", (_name, stored, expected) => {
    expect(restoredLibraryGeometry(JSON.stringify(stored))).toEqual(expected);
  });
  it.each([["no position", { width: 1000, height: 700 }], ["not JSON", "{"]])("stored geometry with %s is unused", (_name, stored) => {
    expect(restoredLibraryGeometry(typeof stored === "string" ? stored : JSON.stringify(stored))).toBeNull();
  });

  it("entries by section, searched regardless of case and blanks, newest use first", () => {
    const entries = buildEntries(
      [snippet(1, { trigger: ";mail", lastUsedAt: "2026-12-01T00:00:00.000Z", useCount: 3 }), snippet(2, { title: "", trigger: null, updatedAt: "2026-12-03T00:00:00.000Z" })],
      [{ id: 7, boardId: 1, itemKind: "file", fileItems: [{ fileName: "a.txt", filePath: "/w/a.txt" }, { fileName: "b.txt", filePath: "/w/b.txt" }] as HistoryFileItem[], tags: ["Invoice"] } as CollectionItem,
        { id: 8, boardId: 1, itemKind: "image", imageWidth: 640, imageHeight: 400, note: "第3四半期の売上グラフ" } as CollectionItem],
      [{ historyItemId: 5, contentHash: "h", content: "候補   の\n本文", totalUseCount: 9 } as SnippetSuggestion],
      [{ id: 1, name: "仕事", sortOrder: 0 }] as CollectionBoard[],
    );
    expect(entries.map((e) => [e.id, e.title, e.badge])).toEqual([
      ["snippet:1", "s1", "スニペット"], ["snippet:2", "保存済みテキスト", "保存済み"],
      ["collection:7", "ファイル", "ファイル"], ["collection:8", "画像", "画像"], ["suggestion:5:h", "候補", "候補"],
    ]);
    expect(entries[0].meta).toBe(";mail / 3回使用");
    expect(entries[2].preview).toBe("a.txt, b.txt");
    expect(entries[3].preview).toBe("640 x 400px");
    expect(entries[4].preview).toBe("候補 の 本文");
    expect(sectionEntries(entries, "all", "").map((e) => e.id).slice(0, 2)).toEqual(["snippet:2", "snippet:1"]);
    expect(sectionEntries(entries, "snippets", "").map((e) => e.id)).toEqual(["snippet:1"]);
    // Everything kept on a board counts as saved, an image and a file list too.
    expect(sectionEntries(entries, "saved", "").map((e) => e.id)).toEqual(["snippet:2", "collection:7", "collection:8"]);
    // A memo typed when saving finds its item, though no line of the card shows it.
    expect(sectionEntries(entries, "all", "売上グラフ").map((e) => e.id)).toEqual(["collection:8"]);
    expect(sectionEntries(entries, "files", "  INVOICE ").map((e) => e.id)).toEqual(["collection:7"]);
    expect(sectionCount(entries, "recent", 0, "")).toBe(4);
    expect(sectionCount(entries, "images", 12, "")).toBe(12);
    // With a search typed each count is what its list would show.
    for (const section of ["all", "saved", "snippets", "recent", "files"] as const) {
      expect(sectionCount(entries, section, 0, "売上グラフ")).toBe(sectionEntries(entries, section, "売上グラフ").length);
    }
    expect(sectionCount(entries, "all", 0, "売上グラフ")).toBe(1);
    expect(sectionCount(entries, "snippets", 0, "売上グラフ")).toBe(0);
  });

  it("shortens long previews and splits tags at commas and line feeds", () => {
    expect(shortened("x".repeat(901))).toBe(`${"x".repeat(900)}...`);
    expect(splitTags("a, b\nc,,")).toEqual(["a", "b", "c"]);
  });
});

describe("library image section", () => {
  const image = { itemId: 3, sourceType: "history", manualTitle: " 題 ", manualNote: "", manualTags: ["x"], aiTags: ["y", "z"], imageWidth: 640, imageHeight: 400 } as ImageSearchItem;
  it("sends the query only while image text search is on", () => {
    expect(libraryImageRequest({ ...INITIAL_IMAGE_FILTERS, app: "  " }, "請求書", DEFAULT_IMAGE_SEARCH_SETTINGS)).toEqual({
      source: "all", query: "請求書", app: null, dateRange: "all", detailFilter: "all", limit: 300,
    });
    expect(libraryImageRequest(INITIAL_IMAGE_FILTERS, "請求書", { ...DEFAULT_IMAGE_SEARCH_SETTINGS, imageTextSearchEnabled: false }).query).toBe("");
  });
  it("builds the saved search information from the draft", () => {
    const draft = { ...draftFrom(image), manualTags: "a, b\nc,,", aiSummary: "  " };
    expect(draftFrom(image).aiTags).toBe("y, z");
    expect(metadataRequest(image, draft)).toEqual({
      sourceType: "history", itemId: 3, manualTitle: "題", manualNote: null, manualTags: ["a", "b", "c"], aiTitle: null, aiSummary: null, aiTags: ["y", "z"],
    });
  });
  it("labels", () => {
    expect(statusLabel("skipped_private")).toBe("除外");
    expect(statusLabel(undefined)).toBe("未索引");
    expect(sizeAndApp({ itemId: 1, sourceType: "saved" } as ImageSearchItem)).toBe("サイズ不明 / アプリ不明");
    expect(sizeAndApp({ ...image, sourceAppLabel: "Chrome" })).toBe("640 x 400px / Chrome");
  });
});
