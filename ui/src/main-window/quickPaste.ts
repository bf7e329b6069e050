// The quick-paste view's state: at most eight candidates for the window that
// was in front, their own request counter, the debounced search text and
// the selection. Plain state with a change signal, like the history search.
import type { HistoryItem } from "../history/types";
import { buildRequest, defaultFilter, previewFilter } from "../history/historyFilter";
import { SEARCH_DEBOUNCE_MS, type HistorySearch, type SearchCommands } from "./historySearch";
import { isSuperseded } from "../app/ipc";
import type { Timers } from "../app/timers";
import { moveSelection } from "./selection";
import { ChangeSignal } from "../app/changeSignal";

export const QUICK_PASTE_LIMIT = 8;
export const QUICK_PASTE_ERROR = "候補を読み込めませんでした";

export class QuickPaste extends ChangeSignal {
  candidates: HistoryItem[] = [];
  selectedId: number | null = null;
  text = "";
  loading = false;
  error: string | null = null;

  private counter = 0;
  // The candidates for the empty text, in the order the view gave them.
  private recent: HistoryItem[] = [];
  private debounceTimer: unknown = null;

  constructor(
    private readonly commands: SearchCommands,
    private readonly search: HistorySearch,
    private readonly timers: Timers,
    private readonly onItemsShown: (items: HistoryItem[]) => void = () => undefined,
  ) {
    super();
  }

  async loadQuickPasteCandidates(query: string): Promise<void> {
    this.counter += 1;
    const mine = this.counter;
    const request = buildRequest(query, defaultFilter(this.search.defaultMode), QUICK_PASTE_LIMIT, this.search.activeSourceAppKey);
    this.loading = true;
    this.error = null;
    this.changed();
    try {
      const answer = await this.commands.queryHistoryItems(request);
      if (mine !== this.counter) return;
      const pending = this.search.pendingDeletions;
      // The database leaves a text of a letter or two to the page, as the
      // history list does: the items already here are filtered.
      const found = answer.fullSearchSkipped ? previewFilter(this.loadedItems(), request, this.timers.now()) : (answer.items ?? []);
      const items = found.filter((i) => !pending.has(i.id)).slice(0, QUICK_PASTE_LIMIT);
      if (query === "") this.recent = items;
      this.candidates = items;
      this.onItemsShown(items);
      this.selectedId = items.length > 0 ? items[0].id : null;
    } catch (error) {
      if (mine === this.counter && !isSuperseded(error)) this.error = QUICK_PASTE_ERROR;
    } finally {
      if (mine === this.counter) {
        this.loading = false;
        this.changed();
      }
    }
  }

  // The view opens with the recent items for the empty text.
  open(): void {
    this.cancelDebounce();
    this.text = "";
    this.error = null;
    this.selectedId = null;
    void this.loadQuickPasteCandidates("");
  }

  setText(text: string): void {
    this.text = text;
    this.cancelDebounce();
    this.debounceTimer = this.timers.setTimeout(() => {
      this.debounceTimer = null;
      void this.loadQuickPasteCandidates(this.text);
    }, SEARCH_DEBOUNCE_MS);
    this.changed();
  }

  // Leaving the view forgets everything; answers still in flight are dropped.
  clear(): void {
    this.cancelDebounce();
    this.counter += 1;
    const had = this.candidates.length > 0 || this.text !== "" || this.selectedId !== null || this.error !== null || this.loading;
    this.candidates = [];
    this.recent = [];
    this.text = "";
    this.selectedId = null;
    this.error = null;
    this.loading = false;
    if (had) this.changed();
  }

  moveQuickPasteSelection(direction: "next" | "previous"): void {
    this.selectedId = moveSelection(this.candidates, this.selectedId, direction, false);
    this.changed();
  }

  selected(): HistoryItem | undefined {
    return this.candidates.find((i) => i.id === this.selectedId) ?? this.candidates[0];
  }

  removeItems(predicate: (item: HistoryItem) => boolean): void {
    if (!this.candidates.some(predicate)) return;
    this.candidates = this.candidates.filter((i) => !predicate(i));
    if (!this.candidates.some((i) => i.id === this.selectedId)) this.selectedId = this.candidates[0]?.id ?? null;
    this.changed();
  }

  // The view's own recent candidates first, then the rest of the history
  // the main list has loaded.
  private loadedItems(): HistoryItem[] {
    const items = [...this.recent];
    const held = new Set(items.map((i) => i.id));
    for (const item of [...this.search.warm, ...this.search.base]) {
      if (held.has(item.id)) continue;
      held.add(item.id);
      items.push(item);
    }
    return items;
  }

  private cancelDebounce(): void {
    if (this.debounceTimer !== null) {
      this.timers.clearTimeout(this.debounceTimer);
      this.debounceTimer = null;
    }
  }

  dispose(): void {
    this.cancelDebounce();
    this.forgetListeners();
  }
}
