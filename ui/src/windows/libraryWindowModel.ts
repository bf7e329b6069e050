// The library window's state and behaviour: what it loaded and when it
// loads again, the section, search and selection, the edit forms, the tray
// and the one message line; the image section's part is
// LibraryImageSectionModel. Plain state, so its rules run without React in tests; the
// window only renders it and forwards what the user and the host do.
import {
  copyCollectionItem, copyPlainTextContent, copySnippet, createSnippet, deleteCollectionItem, deleteSnippet,
  dismissSnippetSuggestion, getImageSearchSettings, listCollectionBoards, listCollectionItems, listLibraryImages,
  listSnippets, listSnippetSuggestions, pasteCollectionItem, pasteSnippet, updateCollectionItemMetadata, updateSnippet,
} from "../app/commands";
import { ChangeSignal } from "../app/changeSignal";
import type { Timers } from "../app/timers";
import {
  DEFAULT_IMAGE_SEARCH_SETTINGS, type ImageFilters, type ImageSearchSettings, INITIAL_IMAGE_FILTERS,
  libraryImageRequest,
} from "./libraryImages";
import { LibraryImageSectionModel, type Message } from "./libraryImageSectionModel";
export type { Message };
import {
  buildEntries, byUsedAt, type CollectionBoard, type CollectionItem, inSection, type LibraryEntry, type Section,
  sectionEntries, type Snippet, snippetSection, type SnippetSuggestion, splitTags,
} from "./libraryModel";

export const REFRESH_DEBOUNCE_MS = 160;
export const CHANGED_DEBOUNCE_MS = 200;
export const FOCUS_STALE_MS = 1000;

export interface SnippetDraft { title: string; trigger: string; category: string; content: string; enabled: boolean }
export interface CollectionDraft { boardId: number | null; title: string; note: string; tags: string }
export interface TrayEntry { id: string; entry: LibraryEntry }

export const EMPTY_SNIPPET: SnippetDraft = { title: "", trigger: "", category: "", content: "", enabled: true };
export const NEW_SNIPPET = "new-snippet";

export interface LibraryCallbacks {
  t(key: string, params?: Record<string, unknown>): string;
  confirm(message: string): boolean;
}

export interface LoadOptions { indicator?: boolean; search?: string; keepMessage?: boolean }

// The text an entry puts on the clipboard, or null for one that has none.
export function entryText(e: LibraryEntry): string | null {
  if (e.kind === "snippet") return e.snippet!.content;
  if (e.kind === "suggestion") return e.suggestion!.content;
  const c = e.collection!;
  return c.itemKind === "text" || c.itemKind === "rich_text" ? c.content ?? null : null;
}

const newestUse = <T extends { lastUsedAt?: string | null; updatedAt?: string | null }>(list: T[]) =>
  byUsedAt(list, (x) => x.lastUsedAt ?? x.updatedAt);
const orNull = (v: string) => (v.trim() === "" ? null : v.trim());

export class LibraryWindowModel extends ChangeSignal {
  section: Section;
  search: string;
  readonly imageSection: LibraryImageSectionModel;
  snippets: Snippet[] = [];
  suggestions: SnippetSuggestion[] = [];
  boards: CollectionBoard[] = [];
  items: CollectionItem[] = [];
  imageSettings: ImageSearchSettings = DEFAULT_IMAGE_SEARCH_SETTINGS;
  filters: ImageFilters = INITIAL_IMAGE_FILTERS;
  loading = false;
  loadFailed = false;
  message: Message | null = null;
  selectedId: string | null = null;
  editing: string | null = null;
  snippetDraft: SnippetDraft = EMPTY_SNIPPET;
  collectionDraft: CollectionDraft = { boardId: null, title: "", note: "", tags: "" };
  tray: TrayEntry[] = [];
  busy: string | null = null;
  // Derived from the lists above; kept between changes that leave them be.
  entries: LibraryEntry[] = [];
  shown: LibraryEntry[] = [];

  private beforeNew: { section: Section; id: string | null } | null = null;
  private live = false;
  private loads = 0;
  private lastLoad = 0;
  private refreshTimer: unknown = null;
  private changedTimer: unknown = null;
  private derivedFrom: unknown[] = [];

