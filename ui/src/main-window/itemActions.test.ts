import { describe, expect, it } from "vitest";
import type { HistoryItem, QueryHistoryItemsRequest } from "../history/types";
import { FakeTimers } from "../app/fakeTimers";
import { HistorySearch } from "./historySearch";
import { type ActionCommands, ItemActions, PASTE_FALLBACK_TEXT, PASTE_KEYS_FAILED_TEXT } from "./itemActions";

const item = (id: number, extra: Partial<HistoryItem> = {}): HistoryItem => ({ id, itemKind: "text", content: `c${id}`, pinnedAt: null, ...extra }) as HistoryItem;

function setup(initial: HistoryItem[]) {
  const timers = new FakeTimers();
  let stored = [...initial];
  const calls: string[] = [];
  const requests: QueryHistoryItemsRequest[] = [];
  const failures = new Map<string, unknown>();
  const command = <T,>(name: string, value: (id: number) => T) => async (id: number) => {
    calls.push(`${name} ${id}`);
    if (failures.has(name)) throw failures.get(name);
    return value(id);
  };
  const commands: ActionCommands = {
    pasteClipboardItem: command("paste", () => null),
    pastePlainTextContent: async (content) => (calls.push(`paste-plain ${content}`), null),
    copyClipboardItem: command("copy", () => null),
    copyClipboardItemAsPlainText: command("copy-plain", () => null),
    copyFileItemPaths: command("paths", () => null),
    openFileItemLocation: command("open", () => null),
    recordClipboardItemDragPaste: command("drag", () => null),
    runImageOcr: command("ocr", (id) => ({ item: { ...item(id), itemKind: "image", ocrText: "" }, text: " ", errorMessage: null })),
    copyImageOcrText: command("ocr-copy", () => null),
    saveImageOcrTextAsHistory: command("ocr-save", () => ({ saved: false })),
    toggleClipboardItemPin: command("pin", (id) => {
      const pinned = { ...item(id), pinnedAt: "2026-01-01T00:00:00.000Z" };
      stored = stored.map((i) => (i.id === id ? pinned : i));
      return pinned;
    }),
    deleteClipboardItem: command("delete", (id) => ((stored = stored.filter((i) => i.id !== id)), { imageFileCleanupFailed: false })),
  };
  const search = new HistorySearch(
    {
      async queryHistoryItems(request) {
        requests.push(request);
        return { items: stored.slice(0, request.limit), source: "database", fullSearchSkipped: false, message: null };
      },
      getHistoryRevision: () => Promise.reject(new Error("no revision")),
    },
    timers,
  );
  const host = { visible: true, answer: true, asked: [] as string[], resets: [] as string[] };
  const actions = new ItemActions(
    commands,
    {
      isWindowVisible: async () => host.visible,
      confirm: (m) => (host.asked.push(m), host.answer),
      surfaceHideReset: (reason) => host.resets.push(reason),
      hideImagePreview: () => undefined,
    },
    search,
    timers,
  );
  return { timers, search, actions, calls, requests, failures, host };
}

async function loaded(initial: HistoryItem[]) {
  const s = setup(initial);
  s.search.evaluateQueryTrigger();
  await s.timers.advance(0);
  return s;
}

