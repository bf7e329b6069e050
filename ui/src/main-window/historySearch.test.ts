import { describe, expect, it } from "vitest";
import type { HistoryFileItem, HistoryItem, QueryHistoryItemsRequest, QueryHistoryItemsResult } from "../history/types";
import { deferred, FakeTimers, flush } from "../app/fakeTimers";
import { defaultFilter, listsEqual, previewFilter, buildRequest, requestKey, retentionCap, isFilterActive, boundQuery, isQueryBounded } from "../history/historyFilter";
import { HistorySearch, LIST_ERROR } from "./historySearch";
import { SEARCH_SUPERSEDED } from "../app/ipc";

function item(id: number, content = `item ${id}`, extra: Partial<HistoryItem> = {}): HistoryItem {
  return { id, itemKind: "text", content, lastCopiedAt: new Date(1_700_000_000_000 - id * 1000).toISOString(), pinnedAt: null, ...extra } as HistoryItem;
}

const many = (n: number, from = 1) => Array.from({ length: n }, (_, i) => item(from + i));

// A back end that answers from a list, or holds answers for the test to release.
function backEnd(all: HistoryItem[]) {
  const requests: QueryHistoryItemsRequest[] = [];
  const held: { request: QueryHistoryItemsRequest; answer: ReturnType<typeof deferred<QueryHistoryItemsResult>> }[] = [];
  let hold = false;
  let fail: false | true | string = false;
  // The back end's revision; unknown (a refusal) unless a test sets one.
  let revision: number | null = null;
  let revisionAsks = 0;
  const answerFor = (r: QueryHistoryItemsRequest): QueryHistoryItemsResult => {
    if (r.query !== "" && (r.searchMode === "smart" || r.searchMode === "partial") && [...r.query].length < 3) {
      return { items: [], source: "database", fullSearchSkipped: true, message: null };
    }
    const matches = all.filter((i) => i.content.includes(r.query));
    return { items: matches.slice(r.offset, r.offset + r.limit), source: "database", fullSearchSkipped: false, message: null };
  };
  return {
    requests,
    held,
    set hold(v: boolean) { hold = v; },
    set fail(v: boolean | string) { fail = v; },
    set revision(v: number | null) { revision = v; },
    get revisionAsks() { return revisionAsks; },
    commands: {
      getHistoryRevision(): Promise<number> {
        revisionAsks += 1;
        return revision === null ? Promise.reject("no revision") : Promise.resolve(revision);
      },
      queryHistoryItems(request: QueryHistoryItemsRequest): Promise<QueryHistoryItemsResult> {
        requests.push(request);
        if (fail) return Promise.reject(typeof fail === "string" ? fail : "database error");
        if (hold) {
          const answer = deferred<QueryHistoryItemsResult>();
          held.push({ request, answer });
          return answer.promise;
        }
        return Promise.resolve(answerFor(request));
      },
    },
    answer(index: number) {
      const h = held[index];
      h.answer.resolve(answerFor(h.request));
    },
  };
}

async function started(all: HistoryItem[]) {
  const timers = new FakeTimers();
  const back = backEnd(all);
  const search = new HistorySearch(back.commands, timers);
  search.evaluateQueryTrigger();
  await timers.advance(0);
  return { timers, back, search };
}

const ids = (items: HistoryItem[]) => items.map((i) => i.id);

