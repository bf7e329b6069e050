import { describe, expect, it } from "vitest";
import type { HistoryFileItem, HistoryItem, QueryHistoryItemsRequest, QueryHistoryItemsResult } from "../history/types";
import { deferred, FakeTimers, flush } from "../app/fakeTimers";
import { HistorySearch } from "./historySearch";
import { QUICK_PASTE_ERROR, QuickPaste } from "./quickPaste";
import { handleQuickPasteKey, ownQuickPasteKey } from "./quickPasteKeys";
import { quickPastePreview, quickPasteTitle, pinSuggestionPreview } from "./quickPasteModel";

const item = (id: number, extra: Partial<HistoryItem> = {}): HistoryItem => ({ id, itemKind: "text", content: `text ${id}`, ...extra }) as HistoryItem;

function setup() {
  const timers = new FakeTimers();
  const requests: QueryHistoryItemsRequest[] = [];
  const held: ReturnType<typeof deferred<QueryHistoryItemsResult>>[] = [];
  const commands = {
    queryHistoryItems(request: QueryHistoryItemsRequest) {
      requests.push(request);
      const d = deferred<QueryHistoryItemsResult>();
      held.push(d);
      return d.promise;
    },
    getHistoryRevision: () => Promise.reject(new Error("no revision")),
  };
  const search = new HistorySearch(commands, timers);
  const qp = new QuickPaste(commands, search, timers);
  const answer = (i: number, items: HistoryItem[]) => held[i].resolve({ items, source: "database", fullSearchSkipped: false, message: null });
  return { timers, requests, held, search, qp, answer };
}

describe("quick paste candidates", () => {
  it("asks for eight with the paste target's app key and the default filter, selects the first, drops pending deletions", async () => {
    const { requests, search, qp, answer } = setup();
    search.activeSourceAppKey = "notepad";
    search.pendingDeletions.add(2);
    qp.open();
    expect(qp.loading).toBe(true);
    expect(requests[0]).toMatchObject({ query: "", limit: 8, offset: 0, activeSourceAppKey: "notepad", kind: "all", pinnedOnly: false });
    answer(0, Array.from({ length: 10 }, (_, i) => item(i + 1)));
    await flush();
    expect(qp.candidates.map((i) => i.id)).toEqual([1, 3, 4, 5, 6, 7, 8, 9]);
    expect(qp.selectedId).toBe(1);
    expect(qp.loading).toBe(false);
  });

  it("filters the items already here when the database leaves a text of a letter or two to the page", async () => {
    const { timers, held, search, qp, answer } = setup();
    search.base = [item(1, { content: "kiwi" }), item(2, { content: "first" }), item(9, { content: "kelp" })];
    qp.open();
    answer(0, [item(5, { content: "third" }), item(4, { content: "kale" }), item(1, { content: "kiwi" })]);
    await flush();
    qp.setText("k");
    await timers.advance(90);
    held[1].resolve({ items: [], source: "database", fullSearchSkipped: true, message: null });
    await flush();
    expect(qp.candidates.map((i) => i.content)).toEqual(["kale", "kiwi", "kelp"]);
    expect(qp.selectedId).toBe(4);
  });

  it("debounces the search text by 90 ms and lets only the latest answer count", async () => {
    const { timers, requests, qp, answer } = setup();
    qp.open();
    qp.setText("a");
    await timers.advance(50);
    qp.setText("ab");
    await timers.advance(89);
    expect(requests).toHaveLength(1);
    await timers.advance(1);
    expect(requests[1].query).toBe("ab");
    answer(1, [item(7)]);
    answer(0, [item(1), item(2)]);
    await timers.advance(0);
    expect(qp.candidates.map((i) => i.id)).toEqual([7]);
  });

  it("keeps the old candidates and shows the error on a failed latest load", async () => {
    const { timers, qp, answer, held } = setup();
    qp.open();
    answer(0, [item(1)]);
    await timers.advance(0);
    qp.setText("x");
    await timers.advance(90);
    held[1].reject("database error");
    await timers.advance(0);
    expect(qp.error).toBe(QUICK_PASTE_ERROR);
    expect(qp.candidates.map((i) => i.id)).toEqual([1]);
    expect(qp.loading).toBe(false);
  });
});

