// The input rescue view's state and behaviour: the lists and their refresh,
// the search after a pause, the selected group's detail and version, and
// the actions on them with their message. Plain state, so its rules run
// without React in tests; the view only renders it and forwards.
import {
  copyPlainTextContent, deleteWorkSnapshotGroup, deleteWorkSnapshotVersion, getWorkSnapshotDetail,
  listLikelyLostWorkSnapshots, listRecentWorkSnapshots, pastePlainTextContent, pinWorkSnapshotGroup, searchWorkSnapshots,
} from "../app/commands";
import { ChangeSignal } from "../app/changeSignal";
import type { Timers } from "../app/timers";
import {
  listFor, LOST_LIMIT, RECENT_LIMIT, REFRESH_MS, type RescueTab, SEARCH_DELAY_MS, SEARCH_LIMIT, type WorkSnapshotDetail,
  type WorkSnapshotGroup, type WorkSnapshotVersion,
} from "./workRescueModel";

export interface SnippetSource {
  groupId: number;
  versionId: number;
  appName: string | null;
  appKey: string | null;
  windowTitle: string | null;
  fieldHint: string | null;
  createdAt: string | null;
  content: string;
  contentHash: string | null;
}

export type Busy = "copy" | "paste" | "snippet" | "pin" | "delete" | null;
export interface Message { tone: "success" | "error"; text: string }

export const LIST_ERROR = "入力レスキューを読み込めませんでした";
export const SEARCH_ERROR = "検索できませんでした";
export const DETAIL_ERROR = "スナップショット詳細を読み込めませんでした";

export interface WorkRescueCallbacks {
  onSaveAsSnippet(source: SnippetSource): void | Promise<void>;
}

export class WorkRescueViewModel extends ChangeSignal {
  tab: RescueTab;
  searchText: string;
  recent: WorkSnapshotGroup[] = [];
  lost: WorkSnapshotGroup[] = [];
  results: WorkSnapshotGroup[] = [];
  selectedId: number | null = null;
  detail: WorkSnapshotDetail | null = null;
  versionId: number | null = null;
  loading = false;
  searching = false;
  detailLoading = false;
  listError: string | null = null;
  searchError: string | null = null;
  detailError: string | null = null;
  busy: Busy = null;
  message: Message | null = null;
  confirm: "group" | "version" | null = null;
  shown: WorkSnapshotGroup[] = [];

  private live = false;
  private refreshTimer: unknown = null;
  private searchTimer: unknown = null;
  // Only the latest search's and the latest detail's answer count.
  private searches = 0;
  private details = 0;
  private detailOf: number | null = null;

  constructor(
    private readonly callbacks: WorkRescueCallbacks,
    private readonly timers: Timers,
    start: { filter?: RescueTab; query?: string } = {},
  ) {
    super();
    this.tab = start.filter ?? "recent";
    this.searchText = start.query ?? "";
  }

  // ---- Opening and closing -------------------------------------------------

  open(): void {
    this.live = true;
    void this.load(true);
    this.scheduleSearch();
    this.armRefresh();
  }

  // Nothing answered after closing reaches the view, and no timer is left.
  // Listeners stay: a view closed and opened again, as a strict-mode
  // remount does, keeps following the same model.
  close(): void {
    this.live = false;
    this.searches += 1;
    this.details += 1;
    for (const timer of [this.refreshTimer, this.searchTimer]) if (timer !== null) this.timers.clearTimeout(timer);
    this.refreshTimer = this.searchTimer = null;
  }

  private armRefresh(): void {
    this.refreshTimer = this.timers.setTimeout(() => {
      this.refreshTimer = null;
      if (!this.live) return;
      void this.load(false);
      this.armRefresh();
    }, REFRESH_MS);
  }

  // ---- Lists, search and detail --------------------------------------------

  // Each reload asks again for the search and the selected group's detail,
  // so both follow what the back end kept since.
  async load(indicator: boolean): Promise<void> {
    if (!this.live) return;
    if (indicator) {
      this.loading = true;
      this.update();
    }
    try {
      const [r, l] = await Promise.all([listRecentWorkSnapshots(RECENT_LIMIT), listLikelyLostWorkSnapshots(LOST_LIMIT)]);
      if (!this.live) return;
      this.recent = r ?? [];
      this.lost = l ?? [];
      this.listError = null;
      this.scheduleSearch();
      // The selected group's detail is asked for again.
      this.detailOf = null;
    } catch {
      if (this.live) this.listError = LIST_ERROR;
    } finally {
      if (this.live) {
        this.loading = false;
        this.update();
      }
    }
  }

  chooseTab(tab: RescueTab): void {
    this.tab = tab;
    this.scheduleSearch();
    this.update();
  }

  setSearchText(text: string): void {
    this.searchText = text;
    this.scheduleSearch();
    this.update();
  }

  // One search a pause after the last change of the tab, the text or a
  // reload; none while the search tab is not shown or its text is blank.
  private scheduleSearch(): void {
    if (this.searchTimer !== null) this.timers.clearTimeout(this.searchTimer);
    this.searchTimer = null;
    const text = this.searchText.trim();
    const mine = ++this.searches;
    if (this.tab !== "search" || text === "") {
      this.results = [];
      this.searching = false;
      return;
    }
    this.searchTimer = this.timers.setTimeout(() => {
      this.searchTimer = null;
      this.searching = true;
      this.update();
      searchWorkSnapshots(text, SEARCH_LIMIT)
        .then((found) => {
          if (mine !== this.searches) return;
          this.results = found ?? [];
          this.searchError = null;
        })
        .catch(() => {
          if (mine !== this.searches) return;
          this.results = [];
          this.searchError = SEARCH_ERROR;
        })
        .finally(() => {
          if (mine !== this.searches) return;
          this.searching = false;
          this.update();
        });
    }, SEARCH_DELAY_MS);
  }

