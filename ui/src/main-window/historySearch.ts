// The machinery that fills the history list: previews from held items,
// database queries with protection against stale answers, paging, the warm
// cache of recent items, the refresh scheduler and the selection rule.
// Plain state with a change signal, so it runs without React in tests.
import type { HistoryItem, QueryHistoryItemsRequest, QueryHistoryItemsResult } from "../history/types";
import {
  buildRequest,
  defaultFilter,
  type HistoryFilter,
  includesClipboard,
  isFilterActive,
  listsEqual,
  PAGE_SIZE,
  previewFilter,
  requestKey,
  retentionCap,
  WARM_CACHE_SIZE,
} from "../history/historyFilter";
import { isSuperseded } from "../app/ipc";
import type { Timers } from "../app/timers";
import { applySelectionRule, moveSelection } from "./selection";
import { ChangeSignal } from "../app/changeSignal";

export const LIST_ERROR = "履歴を読み込めませんでした";
export const SEARCH_DEBOUNCE_MS = 90;
export const REFRESH_DELAY_MS = 160;
export const WARM_DELAY_MS = 180;
export const LOAD_MORE_DISTANCE_PX = 720;

export interface SearchCommands {
  queryHistoryItems(request: QueryHistoryItemsRequest): Promise<QueryHistoryItemsResult>;
  // The back end's revision of the history: while it stays the same, every
  // list the back end would answer stays the same.
  getHistoryRevision(): Promise<number>;
}

interface QueryOptions {
  showLoading?: boolean;
  selectFirst?: boolean;
  // A revision read before this query was sent, if one was.
  revision?: number | null;
}

// A list is current at a revision when it is the answer to its request key
// read after that revision was.
interface ReadAt {
  revision: number;
  key: string;
}

export class HistorySearch extends ChangeSignal {
  // What the list shows and the flags around it.
  visible: HistoryItem[] = [];
  selectedId: number | null = null;
  loading = true;
  loadedOnce = false;
  hasMore = false;
  loadingMore = false;
  listError: string | null = null;

  // What the page holds besides.
  base: HistoryItem[] = [];
  warm: HistoryItem[] = [];
  // The empty query's answer for the active source application, which the
  // back end orders by that application's profile: previews while a
  // shortcut-opened search is typed come from it, never from an older list.
  sourceAppBase: HistoryItem[] = [];
  sourceAppBaseKey: string | null = null;
  readonly pendingDeletions = new Set<number>();

  // Inputs.
  filter: HistoryFilter = defaultFilter();
  defaultMode = "smart";
  searchText = "";
  searchOpen = false;
  activeSourceAppKey: string | null = null;
  cap = retentionCap(null);
  historyViewShown = true;

  private generation = 0;
  private inFlight = 0;
  private deferredRefresh = false;
  private pendingRefresh = false;
  private refreshTimer: unknown = null;
  private warmTimer: unknown = null;
  private warmRunning = false;
  private warmWanted = false;
  private warmHeld = false;
  private debounceTimer: unknown = null;
  private debouncedQuery = "";
  private typedInFlight = false;
  private typedWaiting: string | null = null;
  private lastFilterActive = false;
  // What the visible list and the warm cache were read at; null when not
  // known (the first list, which is asked before anything else, a preview,
  // a local change, pages added after the first).
  private shownAt: ReadAt | null = null;
  private warmRevision: number | null = null;
  private refreshRevision: number | null = null;
  private revisionAsked = false;
  // Items of every applied database answer (the thumbnail check).
  onDatabaseItems: (items: HistoryItem[]) => void = () => undefined;

  constructor(
    private readonly commands: SearchCommands,
    private readonly timers: Timers,
  ) {
    super();
  }

  // The query the database follows: the text 90 ms after its last change.
  debouncedEffectiveQuery(): string {
    return this.debouncedQuery;
  }

  effectiveQuery(): string {
    return this.searchOpen ? this.searchText : "";
  }