describe("quick paste keys", () => {
  const candidates = Array.from({ length: 8 }, (_, i) => item(i + 1));
  function host(text = "") {
    const calls: string[] = [];
    const state = { text, selected: candidates[0] };
    return {
      calls,
      state,
      host: {
        quickPaste: {
          candidates,
          get text() {
            return state.text;
          },
          moveQuickPasteSelection: (d: "next" | "previous") => calls.push(`move ${d}`),
          selected: () => state.selected,
          setText: (t: string) => {
            state.text = t;
            calls.push(`text ${t}`);
          },
        },
        close: () => calls.push("close"),
        paste: (i: HistoryItem) => calls.push(`paste ${i.id}`),
        focusInput: () => calls.push("focus"),
      },
    };
  }
  // Targets answer `closest` as elements do.
  const list = { closest: () => null };
  const input = { closest: (s: string) => (s.includes("quick-paste-search-input") || s.includes("input") ? input : null) };
  const key = (k: string, extra: Record<string, unknown> = {}) =>
    ({ key: k, code: "", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, target: list, ...extra }) as unknown as KeyboardEvent;

  it.each([
    ["3 pastes the third", key("3", { code: "Digit3" }), true, ["paste 3"]],
    ["numpad 5 pastes the fifth", key("5", { code: "Numpad5" }), true, ["paste 5"]],
    ["9 with eight candidates is left alone", key("9", { code: "Digit9" }), false, []],
    ["Shift+1 types its character", key("!", { code: "Digit1", shiftKey: true }), true, ["text ab!", "focus"]],
    ["a letter goes into the field", key("c", { code: "KeyC" }), true, ["text abc", "focus"]],
    ["Backspace removes one character", key("Backspace"), true, ["text a", "focus"]],
    ["Enter pastes the selected", key("Enter"), true, ["paste 1"]],
    ["ArrowDown moves", key("ArrowDown"), true, ["move next"]],
    ["Escape closes", key("Escape"), true, ["close"]],
    ["Ctrl+C is not taken", key("c", { ctrlKey: true }), false, []],
    ["a digit in the field is typed there", key("3", { code: "Digit3", target: input }), false, []],
    ["Enter in the field pastes", key("Enter", { target: input }), true, ["paste 1"]],
  ])("%s", (_, event, handled, calls) => {
    const h = host("ab");
    expect(handleQuickPasteKey(event, h.host)).toBe(handled);
    expect(h.calls).toEqual(calls);
  });

  // Keys the view gets itself, with the field focused by the opening and
  // not by the user.
  it.each([
    ["a digit pastes", key("3", { code: "Digit3", target: input }), false, true, ["paste 3"]],
    ["a letter is added to the search once", key("c", { code: "KeyC", target: input }), false, true, ["text abc", "focus"]],
    ["Escape closes", key("Escape", { target: input }), false, true, ["close"]],
    ["pressed into, a digit is typed there", key("3", { code: "Digit3", target: input }), true, false, []],
    ["pressed into, Enter pastes the selected", key("Enter", { target: input }), true, true, ["paste 1"]],
    ["outside the field nothing changes", key("3", { code: "Digit3" }), false, true, ["paste 3"]],
  ])("own keys: %s", (_, event, pressed, handled, calls) => {
    const h = host("ab");
    expect(handleQuickPasteKey(ownQuickPasteKey(event, pressed), h.host)).toBe(handled);
    expect(h.calls).toEqual(calls);
  });
});

describe("quick paste and suggestion texts", () => {
  it.each([
    [item(1, { itemKind: "image", imageWidth: 640, imageHeight: 480, imageByteSize: 1536 }), "Image 640 x 480", "1.50 KB"],
    [item(2, { itemKind: "image", imageByteSize: null }), "Image", "画像履歴"],
    [item(3, { itemKind: "file", fileItems: [] }), "File history", "ファイル履歴"],
    [
      item(4, {
        itemKind: "file",
        fileItems: ["a.txt", "", "c.txt", "d.txt", "e.txt"].map((n, i) => ({ id: i, filePath: `C:\\dir\\p${i}.bin`, fileName: n, isDirectory: false, position: i }) as HistoryFileItem),
      }),
      "a.txt",
      "a.txt, p1.bin, c.txt +2",
    ],
    [item(5, { content: "  two\n\nlines  " }), "two lines", "two lines"],
    [item(6, { content: "x".repeat(130) }), "x".repeat(119) + "...", "x".repeat(119) + "..."],
    [item(7, { itemKind: "rich_text", content: "" }), "Rich text", ""],
  ])("item %#", (it, title, preview) => {
    expect(quickPasteTitle(it)).toBe(title);
    expect(quickPastePreview(it)).toBe(preview);
  });

  it("cuts a suggestion preview at 72 code points", () => {
    expect(pinSuggestionPreview(item(1, { content: "😀".repeat(80) }))).toBe("😀".repeat(71) + "…");
    expect(pinSuggestionPreview(item(2, { content: "  " }))).toBe("空のテキスト");
  });
});