  constructor(
    private readonly callbacks: LibraryCallbacks,
    private readonly timers: Timers,
    start: { section?: string | null; q?: string | null } = {},
  ) {
    super();
    this.section = start.section === "images" ? "images" : "all";
    this.imageSection = new LibraryImageSectionModel({
      boards: () => this.boards,
      setMessage: (message) => {
        this.message = message;
      },
      t: (key) => this.callbacks.t(key),
      confirm: (question) => this.callbacks.confirm(question),
      reload: () => this.load({ keepMessage: true }),
      changed: () => this.update(),
    });
    this.search = start.q ?? "";
  }

  // ---- Opening and closing -------------------------------------------------

  open(): void {
    this.live = true;
    void this.load({ indicator: true });
  }

  // Nothing answered after closing reaches the window, and no refresh is
  // left waiting.
  // Listeners stay: a view closed and opened again, as a strict-mode
  // remount does, keeps following the same model.
  close(): void {
    this.live = false;
    this.loads += 1;
    for (const timer of [this.refreshTimer, this.changedTimer]) if (timer !== null) this.timers.clearTimeout(timer);
    this.refreshTimer = this.changedTimer = null;
  }

  // ---- Loading -------------------------------------------------------------

  // A reload that follows an action keeps the action's message: clearing it
  // would take every success text away the moment it was shown. Only the
  // latest load's answer counts, so a slow answer to an older search never
  // replaces the lists of the newer one.
  async load(options: LoadOptions = {}): Promise<void> {
    if (!this.live) return;
    const mine = ++this.loads;
    if (!options.keepMessage) this.message = null;
    if (options.indicator) this.loading = true;
    this.update();
    let settings = this.imageSettings;
    try {
      settings = { ...DEFAULT_IMAGE_SEARCH_SETTINGS, ...(await getImageSearchSettings()) };
    } catch {
      // The settings held so far stay.
    }
    const text = options.search ?? this.search;
    try {
      const [s, g, b, c, i] = await Promise.all([
        listSnippets(),
        listSnippetSuggestions(20),
        listCollectionBoards(),
        listCollectionItems(null, text),
        listLibraryImages(libraryImageRequest(this.filters, text, settings)),
      ]);
      if (mine !== this.loads) return;
      this.snippets = newestUse(s ?? []);
      this.suggestions = g ?? [];
      this.boards = [...(b ?? [])].sort((x, y) => x.sortOrder - y.sortOrder);
      this.items = newestUse(c ?? []);
      this.imageSection.list = i ?? [];
      this.imageSettings = settings;
      this.loadFailed = false;
      this.lastLoad = this.timers.now();
    } catch {
      if (mine !== this.loads) return;
      this.loadFailed = true;
      this.message = { tone: "error", text: this.callbacks.t("library.messages.loadFailed") };
    } finally {
      if (mine === this.loads) {
        this.loading = false;
        this.update();
      }
    }
  }

  private scheduleRefresh(): void {
    if (this.refreshTimer !== null) this.timers.clearTimeout(this.refreshTimer);
    this.refreshTimer = this.timers.setTimeout(() => {
      this.refreshTimer = null;
      void this.load();
    }, REFRESH_DEBOUNCE_MS);
  }

  // Another window changed the library; a burst of changes loads once.
  libraryChanged(): void {
    if (this.changedTimer !== null) this.timers.clearTimeout(this.changedTimer);
    this.changedTimer = this.timers.setTimeout(() => {
      this.changedTimer = null;
      void this.load();
    }, CHANGED_DEBOUNCE_MS);
  }

  focusChanged(focused: boolean): void {
    if (focused && this.timers.now() - this.lastLoad > FOCUS_STALE_MS) void this.load();
  }

  // The main window asked for an image search in this open window.
  openImages(query: unknown): void {
    const q = typeof query === "string" ? query.trim() : "";
    this.section = "images";
    this.editing = null;
    this.search = q;
    void this.load({ search: q });
  }

  setSearch(text: string): void {
    this.search = text;
    this.scheduleRefresh();
    this.update();
  }

  setFilters(filters: ImageFilters): void {
    this.filters = filters;
    this.scheduleRefresh();
    this.update();
  }

  // ---- Sections and selection ---------------------------------------------

  get writingNew(): boolean {
    return this.editing === NEW_SNIPPET;
  }

  get selected(): LibraryEntry | null {
    if (this.writingNew) return null;
    return this.shown.find((e) => e.id === this.selectedId) ?? this.shown[0] ?? null;
  }

  chooseSection(next: Section): void {
    this.section = next;
    this.editing = null;
    this.update();
  }

  select(id: string): void {
    this.selectedId = id;
    this.editing = null;
    this.update();
  }