  isFilterActive(): boolean {
    return isFilterActive(this.filter, this.defaultMode);
  }

  private isDefaultFilter(): boolean {
    return !this.isFilterActive();
  }

  private withoutPending(items: readonly HistoryItem[]): HistoryItem[] {
    return this.pendingDeletions.size === 0 ? [...items] : items.filter((i) => !this.pendingDeletions.has(i.id));
  }

  // Unchanged content keeps what it was read at: it is still that answer.
  private setVisible(items: HistoryItem[], readAt: ReadAt | null = null): void {
    if (listsEqual(this.visible, items)) {
      if (readAt !== null) this.shownAt = readAt;
      return;
    }
    this.visible = items;
    this.shownAt = readAt;
  }

  // What a render of the list reads: the change signal goes out only when
  // some of it differs, so an answer equal to what is shown renders nothing.
  private rendered(): unknown[] {
    return [this.visible, this.selectedId, this.loading, this.loadedOnce, this.hasMore, this.loadingMore, this.listError];
  }

  private changedSince(before: unknown[]): void {
    const now = this.rendered();
    if (now.some((value, i) => value !== before[i])) this.changed();
  }

  private async readRevision(): Promise<number | null> {
    try {
      const revision = await this.commands.getHistoryRevision();
      return typeof revision === "number" ? revision : null;
    } catch {
      return null;
    }
  }

  private keyNow(): string {
    return requestKey(this.effectiveQuery(), this.filter, this.activeSourceAppKey);
  }

  // Selection (the rule runs after every applied answer, preview and page).
  applySelection(preferFirst = false): void {
    this.selectedId = this.historyViewShown ? applySelectionRule(this.visible, this.selectedId, preferFirst) : null;
  }

  select(id: number | null): void {
    this.selectedId = id;
    this.changed();
  }

  moveSelection(direction: "next" | "previous", wrap: boolean): void {
    this.selectedId = moveSelection(this.visible, this.selectedId, direction, wrap);
    this.changed();
  }

  invalidate(): void {
    this.generation += 1;
  }

  previewHistoryFromCache(
    query: string,
    filter: HistoryFilter,
    options: { invalidateRequests?: boolean; selectFirst?: boolean } = {},
  ): boolean {
    const forSourceApp = this.activeSourceAppKey !== null;
    if (forSourceApp && this.sourceAppBaseKey !== this.activeSourceAppKey) return false;
    if (options.invalidateRequests) this.generation += 1;
    if (filter.source === "work_rescue") {
      this.setVisible([]);
      this.hasMore = false;
      this.selectedId = null;
      this.listError = null;
      this.loading = false;
      this.changed();
      return true;
    }
    const source = forSourceApp ? this.sourceAppBase : this.warm.length > 0 ? this.warm : this.base;
    if (source.length === 0 && !this.loadedOnce) return false;
    const request = buildRequest(query, filter, PAGE_SIZE);
    const items = this.withoutPending(previewFilter(source, request, this.timers.now()));
    this.setVisible(items);
    const page = Math.min(PAGE_SIZE, this.cap);
    this.hasMore = request.query === "" && items.length >= page && items.length < this.cap;
    this.applySelection(Boolean(options.selectFirst) || request.query !== "" || isFilterActive(filter, this.defaultMode));
    this.listError = null;
    this.loading = false;
    this.changed();
    return true;
  }