describe("HistorySearch", () => {
  it("shows the first page at start, selects the first item and warms 800 items 180 ms later", async () => {
    const { timers, back, search } = await started(many(300));
    expect(back.requests).toHaveLength(1);
    expect(back.requests[0]).toMatchObject({ query: "", limit: 200, offset: 0, activeSourceAppKey: null, searchMode: "smart" });
    expect(search.visible).toHaveLength(200);
    expect(search.selectedId).toBe(1);
    expect(search.hasMore).toBe(true);
    expect(search.loading).toBe(false);
    await timers.advance(179);
    expect(back.requests).toHaveLength(1);
    await timers.advance(1);
    expect(back.requests[1]).toMatchObject({ query: "", limit: 800 });
    expect(search.warm).toHaveLength(300);
  });

  it("holds the warm fetch while start-up asks, and fetches 180 ms after the release", async () => {
    const timers = new FakeTimers();
    const back = backEnd(many(300));
    const search = new HistorySearch(back.commands, timers);
    const release = search.holdWarmFetch();
    search.evaluateQueryTrigger();
    await timers.advance(1000);
    expect(back.requests.map((r) => r.limit)).toEqual([200]);
    release();
    await timers.advance(179);
    expect(back.requests).toHaveLength(1);
    await timers.advance(1);
    expect(back.requests.map((r) => r.limit)).toEqual([200, 800]);
    expect(search.warm).toHaveLength(300);
  });

  it("previews a typed query from held items at once and asks the database once per 90 ms pause", async () => {
    const { timers, back, search } = await started([item(1, "apple pie"), item(2, "banana"), item(3, "apple juice")]);
    await timers.advance(200);
    const before = back.requests.length;
    search.openSearch();
    for (const text of ["a", "ap", "app", "appl"]) {
      search.setSearchText(text);
      await timers.advance(30);
    }
    expect(ids(search.visible)).toEqual([1, 3]);
    expect(back.requests.length).toBe(before);
    await timers.advance(90);
    expect(back.requests.slice(before).map((r) => r.query)).toEqual(["appl"]);
  });

  it("sends a pasted query longer than the bounds as its beginning, and previews with the same", async () => {
    const words = Array.from({ length: 100 }, (_, i) => `w${i}`);
    const log = words.join(" ");
    const { timers, back, search } = await started([item(1, words.slice(0, 64).join(" ") + " tail"), item(2, "other")]);
    search.openSearch();
    search.setSearchText(`  ${log}\n`);
    expect(ids(search.visible)).toEqual([1]);
    await timers.advance(100);
    expect(back.requests.at(-1)?.query).toBe(words.slice(0, 64).join(" "));
    expect(ids(search.visible)).toEqual([1]);
  });

  it("keeps the preview when the back end skips a short query", async () => {
    const { timers, back, search } = await started([item(1, "xy one"), item(2, "other"), item(3, "xy two")]);
    search.openSearch();
    search.setSearchText("xy");
    await timers.advance(100);
    expect(back.requests.at(-1)?.query).toBe("xy");
    expect(ids(search.visible)).toEqual([1, 3]);
    expect(search.hasMore).toBe(false);
  });

  it("previews nothing in semantic_only mode until the database answers", async () => {
    const { timers, search } = await started([item(1, "alpha")]);
    search.openSearch();
    search.setFilter({ ...defaultFilter(), searchMode: "semantic_only" });
    search.setSearchText("alpha");
    expect(search.visible).toEqual([]);
    await timers.advance(100);
    expect(ids(search.visible)).toEqual([1]);
  });

  it("drops an answer that arrives after the user typed further or closed the search", async () => {
    const { timers, back, search } = await started([item(1, "abcd"), item(2, "abce")]);
    search.openSearch();
    back.hold = true;
    search.setSearchText("abc");
    await timers.advance(90);
    const first = back.held.length - 1;
    search.setSearchText("abcd");
    back.answer(first);
    await flush();
    expect(ids(search.visible)).toEqual([1]);
    await timers.advance(90);
    const second = back.held.length - 1;
    search.closeSearch();
    back.answer(second);
    await flush();
    expect(ids(search.visible)).toEqual([1, 2]);
    expect(search.searchOpen).toBe(false);
  });

  it("sends only the newest of the queries typed while one is on its way", async () => {
    const { timers, back, search } = await started([item(1, "invoice"), item(2, "invoice payment"), item(3, "other")]);
    search.openSearch();
    back.hold = true;
    search.setSearchText("invoice");
    await timers.advance(90);
    const before = back.requests.length;
    for (const text of ["invoice ", "invoice p", "invoice pa", "invoice pay"]) {
      search.setSearchText(text);
      await timers.advance(90);
    }
    expect(back.requests.length).toBe(before);
    const shown: number[][] = [];
    search.subscribe(() => shown.push(ids(search.visible)));
    back.answer(back.held.length - 1);
    await flush();
    expect(back.requests.slice(before).map((r) => r.query)).toEqual(["invoice pay"]);
    back.answer(back.held.length - 1);
    await flush();
    expect(ids(search.visible)).toEqual([2]);
    // The stale answer left the list alone.
    expect(shown.every((list) => list.length === 1 && list[0] === 2)).toBe(true);
    // A query that no longer stands when the one on its way returns is not sent.
    search.setSearchText("invoice paym");
    await timers.advance(90);
    search.setSearchText("invoice payme");
    await timers.advance(90);
    search.closeSearch();
    const sent = back.requests.length;
    back.answer(back.held.length - 1);
    await flush();
    expect(back.requests.slice(sent).map((r) => r.query)).not.toContain("invoice payme");
  });

  it("sends a filter changed while the same text is on its way", async () => {
    const { timers, back, search } = await started([item(1, "invoice"), item(2, "invoice two", { pinnedAt: "2025-01-01T00:00:00.000Z" })]);
    search.openSearch();
    back.hold = true;
    search.setSearchText("invoice");
    await timers.advance(90);
    const before = back.requests.length;
    search.setFilter({ ...search.filter, pinnedOnly: true });
    back.answer(back.held.length - 1);
    await flush();
    expect(back.requests.length).toBe(before + 1);
    expect(back.requests.at(-1)?.pinnedOnly).toBe(true);
  });

  it("drops a failure that no longer applies and shows one that does", async () => {
    const { timers, back, search } = await started([item(1)]);
    back.fail = true;
    search.refreshNow();
    await timers.advance(0);
    expect(search.listError).toBe(LIST_ERROR);
    expect(ids(search.visible)).toEqual([1]);
    back.fail = false;
    search.refreshNow();
    await timers.advance(0);
    expect(search.listError).toBeNull();
  });

  it("drops the answer of a search a newer one stopped, even when it still applies", async () => {
    const { timers, back, search } = await started([item(1), item(2, "invoice")]);
    search.openSearch();
    search.setSearchText("invoice");
    await timers.advance(500);
    expect(ids(search.visible)).toEqual([2]);
    back.fail = SEARCH_SUPERSEDED;
    search.refreshNow();
    await timers.advance(0);
    expect(search.listError).toBeNull();
    expect(ids(search.visible)).toEqual([2]);
  });

  it("refreshes once after a query in flight ends, and later when the history view returns", async () => {
    const { timers, back, search } = await started([item(1)]);
    await timers.advance(500);
    back.hold = true;
    search.refreshNow();
    const before = back.requests.length;
    search.scheduleHistoryRefresh();
    search.scheduleHistoryRefresh();
    await timers.advance(500);
    expect(back.requests.length).toBe(before);
    back.hold = false;
    back.answer(back.held.length - 1);
    await timers.advance(0);
    expect(back.requests.length).toBe(before + 1);

    search.setHistoryViewShown(false);
    search.scheduleHistoryRefresh();
    await timers.advance(1000);
    expect(back.requests.length).toBe(before + 1);
    search.setHistoryViewShown(true);
    await timers.advance(0);
    expect(back.requests.length).toBe(before + 2);
  });

  it("sends no history query for the input rescue source", async () => {
    const { timers, back, search } = await started([item(1)]);
    const before = back.requests.length;
    search.setFilter({ ...defaultFilter(), source: "work_rescue" });
    await timers.advance(200);
    expect(search.visible).toEqual([]);
    expect(back.requests.slice(before).filter((r) => r.limit !== 800)).toEqual([]);
  });

  it("re-filters held items when one active filter replaces another", async () => {
    const { timers, back, search } = await started([item(1), item(2, "pic", { itemKind: "image" })]);
    await timers.advance(200);
    search.setFilter({ ...defaultFilter(), kind: "text" });
    await timers.advance(0);
    const before = back.requests.length;
    search.setFilter({ ...defaultFilter(), kind: "image" });
    await timers.advance(200);
    expect(back.requests.length).toBe(before);
    expect(ids(search.visible)).toEqual([2]);
  });

  it("restores the baseline from held items when the search closes", async () => {
    const { timers, back, search } = await started(many(5));
    await timers.advance(200);
    search.openSearch();
    search.setSearchText("item 3");
    await timers.advance(100);
    expect(ids(search.visible)).toEqual([3]);
    const before = back.requests.length;
    search.closeSearch();
    await timers.advance(200);
    expect(back.requests.length).toBe(before);
    expect(ids(search.visible)).toEqual([1, 2, 3, 4, 5]);
    expect(search.selectedId).toBe(1);
  });

  it("keeps the plain list within the retention cap, also when loading more", async () => {
    const timers = new FakeTimers();
    const back = backEnd(many(120));
    const search = new HistorySearch(back.commands, timers);
    search.applyRetention(50);
    search.evaluateQueryTrigger();
    await timers.advance(0);
    expect(back.requests[0].limit).toBe(50);
    expect(search.visible).toHaveLength(50);
    expect(search.hasMore).toBe(false);
    await search.loadMoreHistory();
    expect(search.visible).toHaveLength(50);
  });

  it("pages 200 at a time and stops when the history ends", async () => {
    const { timers, back, search } = await started(many(450));
    search.checkLoadMore(100);
    await timers.advance(0);
    expect(back.requests.at(-1)).toMatchObject({ offset: 200, limit: 200 });
    expect(search.visible).toHaveLength(400);
    expect(search.hasMore).toBe(true);
    search.checkLoadMore(721);
    await timers.advance(0);
    expect(search.visible).toHaveLength(400);
    search.checkLoadMore(0);
    await timers.advance(0);
    expect(search.visible).toHaveLength(450);
    expect(search.hasMore).toBe(false);
  });

  it("leaves out items whose deletion is pending", async () => {
    const { timers, search } = await started(many(3));
    search.pendingDeletions.add(2);
    search.refreshNow();
    await timers.advance(0);
    expect(ids(search.visible)).toEqual([1, 3]);
  });

  it("previews from the paste target application's own list while it is active", async () => {
    const { timers, back, search } = await started(many(3));
    await search.launchOpen("notepad");
    expect(back.requests.at(-1)?.activeSourceAppKey).toBe("notepad");
    search.openSearch();
    search.setSearchText("item 2");
    expect(ids(search.visible)).toEqual([2]);
    await timers.advance(100);
    expect(back.requests.at(-1)).toMatchObject({ query: "item 2", activeSourceAppKey: "notepad" });
    expect(ids(search.visible)).toEqual([2]);
  });

  it("after a shortcut open, the list follows the box back to empty and through one- and two-letter queries", async () => {
    const all = [item(1, "fib(n) recursion"), item(2, "egg salad note"), item(3, "grocery list"), item(4, "fish"), item(5, "fibre")];
    const { timers, search } = await started(all);
    await search.launchOpen("python3.11");
    search.openSearch();
    for (const text of ["f", "fi", "fib"]) {
      search.setSearchText(text);
      await timers.advance(100);
    }
    expect(ids(search.visible)).toEqual([1, 5]);
    // Backspace three times: every step shows what the box says.
    search.setSearchText("fi");
    await timers.advance(100);
    expect(ids(search.visible)).toEqual([1, 4, 5]);
    search.setSearchText("f");
    await timers.advance(100);
    expect(ids(search.visible)).toEqual([1, 4, 5]);
    search.setSearchText("");
    await timers.advance(100);
    expect(ids(search.visible)).toEqual([1, 2, 3, 4, 5]);
    search.setSearchText("eg");
    await timers.advance(100);
    expect(ids(search.visible)).toEqual([2]);
  });

  it("previews nothing for a paste target application whose own list is not held", async () => {
    const { back, search } = await started(many(3));
    back.hold = true;
    void search.launchOpen("notepad");
    search.openSearch();
    const shown = search.visible;
    search.setSearchText("item 2");
    expect(search.visible).toBe(shown);
  });
});