describe("paste", () => {
  it("pastes once for a repeat of the same item within 700 ms", async () => {
    const { actions, calls, timers, host } = setup([]);
    expect(await actions.paste(item(1))).toBe(true);
    await timers.advance(699);
    expect(await actions.paste(item(1))).toBe(false);
    expect(await actions.paste(item(2))).toBe(true);
    await timers.advance(701);
    expect(await actions.paste(item(1))).toBe(true);
    expect(calls).toEqual(["paste 1", "paste 2", "paste 1"]);
    expect(host.resets).toEqual(["paste-start", "paste-start", "paste-start"]);
  });

  it("asks before pasting a secret-like item and pastes nothing when refused", async () => {
    const { actions, calls, host } = setup([]);
    host.answer = false;
    expect(await actions.paste(item(1, { privacyRiskReason: "GitHub token" }))).toBe(false);
    expect(host.asked).toHaveLength(1);
    expect(host.asked[0]).toContain("GitHub token");
    expect(calls).toEqual([]);
    expect(host.resets).toEqual([]);
  });

  it("does nothing while the window is hidden", async () => {
    const { actions, calls, host } = setup([]);
    host.visible = false;
    expect(await actions.paste(item(1))).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([
    ["the copy-only fallback", PASTE_FALLBACK_TEXT, "success"],
    ["keys the desktop did not take", PASTE_KEYS_FAILED_TEXT, "error"],
  ] as const)("shows %s as a status kept until the next shortcut open", async (_, text, tone) => {
    const { actions, failures, timers } = setup([]);
    failures.set("paste", text);
    expect(await actions.paste(item(1))).toBe(true);
    expect(actions.status).toMatchObject({ text, tone });
    expect(actions.actionError).toBeNull();
    await timers.advance(60_000);
    expect(actions.status?.text).toBe(text);
    actions.onShortcutOpen();
    await timers.advance(2599);
    expect(actions.status?.text).toBe(text);
    await timers.advance(1);
    expect(actions.status).toBeNull();
  });

  it.each([
    ["Command paste_clipboard_item not found", "Command paste_clipboard_item not found"],
    [{ code: 1 }, "履歴を貼り付けできませんでした"],
  ])("shows a refusal %j as the action error", async (error, text) => {
    const { actions, failures } = setup([]);
    failures.set("paste", error);
    expect(await actions.paste(item(1))).toBe(false);
    expect(actions.actionError).toBe(text);
    expect(actions.pastingId).toBeNull();
  });
});

describe("delete with undo", () => {
  it("undo within the window brings the item back from the database", async () => {
    const { actions, search, calls, timers } = await loaded([item(1), item(2), item(3)]);
    actions.deleteWithUndo(search.visible[1]);
    expect(search.visible.map((i) => i.id)).toEqual([1, 3]);
    expect(actions.status).toMatchObject({ text: "削除しました", action: { label: "元に戻す" } });
    await timers.advance(5000);
    actions.status?.action?.onClick();
    await timers.advance(0);
    expect(search.visible.map((i) => i.id)).toEqual([1, 2, 3]);
    expect(actions.status).toBeNull();
    await timers.advance(10_000);
    expect(calls).not.toContain("delete 2");
  });

  it("commits after 5200 ms and takes the undo button away with it", async () => {
    const { actions, search, calls, timers } = await loaded([item(1), item(2)]);
    actions.deleteWithUndo(search.visible[0]);
    const undo = actions.status!.action!.onClick;
    await timers.advance(5200);
    expect(calls).toContain("delete 1");
    expect(actions.status?.text).toBe("削除しました");
    expect(actions.status?.action).toBeUndefined();
    undo();
    search.refreshNow();
    await timers.advance(0);
    expect(search.visible.map((i) => i.id)).toEqual([2]);
    await timers.advance(400);
    expect(actions.status).toBeNull();
  });

  it("commits the first deletion at once when a second one starts; only the second can be undone", async () => {
    const { actions, search, calls, timers } = await loaded([item(1), item(2), item(3)]);
    actions.deleteWithUndo(search.visible[0]);
    actions.deleteWithUndo(search.visible[0]);
    await timers.advance(0);
    expect(calls).toEqual(["delete 1"]);
    actions.status?.action?.onClick();
    await timers.advance(0);
    expect(search.visible.map((i) => i.id)).toEqual([2, 3]);
  });

  it("keeps a committed deletion out of answers that race the delete command", async () => {
    const { actions, search, timers } = await loaded([item(1), item(2)]);
    actions.deleteWithUndo(search.visible[0]);
    actions.commitAllDeletions();
    search.refreshNow();
    await timers.advance(0);
    expect(search.visible.map((i) => i.id)).toEqual([2]);
  });
});

describe("other actions", () => {
  it("shows the image copy failure text whatever the back end said", async () => {
    const { actions, failures } = setup([]);
    failures.set("copy", "クリップボードを開けませんでした");
    expect(await actions.copy(item(1, { itemKind: "image" }))).toBe(false);
    expect(actions.status).toEqual({ text: "画像をコピーできませんでした", tone: "error" });
    expect(await actions.copy(item(2))).toBe(false);
    expect(actions.status?.text).toBe("クリップボードを開けませんでした");
  });

  it("refuses while another action runs and for the wrong kind", async () => {
    const { actions, calls } = setup([]);
    const first = actions.copy(item(1));
    expect(await actions.togglePin(item(2))).toBeNull();
    await first;
    expect(await actions.copyFilePaths(item(3))).toBe(false);
    expect(await actions.copyPlainText(item(3))).toBe(false);
    expect(calls).toEqual(["copy 1"]);
  });

  it("pins, replaces the item and re-queries", async () => {
    const { actions, search, requests, timers } = await loaded([item(1)]);
    const before = requests.length;
    await actions.togglePin(search.visible[0]);
    expect(actions.status).toMatchObject({ text: "ピン留めしました", tone: "success" });
    expect(search.visible[0].pinnedAt).not.toBeNull();
    await timers.advance(0);
    expect(requests.length).toBe(before + 1);
    await timers.advance(2600);
    expect(actions.status).toBeNull();
  });

  it("reports an OCR run that found nothing as a success", async () => {
    const { actions } = setup([]);
    await actions.runImageOcr(item(1, { itemKind: "image" }));
    expect(actions.status).toEqual({ text: "OCRで文字は見つかりませんでした", tone: "success" });
    expect(await actions.saveImageOcrText(item(1, { itemKind: "image" }))).toBe(false);
    expect(actions.status).toEqual({ text: "保存対象外のため履歴へ追加されませんでした", tone: "error" });
  });
});

describe("a full disk", () => {
  const full = { diskFull: true, folder: "/home/u/.local/share/marlovent" };
  const stored = { diskFull: false, folder: null };

  it("is said once with its folder, stays until a copy is stored again, and takes only its own line away", async () => {
    const { actions, timers } = setup([item(1)]);
    actions.onSaveStatus(full);
    expect(actions.status).toMatchObject({ tone: "error" });
    expect(actions.status?.text).toContain("ディスクの空きがないため");
    expect(actions.status?.text).toContain(full.folder);
    await timers.advance(60_000);
    expect(actions.status?.text).toContain(full.folder);
    actions.onSaveStatus(stored);
    expect(actions.status).toBeNull();

    actions.onSaveStatus(full);
    expect(await actions.copy(item(1))).toBe(true);
    expect(actions.status?.text).toBe("コピーしました");
    actions.onSaveStatus(stored);
    expect(actions.status?.text).toBe("コピーしました");
  });

  it.each([
    ["file_system", "読み取り専用のファイルシステム"],
    ["permission", "書き込む権限がない"],
    [null, "ディスクの空きがないため"],
  ])("says why copies are not saved when the folder cannot be written: %s", (readOnly, words) => {
    const { actions } = setup([item(1)]);
    actions.onSaveStatus({ ...full, readOnly });
    expect(actions.status?.text).toContain(words);
    expect(actions.status?.text).toContain(full.folder);
  });

  it.each([[null], [{}], [{ diskFull: "yes" }]])("ignores a payload it cannot read: %j", (payload) => {
    const { actions } = setup([]);
    actions.setStatus({ text: "x", tone: "success", deferClearUntilNextShortcutOpen: true });
    actions.onSaveStatus(payload);
    expect(actions.status?.text).toBe("x");
  });
});

describe("a program that copies faster than a person", () => {
  it.each([
    ["ja", { source: "Flooder" }, "Flooderのコピーが速すぎるため、しばらく保存を止めています"],
    ["en", { source: "Flooder" }, "Flooder copies too fast: its copies are not kept for now"],
    ["ja", { source: null }, "コピーが速すぎるプログラムがあるため、しばらく保存を止めています"],
    ["en", null, "A program copies too fast: its copies are not kept for now"],
  ] as const)("is said in %s for %j and kept until the next shortcut open", async (language, payload, text) => {
    const { actions, timers } = setup([]);
    actions.onSourcePaused(payload, language);
    expect(actions.status).toEqual({ text, tone: "error", deferClearUntilNextShortcutOpen: true });
    await timers.advance(60_000);
    expect(actions.status?.text).toBe(text);
  });
});

describe("a copy too large to keep", () => {
  it.each([
    ["ja", "text", "コピーが大きすぎるため保存しませんでした（テキストは50,000文字まで）"],
    ["en", "text", "Copy too large to keep: texts up to 50,000 characters"],
    ["ja", "image", "画像が大きすぎるため保存しませんでした（画像は2,000万ピクセルまで）"],
    ["en", "image", "Image too large to keep: images up to 20,000,000 pixels"],
    ["ja", "unreadable", "コピー元のアプリが時間内に内容を渡さなかったため保存しませんでした"],
    ["en", "unreadable", "Copy not kept: its program did not hand it over in time"],
  ] as const)("is said in %s for a %s and kept until the next shortcut open", async (language, kind, text) => {
    const { actions, timers } = setup([]);
    actions.onCopyTooLarge({ kind }, language);
    expect(actions.status).toEqual({ text, tone: "error", deferClearUntilNextShortcutOpen: true });
    await timers.advance(60_000);
    expect(actions.status?.text).toBe(text);
    actions.onShortcutOpen();
    expect(actions.status?.text).toBe(text);
  });

  it.each([[null], [{}], [{ kind: "file" }]])("ignores a payload it cannot read: %j", (payload) => {
    const { actions } = setup([]);
    actions.onCopyTooLarge(payload, "ja");
    expect(actions.status).toBeNull();
  });
});