  // The entries follow the lists, and the selection follows the entries: a
  // vanished entry gives way to the first, and its form closes.
  private update(): void {
    const inputs = [this.snippets, this.items, this.suggestions, this.boards, this.section, this.search];
    if (inputs.some((v, i) => v !== this.derivedFrom[i])) {
      if (inputs.slice(0, 4).some((v, i) => v !== this.derivedFrom[i])) {
        this.entries = buildEntries(this.snippets, this.items, this.suggestions, this.boards);
      }
      this.shown = this.section === "images" ? [] : sectionEntries(this.entries, this.section, this.search);
      this.derivedFrom = inputs;
    }
    if (!this.writingNew && this.section !== "images") {
      if (this.shown.length === 0) {
        this.selectedId = null;
        this.editing = null;
      } else if (!this.shown.some((e) => e.id === this.selectedId)) {
        this.selectedId = this.shown[0].id;
        this.editing = null;
      }
    }
    this.imageSection.followSelection();
    if (this.live) this.changed();
  }

  // ---- Entry actions -------------------------------------------------------

  private async run(id: string, body: () => Promise<void>): Promise<void> {
    this.busy = id;
    this.message = null;
    this.update();
    try {
      await body();
    } finally {
      this.busy = null;
      this.update();
    }
  }

  private say(tone: Message["tone"], key: string): void {
    this.message = { tone, text: this.callbacks.t(key) };
  }

  copyEntry(e: LibraryEntry): Promise<void> {
    return this.run(e.id, async () => {
      try {
        if (e.kind === "snippet") await copySnippet(e.snippet!.id);
        else if (e.kind === "collection") await copyCollectionItem(e.collection!.id);
        else await copyPlainTextContent(e.suggestion!.content);
        this.say("success", "library.messages.copied");
        void this.load({ keepMessage: true });
      } catch {
        this.say("error", "library.messages.copyFailed");
      }
    });
  }

  private async pasteOne(e: LibraryEntry): Promise<void> {
    try {
      if (e.kind === "suggestion") {
        await copyPlainTextContent(e.suggestion!.content);
        this.say("success", "library.messages.copied");
      } else {
        if (e.kind === "snippet") await pasteSnippet(e.snippet!.id);
        else await pasteCollectionItem(e.collection!.id);
        this.say("success", "library.messages.pasted");
      }
      void this.load({ keepMessage: true });
    } catch {
      this.say("error", "library.messages.pasteFailed");
    }
  }

  pasteEntry(e: LibraryEntry): Promise<void> {
    return this.run(e.id, () => this.pasteOne(e));
  }