describe("idle refresh", () => {
  const visible = () => true;
  const listQueries = (back: ReturnType<typeof backEnd>) => back.requests.filter((r) => r.limit === 200).length;

  async function idle(all: HistoryItem[], revision: number | null) {
    const s = await started(all);
    const back = s.back;
    back.revision = revision;
    // The warm fetch 180 ms after the first list.
    await s.timers.advance(200);
    let renders = 0;
    s.search.subscribe(() => renders++);
    return { ...s, renders: () => renders };
  }

  it("asks nothing more and renders nothing while the revision stays that of the shown list", async () => {
    const { timers, back, search, renders } = await idle(many(3), 5);
    const queries = back.requests.length;
    for (let beat = 0; beat < 3; beat++) {
      await search.refreshIfChanged(visible);
      await timers.advance(60_000);
    }
    expect(back.revisionAsks).toBe(4);
    expect(back.requests.length).toBe(queries);
    expect(renders()).toBe(0);
  });

  it("queries once the revision moved, renders nothing for an equal answer, then rests again", async () => {
    const { timers, back, search, renders } = await idle(many(3), 5);
    const queries = listQueries(back);
    back.revision = 6;
    await search.refreshIfChanged(visible);
    await timers.advance(200);
    expect(listQueries(back)).toBe(queries + 1);
    expect(renders()).toBe(0);
    const asked = back.requests.length;
    await search.refreshIfChanged(visible);
    await timers.advance(200);
    expect(back.requests.length).toBe(asked);
  });

  it.each([
    ["a new item", (all: HistoryItem[]) => all.unshift(item(0, "new"))],
    ["an item edited", (all: HistoryItem[]) => all.splice(1, 1, item(2, "edited"))],
  ])("shows a change made between the first list and the warm answer at the next beat: %s", async (_, change) => {
    const all = many(3);
    const { timers, back, search } = await started(all);
    change(all);
    back.revision = 2;
    await timers.advance(200);
    expect(search.warm).toEqual(all);
    expect(search.visible).not.toEqual(all);
    await search.refreshIfChanged(visible);
    await timers.advance(0);
    expect(search.visible).toEqual(all);
  });

  it.each([
    ["the revision cannot be read", (_: HistorySearch, back: ReturnType<typeof backEnd>) => { back.revision = null; }],
    ["the list was changed in the page", (search: HistorySearch) => search.removeItems((i) => i.id === 2)],
    ["more pages were loaded", (search: HistorySearch) => void search.loadMoreHistory()],
  ])("queries as before when %s", async (_, change) => {
    const { timers, back, search } = await idle(many(450), 5);
    change(search, back);
    await timers.advance(0);
    const queries = listQueries(back);
    await search.refreshIfChanged(visible);
    await timers.advance(0);
    expect(listQueries(back)).toBe(queries + 1);
  });

  // A summon by the launch shortcut: [what happened before it, the list
  // queries it sends, whether a second launch then sends none].
  it.each([
    ["nothing: the list shown is still the answer", () => undefined, 0, true],
    ["the history moved", (_: HistorySearch, back: ReturnType<typeof backEnd>) => { back.revision = 6; }, 1, true],
    ["the revision cannot be read", (_: HistorySearch, back: ReturnType<typeof backEnd>) => { back.revision = null; }, 1, false],
    ["a search was showing", (search: HistorySearch) => { search.openSearch(); search.setSearchText("item 2"); }, 1, true],
  ] as const)("a launch after %s: the list queries it sends, the first item selected", async (_, before, expected, settles) => {
    const { timers, back, search } = await idle(many(3), 5);
    before(search, back);
    await timers.advance(200);
    search.select(3);
    const queries = listQueries(back);
    await search.launchOpen(null);
    await timers.advance(0);
    expect(listQueries(back) - queries).toBe(expected);
    expect([ids(search.visible), search.selectedId, search.searchOpen]).toEqual([[1, 2, 3], 1, false]);
    // What the launch read is current at its revision: the next one reads nothing.
    const after = listQueries(back);
    await search.launchOpen(null);
    expect(listQueries(back) - after).toBe(settles ? 0 : 1);
  });

  it("leaves a search or a filter alone", async () => {
    const { timers, back, search } = await idle(many(3), 5);
    search.setFilter({ ...defaultFilter(), kind: "text" });
    await timers.advance(200);
    const asked = back.revisionAsks;
    await search.refreshIfChanged(visible);
    await search.refreshIfChanged(() => false);
    expect(back.revisionAsks).toBe(asked);
  });
});