  async runHistoryQuery(query: string, options: QueryOptions = {}): Promise<void> {
    this.generation += 1;
    const generation = this.generation;
    let before = this.rendered();
    if (!includesClipboard(this.filter)) {
      this.setVisible([]);
      this.hasMore = false;
      this.selectedId = null;
      this.loadedOnce = true;
      this.listError = null;
      this.loading = false;
      this.changed();
      return;
    }
    const trimmed = query.trim();
    const paging = trimmed === "";
    const limit = paging ? Math.min(PAGE_SIZE, this.cap) : PAGE_SIZE;
    const filter = this.filter;
    const request = buildRequest(trimmed, filter, limit, this.activeSourceAppKey);
    const key = requestKey(trimmed, filter, this.activeSourceAppKey);
    const baseline = this.activeSourceAppKey === null && paging && isFilterActive(filter, this.defaultMode) === false;
    const applies = () => this.generation === generation && this.keyNow() === key;
    const readAt = options.revision === undefined || options.revision === null ? null : { revision: options.revision, key };
    this.inFlight += 1;
    if (options.showLoading && !this.loadedOnce) this.loading = true;
    this.changedSince(before);
    before = this.rendered();
    try {
      const answer = await this.commands.queryHistoryItems(request);
      if (!applies()) return;
      if (answer.fullSearchSkipped) {
        this.loadedOnce = true;
        this.hasMore = false;
        this.listError = null;
        return;
      }
      let items = this.withoutPending(answer.items ?? []);
      if (paging) items = items.slice(0, this.cap);
      this.hasMore = paging && items.length < this.cap && (answer.items ?? []).length >= limit;
      if (baseline) {
        if (!listsEqual(this.base, items)) this.base = items;
        this.scheduleHistoryWarm();
      } else if (paging && this.activeSourceAppKey !== null && !isFilterActive(filter, this.defaultMode)) {
        this.sourceAppBase = items;
        this.sourceAppBaseKey = this.activeSourceAppKey;
      }
      this.setVisible(items, readAt);
      this.onDatabaseItems(items);
      this.applySelection(Boolean(options.selectFirst) || trimmed !== "" || isFilterActive(this.filter, this.defaultMode));
      this.loadedOnce = true;
      this.listError = null;
    } catch (error) {
      if (applies() && !isSuperseded(error)) {
        this.listError = LIST_ERROR;
        this.hasMore = false;
      }
    } finally {
      this.inFlight -= 1;
      if (applies()) this.loading = false;
      this.changedSince(before);
      this.runDeferredRefresh();
    }
  }

  private runDeferredRefresh(): void {
    if (this.inFlight === 0 && this.deferredRefresh) {
      this.deferredRefresh = false;
      this.scheduleHistoryRefresh(0);
    }
  }

  async loadMoreHistory(): Promise<void> {
    if (this.loadingMore || !this.hasMore) return;
    if (!includesClipboard(this.filter) || this.effectiveQuery().trim() !== "" || this.visible.length >= this.cap) {
      this.hasMore = false;
      this.changed();
      return;
    }
    const offset = this.visible.length;
    const limit = Math.min(PAGE_SIZE, this.cap - offset);
    const filter = this.filter;
    const request = buildRequest("", filter, limit, this.activeSourceAppKey, offset);
    const generation = this.generation;
    const key = requestKey("", filter, this.activeSourceAppKey);
    const applies = () => this.generation === generation && this.keyNow() === key;
    this.loadingMore = true;
    this.inFlight += 1;
    this.changed();
    try {
      const answer = await this.commands.queryHistoryItems(request);
      if (!applies()) return;
      if (answer.fullSearchSkipped) {
        this.hasMore = false;
        return;
      }
      const held = new Set(this.visible.map((i) => i.id));
      const fresh = this.withoutPending(answer.items ?? []).filter((i) => !held.has(i.id));
      const extended = [...this.visible, ...fresh].slice(0, this.cap);
      this.hasMore = extended.length < this.cap && fresh.length > 0 && (answer.items ?? []).length >= limit;
      if (this.activeSourceAppKey === null && this.isDefaultFilter()) this.base = extended;
      else if (this.isDefaultFilter() && this.sourceAppBaseKey === this.activeSourceAppKey) this.sourceAppBase = extended;
      this.setVisible(extended);
      this.onDatabaseItems(fresh);
      this.applySelection(false);
      this.listError = null;
    } catch {
      if (applies()) this.hasMore = false;
    } finally {
      this.loadingMore = false;
      this.inFlight -= 1;
      this.changed();
      this.runDeferredRefresh();
    }
  }

