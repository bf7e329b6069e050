// The work the back end does not time itself: missing thumbnails, the
// automatic local-AI analysis and semantic embeddings, and the likely-lost
// count. Each job runs at most one call at a time on timers of the page.
import type { HistoryItem } from "../history/types";
import type { Timers } from "../app/timers";
import type { SemanticEmbeddingBatchStatus } from "../app/records.generated";
import { repeatWhileVisible, type PageVisibility } from "../app/visibleRhythm";

export interface BackgroundCommands {
  ensureMissingImageThumbnails(limit: number): Promise<{ generated?: number }>;
  queueAutoLocalAiAnalysis(limit: number): Promise<{ enqueued?: number; analysisCount?: number }>;
  queueAutoSemanticSearchEmbeddings(limit: number): Promise<SemanticEmbeddingBatchStatus>;
  listLikelyLostWorkSnapshots(limit: number): Promise<unknown[]>;
  // While it stays the same, so does every answer about the stored history.
  getHistoryRevision(): Promise<number>;
}

export const THUMBNAIL_DELAY_MS = 350;
export const AI_FIRST_MS = 2500;
export const EMBEDDING_FIRST_MS = 6000;
export const BUSY_INTERVAL_MS = 8000;
export const IDLE_INTERVAL_MS = 60_000;
export const LIKELY_LOST_INTERVAL_MS = 45_000;
export const LIKELY_LOST_LIMIT = 20;

const EMBEDDING_COUNTS = ["candidateCount", "generatedCount", "reusedCount", "skippedCount", "failedCount"] as const;

interface Chain {
  running: boolean;
  lastStart: number;
  timer: unknown;
  token: number;
}

export interface BackgroundHost {
  // History view shown: an analysis batch refreshes the list.
  historyViewShown(): boolean;
  refreshHistory(): void;
  likelyLostCountChanged(count: number): void;
}

export class BackgroundWork {
  likelyLostCount = 0;
  private readonly loadedAt: number;
  private thumbRunning = false;
  private thumbWanted = false;
  private thumbTimer: unknown = null;
  private readonly ai: Chain = { running: false, lastStart: 0, timer: null, token: 0 };
  private readonly embeddings: Chain = { running: false, lastStart: 0, timer: null, token: 0 };
  private chainKey: string | null = null;
  private stopLostRhythm: (() => void) | null = null;
  // The revision the shown count was read after, and the newest count asked.
  private lostRevision: number | null = null;
  private lostRequest = 0;
  private disposed = false;

  constructor(
    private readonly commands: BackgroundCommands,
    private readonly timers: Timers,
    private readonly host: BackgroundHost,
  ) {
    this.loadedAt = timers.now();
  }

  private sinceLoad(): number {
    return this.timers.now() - this.loadedAt;
  }

  // Thumbnails: given the items of every applied database answer.
  checkThumbnails(items: readonly HistoryItem[]): void {
    if (!items.some((i) => i.itemKind === "image" && i.imageFilePath && !i.imageThumbnailFilePath)) return;
    if (this.thumbRunning) {
      this.thumbWanted = true;
      return;
    }
    this.scheduleThumbnails();
  }

  private scheduleThumbnails(): void {
    if (this.thumbTimer !== null || this.disposed) return;
    this.thumbTimer = this.timers.setTimeout(() => {
      this.thumbTimer = null;
      void this.runThumbnails();
    }, THUMBNAIL_DELAY_MS);
  }

  private async runThumbnails(): Promise<void> {
    this.thumbRunning = true;
    let again = false;
    try {
      const answer = await this.commands.ensureMissingImageThumbnails(4);
      again = (answer?.generated ?? 0) > 0;
    } catch {
      // Thumbnails wait for the next list that lacks them.
    } finally {
      this.thumbRunning = false;
    }
    if (again || this.thumbWanted) {
      this.thumbWanted = false;
      this.scheduleThumbnails();
    }
  }

  // The two local-AI chains restart whenever their conditions change.
  updateConditions(localAiEnabled: boolean, loadedOnce: boolean, visibleCount: number): void {
    const on = localAiEnabled && loadedOnce && visibleCount > 0;
    const key = on ? `on:${visibleCount}` : null;
    if (key === this.chainKey) return;
    this.chainKey = key;
    this.cancel(this.ai);
    this.cancel(this.embeddings);
    if (!on || this.disposed) return;
    this.schedule(this.ai, AI_FIRST_MS, () => this.attemptAnalysis());
    this.schedule(this.embeddings, EMBEDDING_FIRST_MS, () => this.attemptEmbeddings());
  }