describe("preview filter", () => {
  const now = Date.parse("2026-01-31T12:00:00Z");
  const at = (iso: string, extra: Partial<HistoryItem> = {}) => ({ ...item(0), lastCopiedAt: iso, ...extra });
  it.each([
    ["today", "2026-01-30T12:00:00Z", true],
    ["today", "2026-01-30T11:59:59Z", false],
    ["7d", "2026-01-24T12:00:00Z", true],
    ["30d", "2025-12-31T11:00:00Z", false],
    ["today", "not a date", false],
    ["all", "not a date", true],
  ])("date range %s keeps %s: %s", (range, iso, kept) => {
    const request = buildRequest("", { ...defaultFilter(), dateRange: range as "all" }, 200);
    expect(previewFilter([at(iso)], request, now)).toHaveLength(kept ? 1 : 0);
  });

  it.each([
    ["smart", "foo  bar", "bar and foo", true],
    ["partial", "FOO", "a foo", true],
    ["phrase", "foo bar", "bar foo", false],
    ["phrase", "foo bar", "xfoo bary", true],
    ["exact", "foo   bar", "Foo bar", true],
    ["exact", "foo", "foo bar", false],
    ["semantic_only", "foo", "foo", false],
  ])("%s mode, query %j against %j: %s", (mode, query, content, kept) => {
    const request = buildRequest(query, { ...defaultFilter(), searchMode: mode }, 200);
    expect(previewFilter([item(1, content)], request, now)).toHaveLength(kept ? 1 : 0);
  });

  it.each([
    ["exact", "code", "exact", "code"],
    ["semantic_only", "unclassified", "semantic_only", "unclassified"],
    ["Exact", "CODE", "smart", "all"],
    ["semantic", "", "smart", "all"],
  ])("a filter of mode %j and category %j asks the back end for %j and %j", (mode, category, sentMode, sentCategory) => {
    const request = buildRequest("", { ...defaultFilter(), searchMode: mode, aiCategory: category }, 200);
    expect([request.searchMode, request.aiCategory]).toEqual([sentMode, sentCategory]);
  });

  it("searches OCR text, AI fields, the source app and file names too", () => {
    const request = buildRequest("report", defaultFilter(), 200);
    const hits = [
      item(1, "x", { ocrText: "Report" }),
      item(2, "x", { localAiKeywords: ["report"] }),
      item(3, "x", { sourceAppLabel: "Report Tool" }),
      item(4, "x", { fileItems: [{ id: 1, filePath: "/a/report.pdf", fileName: "report.pdf", isDirectory: false, position: 0 } as HistoryFileItem] }),
      item(5, "x"),
    ];
    expect(ids(previewFilter(hits, request, now))).toEqual([1, 2, 3, 4]);
  });

  it.each([
    ["all", null, null, true],
    ["unclassified", null, null, true],
    ["unclassified", "completed", "Code", false],
    ["code", "completed", "ソースコード", true],
    ["code", "pending", "code", false],
    ["error", "completed", "Stack trace", true],
    ["other", "completed", "Poem", true],
    ["other", "completed", "memo", false],
  ])("category %s with status %j and label %j: %s", (category, status, label, kept) => {
    const request = buildRequest("", { ...defaultFilter(), aiCategory: category }, 200);
    expect(previewFilter([item(1, "x", { localAiStatus: status, localAiLabel: label })], request, now)).toHaveLength(kept ? 1 : 0);
  });

  it("keeps kinds, pins and the page window", () => {
    const list = [item(1), item(2, "r", { itemKind: "rich_text" }), item(3, "i", { itemKind: "image", pinnedAt: "2026-01-01T00:00:00.000Z" })];
    expect(ids(previewFilter(list, buildRequest("", { ...defaultFilter(), kind: "text" }, 200), now))).toEqual([1, 2]);
    expect(ids(previewFilter(list, buildRequest("", { ...defaultFilter(), pinnedOnly: true }, 200), now))).toEqual([3]);
    expect(ids(previewFilter(list, buildRequest("", defaultFilter(), 1, null, 1), now))).toEqual([2]);
  });
});