  // Load the next page once the list is scrolled near its end.
  checkLoadMore(distanceFromBottom: number): void {
    if (distanceFromBottom <= LOAD_MORE_DISTANCE_PX && this.hasMore && !this.loadingMore && this.loadedOnce) {
      void this.loadMoreHistory();
    }
  }

  private warmConditions(): boolean {
    return (
      this.historyViewShown && this.activeSourceAppKey === null && this.searchText.trim() === "" && this.isDefaultFilter()
    );
  }

  // Until the returned function runs, a warm fetch asked for waits: at start
  // its 800 items would be read, sent and compared while the first list is
  // still being drawn.
  holdWarmFetch(): () => void {
    this.warmHeld = true;
    return () => {
      if (!this.warmHeld) return;
      this.warmHeld = false;
      if (this.warmWanted) {
        this.warmWanted = false;
        this.scheduleHistoryWarm();
      }
    };
  }

  scheduleHistoryWarm(delay = WARM_DELAY_MS): void {
    if (this.warmRunning || this.warmHeld) {
      this.warmWanted = true;
      return;
    }
    if (this.warmTimer !== null) return;
    this.warmTimer = this.timers.setTimeout(() => {
      this.warmTimer = null;
      void this.fetchWarm();
    }, delay);
  }

  private async fetchWarm(): Promise<void> {
    if (!this.warmConditions()) return;
    this.warmRunning = true;
    try {
      // Asked first, so the answer is current at it: an unchanged revision
      // leaves a warm cache read after it as it is, without a query.
      const revision = await this.readRevision();
      if (revision !== null && revision === this.warmRevision) return;
      const answer = await this.commands.queryHistoryItems(buildRequest("", this.filter, WARM_CACHE_SIZE));
      if (this.warmConditions() && !answer.fullSearchSkipped) {
        const items = this.withoutPending(answer.items ?? []);
        if (!listsEqual(this.warm, items)) this.warm = items;
        this.warmRevision = revision;
        if (revision !== null) this.placeShownList(items, revision);
      }
    } catch {
      // The warm cache is an optimisation; the list stays as it is.
    } finally {
      this.warmRunning = false;
      if (this.warmWanted) {
        this.warmWanted = false;
        this.scheduleHistoryWarm(0);
      }
    }
  }

  // The first list is asked before the page could ask the revision, so it is
  // read at no known one. A warm answer read after a revision that begins
  // with the very list shown, or is all of it, proves it current there.
  private placeShownList(warm: readonly HistoryItem[], revision: number): void {
    if (this.shownAt !== null || this.activeSourceAppKey !== null || this.effectiveQuery().trim() !== "") return;
    if (!this.isDefaultFilter()) return;
    const page = Math.min(PAGE_SIZE, this.cap);
    const shown = this.visible.length;
    const whole = shown === page || (shown < page && warm.length === shown);
    if (whole && listsEqual(this.visible, warm.slice(0, shown))) this.shownAt = { revision, key: this.keyNow() };
  }

  // Any revision read before a refresh is sent may go with its answer.
  scheduleHistoryRefresh(delay = REFRESH_DELAY_MS, revision: number | null = null): void {
    if (revision !== null) this.refreshRevision = revision;
    if (!this.historyViewShown) {
      this.pendingRefresh = true;
      return;
    }
    if (this.inFlight > 0) {
      this.deferredRefresh = true;
      return;
    }
    if (this.refreshTimer !== null) return;
    this.refreshTimer = this.timers.setTimeout(() => {
      this.refreshTimer = null;
      if (!this.historyViewShown) {
        this.pendingRefresh = true;
        return;
      }
      if (this.inFlight > 0) {
        this.deferredRefresh = true;
        return;
      }
      const readAt = this.refreshRevision;
      this.refreshRevision = null;
      void this.runHistoryQuery(this.effectiveQuery(), { revision: readAt });
    }, delay);
  }

