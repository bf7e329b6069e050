import { describe, expect, it } from "vitest";
import { deferred, FakeTimers, flush } from "../app/fakeTimers";
import { fakeHost } from "../app/testing";
import type { CallMessage } from "../app/transport";
import { REFRESH_MS, type RescueTab, SEARCH_DELAY_MS, type WorkSnapshotDetail, type WorkSnapshotGroup, type WorkSnapshotVersion } from "./workRescueModel";
import { DETAIL_ERROR, type SnippetSource, WorkRescueViewModel } from "./workRescueViewModel";

const group = (id: number, extra: Partial<WorkSnapshotGroup> = {}): WorkSnapshotGroup =>
  ({ id, appName: `app${id}`, lastSeenAt: `2026-12-0${id}T00:00:00.000Z`, ...extra }) as WorkSnapshotGroup;
const version = (id: number, extra: Partial<WorkSnapshotVersion> = {}): WorkSnapshotVersion =>
  ({ id, groupId: 1, content: `本文${id}`, sensitiveScore: 0, ...extra }) as WorkSnapshotVersion;

type Answer = unknown | ((call: CallMessage) => unknown);

// The back end of input rescue: groups 1 to 3, each with versions 10 and 11
// unless `details` says otherwise; `answers` overrides any command.
function setup(options: { filter?: RescueTab; query?: string; answers?: Record<string, Answer> } = {}) {
  const data = { recent: [group(1), group(2), group(3)], lost: [] as WorkSnapshotGroup[] };
  const answers: Record<string, Answer> = { ...options.answers };
  const host = fakeHost((call) => {
    const answer = answers[call.cmd];
    if (typeof answer === "function") return answer(call);
    if (answer !== undefined) return answer;
    switch (call.cmd) {
      case "list_recent_work_snapshots": return data.recent;
      case "list_likely_lost_work_snapshots": return data.lost;
      case "get_work_snapshot_detail": {
        const id = call.args?.groupId as number;
        return { group: group(id), versions: [version(10, { groupId: id }), version(11, { groupId: id })] } satisfies WorkSnapshotDetail;
      }
      default: return null;
    }
  });
  const timers = new FakeTimers();
  const snippets: SnippetSource[] = [];
  const model = new WorkRescueViewModel({ onSaveAsSnippet: (s) => void snippets.push(s) }, timers, { filter: options.filter, query: options.query });
  const sent = (cmd: string) => host.calls.filter((c) => c.cmd === cmd);
  return { model, timers, data, answers, sent, snippets };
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

describe("the input rescue view's search", () => {
  it("searches once a pause after the last keystroke, with the last text", async () => {
    const s = await opened({ filter: "search" });
    for (const text of ["会", "会議", "会議室"]) {
      s.model.setSearchText(text);
      await s.timers.advance(SEARCH_DELAY_MS - 1);
    }
    expect(s.sent("search_work_snapshots")).toHaveLength(0);
    await s.timers.advance(1);
    expect(s.sent("search_work_snapshots").map((c) => c.args?.query)).toEqual(["会議室"]);
  });

  it("a late answer to an older search does not replace the newer one's results", async () => {
    const slow = deferred<WorkSnapshotGroup[]>();
    const s = await opened({ filter: "search", answers: { search_work_snapshots: () => slow.promise } });
    s.model.setSearchText("古い");
    await s.timers.advance(SEARCH_DELAY_MS);
    s.answers.search_work_snapshots = [group(3)];
    s.model.setSearchText("新しい");
    await s.timers.advance(SEARCH_DELAY_MS);
    slow.resolve([group(1)]);
    await flush();
    expect([s.model.results, s.model.shown].map((list) => list.map((g) => g.id))).toEqual([[3], [3]]);
    expect(s.model.searching).toBe(false);
  });

  it("leaving the search tab forgets its results and an answer still on its way", async () => {
    const slow = deferred<WorkSnapshotGroup[]>();
    const s = await opened({ filter: "search", query: "予算", answers: { search_work_snapshots: () => slow.promise } });
    await s.timers.advance(SEARCH_DELAY_MS);
    s.model.chooseTab("lost");
    slow.resolve([group(2)]);
    await flush();
    expect([s.model.results, s.model.searching]).toEqual([[], false]);
  });
});

describe("the input rescue view's detail", () => {
  it("the detail shown is the last selected group's, whatever order the answers come in", async () => {
    const slow = deferred<WorkSnapshotDetail>();
    const s = await opened();
    s.answers.get_work_snapshot_detail = (c: CallMessage) =>
      c.args?.groupId === 2 ? slow.promise : { group: group(c.args?.groupId as number), versions: [version(30)] };
    s.model.select(2);
    s.model.select(1);
    await flush();
    slow.resolve({ group: group(2), versions: [version(20)] });
    await flush();
    expect([s.model.detail?.group.id, s.model.version?.id]).toEqual([1, 30]);
  });

  it("a refresh keeps the chosen version while it exists, else takes the newest", async () => {
    const s = await opened();
    s.model.selectVersion(11);
    await s.timers.advance(REFRESH_MS);
    expect(s.sent("list_recent_work_snapshots")).toHaveLength(2);
    expect(s.model.version?.id).toBe(11);
    s.answers.get_work_snapshot_detail = { group: group(3), versions: [version(12)] };
    await s.timers.advance(REFRESH_MS);
    expect(s.model.version?.id).toBe(12);
  });

  it("a failed detail says so", async () => {
    const s = await opened({ answers: { get_work_snapshot_detail: fail } });
    expect([s.model.detail, s.model.detailError, s.model.detailLoading]).toEqual([null, DETAIL_ERROR, false]);
  });
});

describe("the input rescue view's actions", () => {
  it("a version that may hold a secret is refused as a snippet", async () => {
    const s = await opened();
    s.answers.get_work_snapshot_detail = { group: group(3), versions: [version(10, { sensitiveScore: 1 })] };
    await s.model.load(false);
    await flush();
    await s.model.saveAsSnippet();
    expect(s.snippets).toEqual([]);
    expect(s.model.message).toEqual({ tone: "error", text: "秘密情報候補はスニペット化できません" });
  });

  it("hands the selected version to the snippet dialog", async () => {
    const s = await opened();
    s.model.selectVersion(11);
    await s.model.saveAsSnippet();
    expect(s.snippets).toMatchObject([{ groupId: 3, versionId: 11, appName: "app3", content: "本文11" }]);
  });

  it.each([
    ["a failed deletion leaves the question open", fail, "version", "削除できませんでした", 1],
    ["a deletion closes the question and reloads", null, null, "バージョンを削除しました", 2],
  ])("%s", async (_name, answer, confirm, text, loads) => {
    const s = await opened({ answers: { delete_work_snapshot_version: answer } });
    s.model.askToDelete("version");
    await s.model.remove();
    expect(s.sent("delete_work_snapshot_version").map((c) => c.args?.versionId)).toEqual([10]);
    expect([s.model.confirm, s.model.message?.text]).toEqual([confirm, text]);
    expect(s.sent("list_recent_work_snapshots")).toHaveLength(loads);
  });

  it("a second action while one runs does nothing", async () => {
    const slow = deferred<null>();
    const s = await opened({ answers: { copy_plain_text_content: () => slow.promise } });
    const first = s.model.copy();
    await s.model.paste();
    slow.resolve(null);
    await first;
    expect(s.sent("paste_plain_text_content")).toHaveLength(0);
    expect([s.model.busy, s.model.message?.text]).toEqual([null, "コピーしました"]);
  });

  it("after closing, no answer reaches the view and no timer is left", async () => {
    const slow = deferred<WorkSnapshotGroup[]>();
    const s = setup({ filter: "search", query: "予算", answers: { list_recent_work_snapshots: () => slow.promise } });
    s.model.open();
    s.model.close();
    slow.resolve([group(1)]);
    await s.timers.advance(REFRESH_MS * 2);
    expect(s.timers.count).toBe(0);
    expect(s.model.recent).toEqual([]);
    expect(s.sent("search_work_snapshots")).toHaveLength(0);
  });
});
