import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../history/types";
import type { SemanticEmbeddingBatchStatus } from "../app/records.generated";
import { BackgroundWork } from "./backgroundWork";
import { FakeTimers, FakeVisibility } from "../app/fakeTimers";

const image = (id: number, thumb: string | null = null): HistoryItem => ({
  id, itemKind: "image", content: "", imageFilePath: `/i/${id}.png`, imageThumbnailFilePath: thumb,
}) as HistoryItem;

interface Answers {
  thumbnails?: number[];
  analysis?: { enqueued?: number; analysisCount?: number }[];
  lost?: number;
  // The history's revision at each ask; unless a test says otherwise the
  // history changes between any two asks.
  revision?: () => number;
}

function setup(answers: Answers = {}) {
  const timers = new FakeTimers();
  const start = timers.now();
  const calls: { name: string; at: number; limit: number }[] = [];
  let refreshes = 0;
  let historyShown = true;
  const thumbs = [...(answers.thumbnails ?? [])];
  const analyses = [...(answers.analysis ?? [])];
  const counts: number[] = [];
  let moving = 0;
  const revision = answers.revision ?? (() => ++moving);
  const work = new BackgroundWork(
    {
      ensureMissingImageThumbnails: async (limit) => {
        calls.push({ name: "thumbnails", at: timers.now() - start, limit });
        return { generated: thumbs.shift() ?? 0 };
      },
      queueAutoLocalAiAnalysis: async (limit) => {
        calls.push({ name: "analysis", at: timers.now() - start, limit });
        return analyses.shift() ?? { enqueued: 0, analysisCount: 0 };
      },
      queueAutoSemanticSearchEmbeddings: async (limit) => {
        calls.push({ name: "embeddings", at: timers.now() - start, limit });
        return { candidateCount: 0 } as SemanticEmbeddingBatchStatus;
      },
      listLikelyLostWorkSnapshots: async (limit) => {
        calls.push({ name: "lost", at: timers.now() - start, limit });
        return Array.from({ length: Math.min(limit, answers.lost ?? 0) }, (_, i) => ({ id: i }));
      },
      getHistoryRevision: async () => {
        calls.push({ name: "revision", at: timers.now() - start, limit: 0 });
        return revision();
      },
    },
    timers,
    {
      historyViewShown: () => historyShown,
      refreshHistory: () => void refreshes++,
      likelyLostCountChanged: (n) => counts.push(n),
    },
  );
  return {
    timers, work, calls, counts,
    get refreshes() { return refreshes; },
    set historyShown(v: boolean) { historyShown = v; },
    at: (name: string) => calls.filter((c) => c.name === name).map((c) => c.at),
  };
}

describe("background work of the main window", () => {
  it("makes no analysis or embedding call within 60 s of load, then the first ones", async () => {
    const s = setup();
    s.work.updateConditions(true, true, 5);
    await s.timers.advance(59_999);
    expect(s.at("analysis")).toEqual([]);
    expect(s.at("embeddings")).toEqual([]);
    await s.timers.advance(6001);
    // Attempts at 2.5 s and 6 s found less than 60 s since load and waited 60 s.
    expect(s.at("analysis")).toEqual([62_500]);
    expect(s.at("embeddings")).toEqual([66_000]);
    expect(s.calls.find((c) => c.name === "analysis")?.limit).toBe(3);
  });

  it.each([
    // With work the next attempt comes after 8 s, finds the last start less
    // than 60 s back and waits 60 s more.
    ["a batch with work refreshes the shown list; next call 8 s + 60 s later", { enqueued: 1, analysisCount: 2 }, true, 68_000, 1],
    ["a batch without work waits 60 s", { enqueued: 0, analysisCount: 0 }, true, 60_000, 0],
    ["a batch while settings are shown does not refresh", { enqueued: 0, analysisCount: 1 }, false, 68_000, 0],
  ])("%s", async (_, answer, shown, gap, refreshes) => {
    const s = setup({ analysis: [answer] });
    s.historyShown = shown;
    s.work.updateConditions(true, true, 1);
    await s.timers.advance(62_500);
    await s.timers.advance(gap);
    const at = s.at("analysis");
    expect(at[1] - at[0]).toBe(gap);
    expect(s.refreshes).toBe(refreshes);
  });

  it("stops both chains when local AI goes off", async () => {
    const s = setup();
    s.work.updateConditions(true, true, 1);
    await s.timers.advance(30_000);
    s.work.updateConditions(false, true, 1);
    await s.timers.advance(300_000);
    expect(s.calls.filter((c) => c.name !== "lost")).toEqual([]);
  });

  it("five images without thumbnails give calls of 4, 1 and then 0, 350 ms apart", async () => {
    const s = setup({ thumbnails: [4, 1, 0] });
    s.work.checkThumbnails([1, 2, 3, 4, 5].map((id) => image(id)));
    await s.timers.advance(349);
    expect(s.at("thumbnails")).toEqual([]);
    await s.timers.advance(5000);
    expect(s.at("thumbnails")).toEqual([350, 700, 1050]);
    expect(s.calls.every((c) => c.limit === 4)).toBe(true);
  });

  it("asks for nothing when every image has its thumbnail", async () => {
    const s = setup();
    s.work.checkThumbnails([image(1, "/t/1.png"), { id: 2, itemKind: "text", content: "x" } as HistoryItem]);
    await s.timers.advance(5000);
    expect(s.calls).toEqual([]);
  });

  it("counts likely-lost groups at start and every 45 s, never above 20", async () => {
    const s = setup({ lost: 35 });
    s.work.startLikelyLost(new FakeVisibility(true));
    await s.timers.advance(90_000);
    expect(s.at("lost")).toEqual([0, 45_000, 90_000]);
    // Reported when it changes only.
    expect(s.counts).toEqual([20]);
    expect(s.calls.every((c) => c.name !== "lost" || c.limit === 20)).toBe(true);
  });

  it("recounts on a beat only when the history's revision moved since the last count", async () => {
    let revision = 7;
    let lost = 2;
    const s = setup({ revision: () => revision, get lost() { return lost; } });
    s.work.startLikelyLost(new FakeVisibility(true));
    await s.timers.advance(90_000);
    expect(s.at("revision")).toEqual([0, 45_000, 90_000]);
    expect(s.at("lost")).toEqual([0]);
    revision = 8;
    lost = 5;
    await s.timers.advance(45_000);
    expect(s.at("lost")).toEqual([0, 135_000]);
    expect(s.counts).toEqual([2, 5]);
    // Opening input rescue counts whatever the revision says.
    await s.work.refreshLikelyLost();
    expect(s.at("lost")).toEqual([0, 135_000, 135_000]);
  });

  it("recounts on every beat while the revision cannot be read", async () => {
    const s = setup({ lost: 1, revision: () => { throw new Error("refused"); } });
    s.work.startLikelyLost(new FakeVisibility(true));
    await s.timers.advance(90_000);
    expect(s.at("lost")).toEqual([0, 45_000, 90_000]);
  });

  it("counts at start even when hidden, not while hidden, and catches up on show", async () => {
    const s = setup({ lost: 3 });
    const visibility = new FakeVisibility(false);
    s.work.startLikelyLost(visibility);
    await s.timers.advance(200_000);
    visibility.set(true);
    await s.timers.advance(45_000);
    expect(s.at("lost")).toEqual([0, 200_000, 245_000]);
    s.work.dispose();
    await s.timers.advance(100_000);
    expect(s.at("lost")).toHaveLength(3);
  });
});
