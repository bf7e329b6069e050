import { describe, expect, it } from "vitest";
import { deferred, FakeTimers, flush } from "../app/fakeTimers";
import { fakeHost } from "../app/testing";
import type { CallMessage } from "../app/transport";
import { translate } from "../i18n/translate";
import type { ImageSearchItem } from "./libraryImages";
import type { CollectionBoard, Snippet } from "./libraryModel";
import { LibraryWindowModel, REFRESH_DEBOUNCE_MS } from "./libraryWindowModel";

const ja = (key: string, params?: Record<string, unknown>) => translate("ja", key, params);
const snippet = (id: number, extra: Partial<Snippet> = {}): Snippet =>
  ({ id, title: `s${id}`, content: `本文${id}`, trigger: null, enabled: true, updatedAt: `2026-12-0${id}T00:00:00.000Z`, ...extra }) as Snippet;
const board: CollectionBoard = { id: 1, name: "仕事", sortOrder: 0 } as CollectionBoard;
const image = (itemId: number, extra: Partial<ImageSearchItem> = {}): ImageSearchItem => ({ itemId, sourceType: "history", ...extra }) as ImageSearchItem;

// The back end of the library: lists answered from `data`, every other call
// by `answers` (a value, or a function of the call; a thrown error fails it).
function setup(options: { snippets?: Snippet[]; images?: ImageSearchItem[]; answers?: Record<string, unknown> } = {}) {
  const data = { snippets: options.snippets ?? [snippet(1), snippet(2)], images: options.images ?? [] };
  const answers: Record<string, unknown> = { ...options.answers };
  const lists: Record<string, () => unknown> = {
    get_image_search_settings: () => ({}),
    list_snippets: () => data.snippets,
    list_snippet_suggestions: () => [],
    list_collection_boards: () => [board],
    list_collection_items: () => [],
    list_library_images: () => data.images,
  };
  const host = fakeHost((call: CallMessage) => {
    const answer = answers[call.cmd];
    if (typeof answer === "function") return answer(call);
    if (answer !== undefined) return answer;
    if (lists[call.cmd]) return lists[call.cmd]();
    return null;
  }, "marlovent-library");
  const timers = new FakeTimers();
  const asked: string[] = [];
  const model = new LibraryWindowModel({ t: ja, confirm: (m) => (asked.push(m), true) }, timers);
  let notified = 0;
  model.subscribe(() => (notified += 1));
  const sent = (cmd: string) => host.calls.filter((c) => c.cmd === cmd);
  return { model, timers, data, answers, host, asked, sent, notified: () => notified };
}

async function opened(options: Parameters<typeof setup>[0] = {}) {
  const s = setup(options);
  s.model.open();
  await flush();
  return s;
}

const fail = () => {
  throw new Error("refused");
};

describe("the library window's loading", () => {
  it("a slow answer to an older search does not replace the newer one's lists", async () => {
    const slow = deferred<Snippet[]>();
    const s = await opened();
    s.answers.list_snippets = () => slow.promise;
    s.model.setSearch("古い");
    await s.timers.advance(REFRESH_DEBOUNCE_MS);
    s.answers.list_snippets = () => [snippet(7)];
    s.model.setSearch("新しい");
    await s.timers.advance(REFRESH_DEBOUNCE_MS);
    expect(s.model.snippets.map((x) => x.id)).toEqual([7]);
    slow.resolve([snippet(3)]);
    await flush();
    expect(s.model.snippets.map((x) => x.id)).toEqual([7]);
    expect(s.model.loading).toBe(false);
  });

  it("typing loads once, with the last text, after the pause", async () => {
    const s = await opened();
    const before = s.sent("list_collection_items").length;
    for (const text of ["請", "請求", "請求書"]) {
      s.model.setSearch(text);
      await s.timers.advance(REFRESH_DEBOUNCE_MS - 1);
    }
    expect(s.sent("list_collection_items")).toHaveLength(before);
    await s.timers.advance(1);
    expect(s.sent("list_collection_items").slice(before).map((c) => c.args?.query)).toEqual(["請求書"]);
  });

  it("a failed load says so and keeps what was shown", async () => {
    const s = await opened();
    s.answers.list_collection_boards = fail;
    await s.model.load();
    expect(s.model.loadFailed).toBe(true);
    expect(s.model.message).toEqual({ tone: "error", text: "ライブラリを読み込めませんでした" });
    expect(s.model.snippets).toHaveLength(2);
  });

  it("after closing, an answer changes nothing and no refresh is left waiting", async () => {
    const slow = deferred<Snippet[]>();
    const s = setup({ answers: { list_snippets: () => slow.promise } });
    s.model.open();
    s.model.setSearch("x");
    s.model.libraryChanged();
    s.model.close();
    const notified = s.notified();
    slow.resolve([snippet(9)]);
    await s.timers.advance(10_000);
    expect(s.timers.count).toBe(0);
    expect(s.model.snippets).toEqual([]);
    expect(s.notified()).toBe(notified);
    expect(s.sent("list_snippets")).toHaveLength(1);
  });
});