  // The idle refresh (timer, focus, visibility) asks the revision first:
  // when the list shown was read after that same revision, its answer could
  // not have changed, and nothing more is asked or drawn.
  async refreshIfChanged(pageVisible: () => boolean): Promise<void> {
    if (!this.isIdle(pageVisible()) || this.revisionAsked) return;
    this.revisionAsked = true;
    const revision = await this.readRevision();
    this.revisionAsked = false;
    if (!this.isIdle(pageVisible())) return;
    const shown = this.shownAt;
    if (revision !== null && shown !== null && shown.revision === revision && shown.key === this.keyNow()) return;
    this.scheduleHistoryRefresh(0, revision);
  }

  // The idle refresh (timer, focus, visibility) runs only on the plain list.
  isIdle(pageVisible: boolean): boolean {
    return (
      this.historyViewShown &&
      pageVisible &&
      this.activeSourceAppKey === null &&
      !this.searchOpen &&
      this.searchText.trim() === "" &&
      this.isDefaultFilter()
    );
  }

  setHistoryViewShown(shown: boolean): void {
    if (this.historyViewShown === shown) return;
    this.historyViewShown = shown;
    if (!shown) this.selectedId = null;
    if (shown && this.pendingRefresh) {
      this.pendingRefresh = false;
      this.scheduleHistoryRefresh(0);
    }
    if (shown) this.applySelection(false);
    this.evaluateQueryTrigger();
    this.changed();
  }

  // The database is asked when the debounced query or the filter-active
  // flag changes, when the history view is shown, and at start.
  evaluateQueryTrigger(): void {
    if (!this.historyViewShown) return;
    if (this.debouncedQuery.trim() !== "" || this.isFilterActive() || !this.loadedOnce) {
      this.requestTypedQuery(this.debouncedQuery);
    }
  }

  // One typed query on its way at a time: what is typed meanwhile waits for
  // it, and only the newest of that is sent, once it still stands. The back
  // end then never works through answers that nobody will see before the one
  // that is wanted.
  private requestTypedQuery(query: string): void {
    if (this.typedInFlight) {
      this.typedWaiting = query;
      return;
    }
    this.typedInFlight = true;
    const sent = requestKey(query.trim(), this.filter, this.activeSourceAppKey);
    void this.runHistoryQuery(query).finally(() => {
      this.typedInFlight = false;
      const waiting = this.typedWaiting;
      this.typedWaiting = null;
      if (waiting === null || waiting !== this.debouncedQuery) return;
      if (requestKey(waiting.trim(), this.filter, this.activeSourceAppKey) !== sent) this.evaluateQueryTrigger();
    });
  }

  private updateDebounced(): void {
    const effective = this.effectiveQuery();
    if (this.debounceTimer !== null) {
      this.timers.clearTimeout(this.debounceTimer);
      this.debounceTimer = null;
    }
    const apply = (value: string) => {
      const active = this.isFilterActive();
      if (value === this.debouncedQuery && active === this.lastFilterActive) return;
      this.debouncedQuery = value;
      this.lastFilterActive = active;
      this.evaluateQueryTrigger();
    };
    if (effective.trim() === "") apply("");
    else this.debounceTimer = this.timers.setTimeout(() => {
      this.debounceTimer = null;
      apply(effective);
    }, SEARCH_DEBOUNCE_MS);
  }

  setSearchText(text: string): void {
    this.searchText = text;
    this.previewHistoryFromCache(this.effectiveQuery(), this.filter, { invalidateRequests: true, selectFirst: true });
    this.updateDebounced();
    this.changed();
  }

  setFilter(filter: HistoryFilter): void {
    const wasActive = this.isFilterActive();
    this.filter = filter;
    this.previewHistoryFromCache(this.effectiveQuery(), filter, { invalidateRequests: true, selectFirst: true });
    const active = this.isFilterActive();
    if (active !== wasActive) {
      this.lastFilterActive = active;
      this.evaluateQueryTrigger();
    }
    this.changed();
  }