  deleteEntry(e: LibraryEntry): Promise<void> {
    return this.run(e.id, async () => {
      try {
        if (e.kind === "suggestion") {
          await dismissSnippetSuggestion(e.suggestion!.historyItemId);
          this.suggestions = this.suggestions.filter((g) => g !== e.suggestion);
          this.say("success", "actions.hide");
          return;
        }
        if (e.kind === "snippet") await deleteSnippet(e.snippet!.id);
        else await deleteCollectionItem(e.collection!.id);
        this.editing = null;
        this.say("success", "library.messages.deleted");
        void this.load({ keepMessage: true });
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }

  saveSuggestion(e: LibraryEntry): Promise<void> {
    const g = e.suggestion!;
    return this.run(e.id, async () => {
      try {
        const made = await createSnippet({
          title: g.title ?? "", content: g.content, trigger: g.trigger ?? null, category: g.category ?? null, enabled: true,
          sourceHistoryItemId: g.historyItemId, sourceContentHash: g.contentHash, triggerAutoGenerated: true,
        });
        this.snippets = newestUse([made, ...this.snippets]);
        this.suggestions = this.suggestions.filter((x) => x !== g);
        // The new snippet and the trigger it got are what the user sees next.
        this.showSnippet(made);
        this.say("success", "library.messages.saved");
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }

  // Selects a snippet just saved. A new snippet is written in "saved",
  // where one with a trigger is not listed, and a saved suggestion leaves
  // "suggestions": the section follows it, or the list would say nothing is
  // there right after the save.
  private showSnippet(snippet: Snippet): void {
    const id = `snippet:${snippet.id}`;
    const entry = buildEntries([snippet], [], [], []);
    if (this.section !== "images" && !inSection(entry[0], this.section)) this.section = snippetSection(snippet);
    this.selectedId = id;
  }

  // ---- Edit forms ----------------------------------------------------------

  startEdit(e: LibraryEntry): void {
    if (e.kind === "snippet") {
      const s = e.snippet!;
      this.snippetDraft = { title: s.title ?? "", trigger: s.trigger ?? "", category: s.category ?? "", content: s.content, enabled: s.enabled !== false };
    } else if (e.kind === "collection") {
      const c = e.collection!;
      this.collectionDraft = { boardId: c.boardId, title: c.title ?? "", note: c.note ?? "", tags: (c.tags ?? []).join(", ") };
    } else return;
    this.editing = e.id;
    this.update();
  }

  newSnippet(): void {
    this.beforeNew = { section: this.section, id: this.selected?.id ?? null };
    this.section = "saved";
    this.snippetDraft = EMPTY_SNIPPET;
    this.editing = NEW_SNIPPET;
    this.update();
  }

  cancelEdit(): void {
    if (this.writingNew && this.beforeNew) {
      this.section = this.beforeNew.section;
      this.selectedId = this.beforeNew.id;
    }
    this.editing = null;
    this.update();
  }

  editSnippet(change: Partial<SnippetDraft>): void {
    this.snippetDraft = { ...this.snippetDraft, ...change };
    this.update();
  }

  editCollection(change: Partial<CollectionDraft>): void {
    this.collectionDraft = { ...this.collectionDraft, ...change };
    this.update();
  }

  // A failed save keeps the form open with what the user wrote.
  submitSnippet(): Promise<void> {
    const d = this.snippetDraft;
    if (d.content.trim() === "") {
      this.say("error", "library.messages.deleteFailed");
      this.update();
      return Promise.resolve();
    }
    const input = { title: d.title.trim(), content: d.content, trigger: orNull(d.trigger), category: orNull(d.category), enabled: d.enabled, triggerAutoGenerated: false };
    const target = this.writingNew ? null : this.snippets.find((s) => `snippet:${s.id}` === this.editing) ?? null;
    return this.run(this.editing ?? NEW_SNIPPET, async () => {
      try {
        if (target) {
          const updated = await updateSnippet(target.id, input);
          this.snippets = this.snippets.map((s) => (s.id === target.id ? updated : s));
          this.showSnippet(updated);
        } else {
          const made = await createSnippet(input);
          this.snippets = newestUse([made, ...this.snippets]);
          this.showSnippet(made);
        }
        this.editing = null;
        this.say("success", "library.messages.saved");
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }

  submitCollection(): Promise<void> {
    const target = this.items.find((c) => `collection:${c.id}` === this.editing);
    const d = this.collectionDraft;
    if (!target || d.boardId === null) return Promise.resolve();
    const boardId = d.boardId;
    return this.run(this.editing!, async () => {
      try {
        const updated = await updateCollectionItemMetadata(target.id, boardId, d.title, d.note, splitTags(d.tags));
        this.items = newestUse(this.items.map((c) => (c.id === target.id ? updated : c)));
        this.editing = null;
        this.say("success", "library.messages.saved");
      } catch {
        this.say("error", "library.messages.deleteFailed");
      }
    });
  }

  // ---- The tray ------------------------------------------------------------

  addToTray(e: LibraryEntry): void {
    this.tray = [...this.tray, { id: `${e.id}:${this.timers.now()}:${this.tray.length}`, entry: e }];
    this.say("success", "actions.addToTray");
    this.update();
  }

  removeFromTray(id: string): void {
    this.tray = this.tray.filter((x) => x.id !== id);
    this.update();
  }

  clearTray(): void {
    this.tray = [];
    this.update();
  }

  // The first entry leaves the tray whether or not its paste worked.
  pasteNext(): Promise<void> {
    const first = this.tray[0];
    if (!first) return Promise.resolve();
    return this.run(first.entry.id, async () => {
      try {
        await this.pasteOne(first.entry);
      } finally {
        this.tray = this.tray.filter((x) => x.id !== first.id);
      }
    });
  }

  copyAll(): Promise<void> {
    const texts = this.tray.map((x) => entryText(x.entry)).filter((x): x is string => typeof x === "string" && x !== "");
    if (texts.length === 0) {
      this.say("error", "library.messages.copyFailed");
      this.update();
      return Promise.resolve();
    }
    return this.run("tray", async () => {
      try {
        await copyPlainTextContent(texts.join("\n\n"));
        this.say("success", "library.messages.copied");
      } catch {
        this.say("error", "library.messages.copyFailed");
      }
    });
  }
}