describe("the library window's entries", () => {
  it("a failed snippet save keeps the form open with what was written", async () => {
    const s = await opened({ answers: { update_snippet: fail } });
    const entry = s.model.shown.find((e) => e.id === "snippet:1")!;
    s.model.startEdit(entry);
    s.model.editSnippet({ content: "書き直した本文" });
    await s.model.submitSnippet();
    expect(s.model.editing).toBe("snippet:1");
    expect(s.model.snippetDraft.content).toBe("書き直した本文");
    expect(s.model.message).toEqual({ tone: "error", text: "削除できませんでした" });
    expect(s.model.busy).toBeNull();
  });

  it("a saved snippet replaces the old one and closes the form", async () => {
    const s = await opened({ answers: { update_snippet: (c: CallMessage) => snippet(1, { content: c.args?.content as string }) } });
    s.model.startEdit(s.model.shown.find((e) => e.id === "snippet:1")!);
    s.model.editSnippet({ content: "新しい本文" });
    await s.model.submitSnippet();
    expect(s.model.editing).toBeNull();
    expect(s.model.snippets.find((x) => x.id === 1)?.content).toBe("新しい本文");
    expect(s.model.message?.tone).toBe("success");
  });

  it("when the selected entry is gone after a reload, the first is selected and its form closes", async () => {
    const s = await opened();
    s.model.select("snippet:1");
    s.model.startEdit(s.model.selected!);
    s.data.snippets = [snippet(2)];
    await s.model.load();
    expect(s.model.selected?.id).toBe("snippet:2");
    expect(s.model.editing).toBeNull();
  });

  it("cancelling a new snippet goes back to the section and entry it was started from", async () => {
    const s = await opened();
    s.model.chooseSection("all");
    s.model.select("snippet:1");
    s.model.newSnippet();
    expect([s.model.section, s.model.writingNew, s.model.selected]).toEqual(["saved", true, null]);
    s.model.cancelEdit();
    expect([s.model.section, s.model.selected?.id]).toEqual(["all", "snippet:1"]);
  });

  it.each([
    ["a new snippet with a trigger", "new", ";mail", "snippets"],
    ["a new snippet without one", "new", "", "saved"],
    ["a saved suggestion with a trigger", "suggestion", ";mail", "snippets"],
    ["a saved suggestion without one", "suggestion", "", "saved"],
  ])("%s is listed and selected once saved", async (_name, road, trigger, section) => {
    const made = snippet(5, { trigger: trigger || null, updatedAt: "2026-12-09T00:00:00.000Z" });
    const s = await opened({ answers: { create_snippet: made, list_snippet_suggestions: [{ historyItemId: 3, contentHash: "h", content: "候補", trigger: trigger || null }] } });
    if (road === "new") {
      s.model.newSnippet();
      s.model.editSnippet({ content: "本文", trigger });
      await s.model.submitSnippet();
    } else {
      s.model.chooseSection("suggestions");
      await s.model.saveSuggestion(s.model.shown[0]);
    }
    expect(s.model.section).toBe(section);
    expect(s.model.selected?.id).toBe("snippet:5");
  });

  it("the tray's first entry leaves it even when its paste fails", async () => {
    const s = await opened({ answers: { paste_snippet: fail } });
    const [a, b] = s.model.shown;
    s.model.addToTray(a);
    s.model.addToTray(b);
    await s.model.pasteNext();
    expect(s.model.tray.map((x) => x.entry.id)).toEqual([b.id]);
    expect(s.model.message).toEqual({ tone: "error", text: "貼り付けできませんでした" });
  });
});

describe("the library window's images", () => {
  it("a reload keeps the draft being written for the same image", async () => {
    const s = await opened({ images: [image(1, { manualNote: "元" }), image(2)] });
    s.model.imageSection.editDraft({ manualNote: "書きかけ" });
    s.data.images = [image(1, { manualNote: "元", status: "completed" }), image(2)];
    await s.model.load();
    expect(s.model.imageSection.draft?.manualNote).toBe("書きかけ");
    s.model.imageSection.select("history:2");
    expect(s.model.imageSection.draft).toMatchObject({ key: "history:2", manualNote: "" });
  });

  it("deleting search information shows the reloaded record, with a saved image's board tags", async () => {
    const saved = image(4, { sourceType: "saved", manualTags: ["旧"], manualNote: "メモ" });
    const s = await opened({ images: [saved] });
    s.answers.delete_image_search_metadata = () => {
      s.data.images = [image(4, { sourceType: "saved", manualTags: ["ボードのタグ"] })];
      return null;
    };
    await s.model.imageSection.deleteMetadata(saved);
    expect(s.asked).toEqual(["この画像の検索情報とOCR結果を削除しますか？"]);
    expect(s.model.imageSection.draft).toMatchObject({ manualNote: "", manualTags: "ボードのタグ" });
    expect(s.model.message).toEqual({ tone: "success", text: "画像の検索情報を削除しました" });
  });

  it.each([
    ["the back end's reason", { item: image(1, { status: "failed", error: "読めない" }), errorMessage: "OCRが失敗しました" }, { tone: "error", text: "OCRが失敗しました" }, "failed"],
    ["success", { item: image(1, { status: "completed", ocrText: "文字" }) }, { tone: "success", text: "OCRを完了しました" }, "completed"],
  ])("an OCR run shows its record and %s", async (_name, answer, message, status) => {
    const s = await opened({ images: [image(1)], answers: { run_library_image_ocr: answer } });
    await s.model.imageSection.runOcr(s.model.imageSection.list[0]);
    expect(s.model.message).toEqual(message);
    expect(s.model.imageSection.list[0].status).toBe(status);
    expect(s.model.imageSection.busyKey).toBeNull();
  });

  it("a failed metadata save keeps the draft", async () => {
    const s = await opened({ images: [image(1)], answers: { save_image_search_metadata: fail } });
    s.model.imageSection.editDraft({ manualTitle: "請求書" });
    await s.model.imageSection.saveMetadata(s.model.imageSection.list[0]);
    expect(s.model.imageSection.draft?.manualTitle).toBe("請求書");
    expect(s.model.message?.tone).toBe("error");
  });
});