  openSearch(): void {
    if (this.searchOpen) return;
    this.searchOpen = true;
    this.updateDebounced();
    this.changed();
  }

  closeSearch(): void {
    this.searchText = "";
    this.searchOpen = false;
    this.listError = null;
    this.loading = false;
    this.updateDebounced();
    if (this.isFilterActive()) {
      this.previewHistoryFromCache("", this.filter, { invalidateRequests: true, selectFirst: true });
      void this.runHistoryQuery("", { showLoading: true, selectFirst: true });
    } else {
      this.filter = defaultFilter(this.defaultMode);
      const shown = this.previewHistoryFromCache("", this.filter, { invalidateRequests: true, selectFirst: true });
      if (!shown) void this.runHistoryQuery("", { showLoading: true, selectFirst: true });
    }
    this.changed();
  }

  // A launch of the window by its shortcut: a fresh list from the top.
  // The launch shortcut opens the plain list. A list shown that was read
  // after the revision the back end still has is that very answer: the
  // summon then reads nothing, and only selects.
  async launchOpen(activeSourceAppKey: string | null): Promise<void> {
    this.generation += 1;
    const generation = this.generation;
    this.searchOpen = false;
    this.searchText = "";
    this.activeSourceAppKey = activeSourceAppKey;
    this.filter = defaultFilter(this.defaultMode);
    this.selectedId = null;
    this.updateDebounced();
    if (!this.loadedOnce) this.loading = true;
    this.changed();
    // Asked first either way, so the list read below is current at it too.
    const revision = await this.readRevision();
    if (this.generation !== generation) return;
    const shown = this.shownAt;
    if (revision !== null && shown !== null && shown.revision === revision && shown.key === this.keyNow()) {
      this.applySelection(true);
      this.changed();
      return;
    }
    await this.runHistoryQuery("", { selectFirst: true, revision });
  }

  setDefaultMode(mode: string): void {
    if (this.filter.searchMode === this.defaultMode) this.filter = { ...this.filter, searchMode: mode };
    this.defaultMode = mode;
    this.changed();
  }

  applyRetention(limit: unknown): void {
    this.cap = retentionCap(limit);
    const visible = this.effectiveQuery().trim() === "" ? this.visible.slice(0, this.cap) : this.visible;
    this.setVisible(visible);
    const base = this.base.slice(0, this.cap);
    if (base.length !== this.base.length) this.base = base;
    this.hasMore = this.visible.length > 0 && this.visible.length < this.cap;
    this.changed();
  }

  // Local changes reach every held list alike.
  replaceItem(item: HistoryItem): void {
    const swap = (list: HistoryItem[]) => (list.some((i) => i.id === item.id) ? list.map((i) => (i.id === item.id ? item : i)) : list);
    this.forgetReadAt();
    this.visible = swap(this.visible);
    this.sourceAppBase = swap(this.sourceAppBase);
    this.base = swap(this.base);
    this.warm = swap(this.warm);
    this.changed();
  }

  removeItems(predicate: (item: HistoryItem) => boolean): void {
    const keep = (list: HistoryItem[]) => (list.some(predicate) ? list.filter((i) => !predicate(i)) : list);
    this.forgetReadAt();
    this.visible = keep(this.visible);
    this.sourceAppBase = keep(this.sourceAppBase);
    this.base = keep(this.base);
    this.warm = keep(this.warm);
    this.applySelection(false);
    this.changed();
  }

  // A change made here, not read from the back end: the held lists are no
  // longer answers read at a revision.
  private forgetReadAt(): void {
    this.shownAt = null;
    this.warmRevision = null;
  }

  clearListError(): void {
    if (this.listError === null) return;
    this.listError = null;
    this.changed();
  }

  refreshNow(): void {
    void this.runHistoryQuery(this.effectiveQuery());
  }

  dispose(): void {
    for (const timer of [this.refreshTimer, this.warmTimer, this.debounceTimer]) {
      if (timer !== null) this.timers.clearTimeout(timer);
    }
    this.forgetListeners();
  }
}