  get selected(): WorkSnapshotGroup | null {
    return this.shown.find((g) => g.id === this.selectedId) ?? this.shown[0] ?? null;
  }

  get version(): WorkSnapshotVersion | null {
    return this.detail?.versions.find((v) => v.id === this.versionId) ?? this.detail?.versions[0] ?? null;
  }

  get error(): string | null {
    return this.tab === "search" ? this.searchError : this.listError;
  }

  select(id: number): void {
    this.selectedId = id;
    this.update();
  }

  selectVersion(id: number): void {
    this.versionId = id;
    this.update();
  }

  // The list follows the tab and the answers; the detail follows the group
  // the list shows as selected.
  private update(): void {
    this.shown = listFor(this.tab, this.lost, this.recent, this.results, this.searchText);
    const groupId = this.selected?.id ?? null;
    if (groupId !== this.detailOf) {
      this.detailOf = groupId;
      this.loadDetail(groupId);
    }
    if (this.live) this.changed();
  }

  private loadDetail(groupId: number | null): void {
    const mine = ++this.details;
    if (groupId === null) {
      this.detail = null;
      this.detailLoading = false;
      return;
    }
    this.detailLoading = true;
    getWorkSnapshotDetail(groupId)
      .then((d) => {
        if (mine !== this.details) return;
        this.detail = d;
        this.detailError = null;
        const kept = d.versions.some((x) => x.id === this.versionId);
        if (!kept) this.versionId = d.versions[0]?.id ?? null;
      })
      .catch(() => {
        if (mine !== this.details) return;
        this.detail = null;
        this.detailError = DETAIL_ERROR;
      })
      .finally(() => {
        if (mine !== this.details) return;
        this.detailLoading = false;
        this.update();
      });
  }

  // ---- Actions -------------------------------------------------------------

  // One action at a time; a second press while one runs does nothing.
  private async act(kind: Exclude<Busy, null>, body: () => Promise<void>): Promise<void> {
    if (this.busy) return;
    this.busy = kind;
    this.message = null;
    this.update();
    try {
      await body();
    } finally {
      if (this.live) {
        this.busy = null;
        this.update();
      }
    }
  }

  private say(tone: Message["tone"], text: string): void {
    this.message = { tone, text };
  }

  private replaceGroup(g: WorkSnapshotGroup): void {
    const swap = (list: WorkSnapshotGroup[]) => list.map((x) => (x.id === g.id ? g : x));
    this.recent = swap(this.recent);
    this.lost = swap(this.lost);
    this.results = swap(this.results);
    if (this.detail && this.detail.group.id === g.id) this.detail = { ...this.detail, group: g };
  }

  copy(): Promise<void> {
    const version = this.version;
    if (!version) return Promise.resolve();
    return this.act("copy", async () => {
      try {
        await copyPlainTextContent(version.content);
        this.say("success", "コピーしました");
      } catch {
        this.say("error", "コピーできませんでした");
      }
    });
  }

  paste(): Promise<void> {
    const version = this.version;
    if (!version) return Promise.resolve();
    return this.act("paste", async () => {
      try {
        await pastePlainTextContent(version.content);
        this.say("success", "貼り付けました");
      } catch {
        this.say("error", "貼り付けできませんでした");
      }
    });
  }

  // A version that may hold a secret never becomes a snippet.
  saveAsSnippet(): Promise<void> {
    const version = this.version;
    const detail = this.detail;
    if (!version || !detail) return Promise.resolve();
    return this.act("snippet", async () => {
      if ((version.sensitiveScore ?? 0) > 0) {
        this.say("error", "秘密情報候補はスニペット化できません");
        return;
      }
      const g = detail.group;
      try {
        await this.callbacks.onSaveAsSnippet({
          groupId: g.id, versionId: version.id, appName: g.appName ?? null, appKey: g.appKey ?? null,
          windowTitle: g.windowTitle ?? null, fieldHint: g.fieldHint ?? null, createdAt: version.createdAt ?? null,
          content: version.content, contentHash: version.contentHash ?? null,
        });
        this.say("success", "スニペット保存を開きました");
      } catch {
        this.say("error", "スニペット保存を開けませんでした");
      }
    });
  }

  pin(): Promise<void> {
    const detail = this.detail;
    if (!detail) return Promise.resolve();
    return this.act("pin", async () => {
      const next = !detail.group.isPinned;
      try {
        this.replaceGroup(await pinWorkSnapshotGroup(detail.group.id, next));
        this.say("success", next ? "ピン留めしました" : "ピン留めを解除しました");
      } catch {
        this.say("error", "ピン留めを変更できませんでした");
      }
    });
  }

  askToDelete(what: "group" | "version" | null): void {
    this.message = null;
    this.confirm = what;
    this.update();
  }

  // A failed deletion leaves the question open.
  remove(): Promise<void> {
    return this.act("delete", async () => {
      const detail = this.detail;
      const version = this.version;
      try {
        if (this.confirm === "group" && detail) {
          await deleteWorkSnapshotGroup(detail.group.id);
          this.detail = null;
          this.selectedId = null;
          this.versionId = null;
          this.say("success", "スナップショットを削除しました");
        } else if (this.confirm === "version" && version) {
          await deleteWorkSnapshotVersion(version.id);
          this.versionId = null;
          this.say("success", "バージョンを削除しました");
        } else return;
        this.confirm = null;
        void this.load(true);
      } catch {
        this.say("error", "削除できませんでした");
      }
    });
  }
}