describe("filter helpers", () => {
  it("compares the mode with the current default", () => {
    expect(isFilterActive(defaultFilter("partial"), "partial")).toBe(false);
    expect(isFilterActive(defaultFilter("smart"), "partial")).toBe(true);
  });
  it("builds the request key from every field and the app key", () => {
    expect(requestKey(" q ", defaultFilter(), null)).toBe("qclipboardallallallsmartall");
    expect(requestKey("q", { ...defaultFilter(), pinnedOnly: true }, "code")).toBe("qclipboardallpinnedallsmartallcode");
  });
  it.each([["unlimited", 1000], [null, 1000], [0, 1000], [-5, 1000], [50, 50], ["500", 500], [Infinity, 1000]])(
    "retention %j caps at %d",
    (limit, cap) => expect(retentionCap(limit)).toBe(cap),
  );
  it("treats missing optional fields as null and missing lists as empty", () => {
    expect(listsEqual([item(1, "a", { ocrText: undefined })], [item(1, "a", { ocrText: null, localAiKeywords: [] })])).toBe(true);
    expect(listsEqual([item(1, "a", { localAiKeywords: ["x"] })], [item(1, "a", { localAiKeywords: ["y"] })])).toBe(false);
    expect(listsEqual([item(1)], [item(1), item(2)])).toBe(false);
  });
});

describe("query bounds", () => {
  const spaced = (n: number, sep = " ") => Array.from({ length: n }, (_, i) => `w${i}`).join(sep);
  it.each([
    ["a short query stays as typed, inner spaces too", "  alpha   beta ", "alpha   beta", false],
    ["64 words stay", spaced(64), spaced(64), false],
    ["the 65th word and after go", spaced(65), spaced(64), true],
    ["ideographic spaces part words too", spaced(70, "\u3000"), spaced(64, "\u3000"), true],
    ["1,000 characters stay", "x".repeat(1000), "x".repeat(1000), false],
    ["the 1,001st character goes", "x".repeat(1001), "x".repeat(1000), true],
    ["characters, not UTF-16 units, are counted", "😀".repeat(1001), "😀".repeat(1000), true],
    ["a cut that ends in white space drops it", "x".repeat(999) + " y", "x".repeat(999), true],
  ])("%s", (_name, typed, sent, bounded) => {
    expect(boundQuery(typed)).toBe(sent);
    expect(isQueryBounded(typed)).toBe(bounded);
  });
});