  private cancel(chain: Chain): void {
    if (chain.timer !== null) this.timers.clearTimeout(chain.timer);
    chain.timer = null;
    chain.token += 1;
  }

  private schedule(chain: Chain, ms: number, attempt: () => void): void {
    if (chain.timer !== null) this.timers.clearTimeout(chain.timer);
    chain.timer = this.timers.setTimeout(() => {
      chain.timer = null;
      attempt();
    }, ms);
  }

  private async attempt(chain: Chain, again: () => void, call: () => Promise<{ busy: boolean }>): Promise<void> {
    if (chain.running || (this.sinceLoad() - chain.lastStart < IDLE_INTERVAL_MS)) {
      this.schedule(chain, IDLE_INTERVAL_MS, again);
      return;
    }
    const token = chain.token;
    chain.lastStart = this.sinceLoad();
    chain.running = true;
    let next = IDLE_INTERVAL_MS;
    try {
      next = (await call()).busy ? BUSY_INTERVAL_MS : IDLE_INTERVAL_MS;
    } catch {
      next = IDLE_INTERVAL_MS;
    } finally {
      chain.running = false;
    }
    if (token === chain.token && !this.disposed) this.schedule(chain, next, again);
  }

  private attemptAnalysis(): void {
    const token = this.ai.token;
    void this.attempt(this.ai, () => this.attemptAnalysis(), async () => {
      const answer = await this.commands.queueAutoLocalAiAnalysis(3);
      const analysed = answer?.analysisCount ?? 0;
      if (token === this.ai.token && analysed > 0 && this.host.historyViewShown()) this.host.refreshHistory();
      return { busy: (answer?.enqueued ?? 0) > 0 || analysed > 0 };
    });
  }

  private attemptEmbeddings(): void {
    void this.attempt(this.embeddings, () => this.attemptEmbeddings(), async () => {
      const answer = await this.commands.queueAutoSemanticSearchEmbeddings(3);
      return { busy: EMBEDDING_COUNTS.some((k) => (answer?.[k] ?? 0) > 0) };
    });
  }

  // The likely-lost count: at start, every 45 s, and when input rescue opens.
  // Nobody sees the count of a hidden window, so the 45 s rhythm pauses
  // while it is hidden and catches up on show. A beat of it asks the
  // history's revision first and recounts only when it moved.
  startLikelyLost(visibility: PageVisibility): void {
    void this.refreshLikelyLost();
    this.stopLostRhythm?.();
    this.stopLostRhythm = repeatWhileVisible(this.timers, visibility, LIKELY_LOST_INTERVAL_MS, () => void this.refreshLikelyLost(true));
  }

  async refreshLikelyLost(onlyWhenChanged = false): Promise<void> {
    this.lostRequest += 1;
    const request = this.lostRequest;
    let revision: number | null = null;
    try {
      const read = await this.commands.getHistoryRevision();
      revision = typeof read === "number" ? read : null;
    } catch {
      revision = null;
    }
    if (this.disposed || request !== this.lostRequest) return;
    if (onlyWhenChanged && revision !== null && revision === this.lostRevision) return;
    let count = 0;
    try {
      const groups = await this.commands.listLikelyLostWorkSnapshots(LIKELY_LOST_LIMIT);
      count = Math.min(LIKELY_LOST_LIMIT, Array.isArray(groups) ? groups.length : 0);
    } catch {
      count = 0;
      revision = null;
    }
    if (this.disposed || request !== this.lostRequest) return;
    this.lostRevision = revision;
    if (count === this.likelyLostCount) return;
    this.likelyLostCount = count;
    this.host.likelyLostCountChanged(count);
  }

  dispose(): void {
    this.disposed = true;
    for (const t of [this.thumbTimer, this.ai.timer, this.embeddings.timer]) if (t !== null) this.timers.clearTimeout(t);
    this.stopLostRhythm?.();
    this.cancel(this.ai);
    this.cancel(this.embeddings);
  }
}
