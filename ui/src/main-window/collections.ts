// The main window's side of the collection panel: boards, saved items, the
// save source and every command the panel runs. The library window hears of
// each change through `library:changed`.
import { confirmPrivacyRiskAction } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import type { CollectionBoard, CollectionItem } from "../panels/collectionRecords";
import type { ItemActions } from "./itemActions";
import { PASTE_FALLBACK_TEXT } from "./itemActions";
import { ChangeSignal } from "../app/changeSignal";

export interface CollectionCommands {
  listCollectionBoards(): Promise<CollectionBoard[]>;
  listCollectionItems(boardId: number | null, query: string): Promise<CollectionItem[]>;
  createCollectionBoard(name: string): Promise<CollectionBoard>;
  renameCollectionBoard(id: number, name: string): Promise<CollectionBoard>;
  deleteCollectionBoard(id: number): Promise<{ deleted: boolean }>;
  moveCollectionBoard(id: number, direction: "up" | "down"): Promise<CollectionBoard[]>;
  saveHistoryItemToCollection(historyItemId: number, boardId: number, title: string, note: string, tags: string[]): Promise<CollectionItem>;
  updateCollectionItemMetadata(id: number, boardId: number, title: string, note: string, tags: string[]): Promise<CollectionItem>;
  copyCollectionItem(id: number): Promise<CollectionItem>;
  pasteCollectionItem(id: number): Promise<CollectionItem>;
  deleteCollectionItem(id: number): Promise<{ deleted: boolean }>;
  emitLibraryChanged(reason: string): Promise<unknown>;
}

export interface CollectionHost {
  confirm(message: string): boolean;
  surfaceHideReset(reason: string): void;
  // Hides the hover image popup; with a reason, a panel or dialog is
  // opening: the hover preview and the text preview are dismissed with it.
  hideImagePreview(reason?: string): void;
  beforeOpen(): void;
}

export function sortBoards(boards: readonly CollectionBoard[]): CollectionBoard[] {
  return [...boards].sort((a, b) => a.sortOrder - b.sortOrder || a.id - b.id);
}

const lastUse = (i: CollectionItem) => Date.parse(i.lastUsedAt ?? i.updatedAt ?? "") || 0;

export function sortItems(items: readonly CollectionItem[]): CollectionItem[] {
  return [...items].sort((a, b) => lastUse(b) - lastUse(a) || b.id - a.id);
}

const textOf = (error: unknown, fallback: string) => (typeof error === "string" && error.length > 0 ? error : fallback);

export class Collections extends ChangeSignal {
  isOpen = false;
  boards: CollectionBoard[] = [];
  items: CollectionItem[] = [];
  selectedBoardId: number | null = null;
  query = "";
  saveSource: { item: HistoryItem } | null = null;
  loadingBoards = false;
  loadingItems = false;
  busyItemId: number | null = null;
  error: string | null = null;
  private itemsCounter = 0;

  constructor(
    private readonly commands: CollectionCommands,
    private readonly host: CollectionHost,
    private readonly actions: ItemActions,
  ) {
    super();
  }

  private emit(reason: string): void {
    void this.commands.emitLibraryChanged(reason).catch(() => undefined);
  }

  openForSave(item: HistoryItem): void {
    if (this.actions.isRunning()) return;
    if (!confirmPrivacyRiskAction(item, "copy", (m) => this.host.confirm(m))) return;
    this.host.beforeOpen();
    this.host.hideImagePreview("collection-save-open");
    this.saveSource = { item };
    this.error = null;
    this.isOpen = true;
    this.changed();
    void this.loadBoards();
    void this.loadItems();
  }

  close(): void {
    if (!this.isOpen && !this.saveSource && !this.error) return;
    this.isOpen = false;
    this.saveSource = null;
    this.error = null;
    this.changed();
  }

  clearSaveSource(): void {
    this.saveSource = null;
    this.changed();
  }

  async loadBoards(): Promise<void> {
    this.loadingBoards = true;
    this.error = null;
    this.changed();
    try {
      this.boards = sortBoards(await this.commands.listCollectionBoards());
      if (!this.boards.some((b) => b.id === this.selectedBoardId)) {
        const before = this.selectedBoardId;
        this.selectedBoardId = this.boards[0]?.id ?? null;
        if (before !== this.selectedBoardId) void this.loadItems();
      }
    } catch {
      this.error = "コレクションを読み込めませんでした";
    } finally {
      this.loadingBoards = false;
      this.changed();
    }
  }

  async loadItems(): Promise<void> {
    const mine = ++this.itemsCounter;
    this.loadingItems = true;
    this.error = null;
    this.changed();
    try {
      const items = await this.commands.listCollectionItems(this.selectedBoardId, this.query);
      if (mine !== this.itemsCounter) return;
      this.items = sortItems(items);
    } catch {
      if (mine === this.itemsCounter) this.error = "コレクション項目を読み込めませんでした";
    } finally {
      if (mine === this.itemsCounter) {
        this.loadingItems = false;
        this.changed();
      }
    }
  }

  selectBoard(id: number): void {
    this.selectedBoardId = id;
    this.changed();
    void this.loadItems();
  }

  setQuery(text: string): void {
    this.query = text;
    this.changed();
    void this.loadItems();
  }

  // The common frame: the error clears first; a failure shows the message
  // and, where the panel keeps its form open, fails the callback.
  private async run<T>(body: () => Promise<T>, fallback: string, rethrow: boolean, statusOnError = false): Promise<T | undefined> {
    this.error = null;
    this.changed();
    try {
      return await body();
    } catch (error) {
      const text = textOf(error, fallback);
      if (statusOnError) this.actions.setStatus({ text, tone: "error" });
      else this.error = text;
      this.changed();
      if (rethrow) throw error;
      return undefined;
    }
  }

  async createBoard(name: string): Promise<void> {
    const board = await this.run(() => this.commands.createCollectionBoard(name), "ボードを追加できませんでした", true);
    if (!board) return;
    this.boards = sortBoards([...this.boards.filter((b) => b.id !== board.id), board]);
    this.selectedBoardId = board.id;
    this.actions.setStatus({ text: "ボードを追加しました", tone: "success" });
    this.emit("collection-board-created");
    this.changed();
    void this.loadItems();
  }

  async renameBoard(board: CollectionBoard, name: string): Promise<void> {
    const renamed = await this.run(() => this.commands.renameCollectionBoard(board.id, name), "ボードを更新できませんでした", true);
    if (!renamed) return;
    this.boards = sortBoards(this.boards.map((b) => (b.id === renamed.id ? renamed : b)));
    this.items = this.items.map((i) => (i.boardId === renamed.id ? { ...i, boardName: renamed.name } : i));
    this.actions.setStatus({ text: "ボードを更新しました", tone: "success" });
    this.emit("collection-board-renamed");
    this.changed();
  }

  async deleteBoard(board: CollectionBoard): Promise<void> {
    const result = await this.run(() => this.commands.deleteCollectionBoard(board.id), "ボードを削除できませんでした", true);
    if (!result) return;
    if (result.deleted) {
      this.boards = this.boards.filter((b) => b.id !== board.id);
      this.items = this.items.filter((i) => i.boardId !== board.id);
      if (this.selectedBoardId === board.id) {
        this.selectedBoardId = this.boards[0]?.id ?? null;
        void this.loadItems();
      }
      this.actions.setStatus({ text: "ボードを削除しました", tone: "success" });
    }
    this.emit("collection-board-deleted");
    this.changed();
  }

  async moveBoard(board: CollectionBoard, direction: "up" | "down"): Promise<void> {
    const boards = await this.run(() => this.commands.moveCollectionBoard(board.id, direction), "ボードを移動できませんでした", true);
    if (!boards) return;
    this.boards = sortBoards(boards);
    this.emit("collection-board-moved");
    this.changed();
  }

  async saveHistoryItem(item: HistoryItem, boardId: number, title: string, note: string, tags: string[]): Promise<void> {
    this.busyItemId = item.id;
    this.actions.setStatus(null);
    try {
      const saved = await this.run(
        () => this.commands.saveHistoryItemToCollection(item.id, boardId, title, note, tags),
        "ライブラリに保存できませんでした",
        true,
      );
      if (!saved) return;
      if (this.selectedBoardId === null || saved.boardId === this.selectedBoardId) {
        this.items = sortItems([...this.items.filter((i) => i.id !== saved.id), saved]);
      }
      this.saveSource = null;
      this.actions.setStatus({ text: "ライブラリに保存しました", tone: "success" });
      this.emit("collection-item-created");
      void this.loadBoards();
    } catch (error) {
      this.actions.setStatus({ text: textOf(error, "ライブラリに保存できませんでした"), tone: "error" });
      throw error;
    } finally {
      this.busyItemId = null;
      this.changed();
    }
  }

  private async busy<T>(id: number, body: () => Promise<T>): Promise<T> {
    this.busyItemId = id;
    this.changed();
    try {
      return await body();
    } finally {
      this.busyItemId = null;
      this.changed();
    }
  }

  private replace(updated: CollectionItem): void {
    this.items = sortItems(this.items.map((i) => (i.id === updated.id ? updated : i)));
  }

  updateItem(item: CollectionItem, boardId: number, title: string, note: string, tags: string[]): Promise<void> {
    return this.busy(item.id, async () => {
      const updated = await this.run(
        () => this.commands.updateCollectionItemMetadata(item.id, boardId, title, note, tags),
        "コレクション項目を更新できませんでした",
        true,
      );
      if (!updated) return;
      if (this.selectedBoardId !== null && updated.boardId !== this.selectedBoardId) this.items = this.items.filter((i) => i.id !== updated.id);
      else this.replace(updated);
      this.actions.setStatus({ text: "コレクション項目を更新しました", tone: "success" });
      this.emit("collection-item-updated");
      void this.loadBoards();
    });
  }

  copyItem(item: CollectionItem): Promise<void> {
    return this.busy(item.id, async () => {
      const updated = await this.run(() => this.commands.copyCollectionItem(item.id), "コレクション項目をコピーできませんでした", false, true);
      if (!updated) return;
      this.replace(updated);
      this.actions.setStatus({ text: "コレクション項目をコピーしました", tone: "success" });
    });
  }

  pasteItem(item: CollectionItem): Promise<void> {
    return this.busy(item.id, async () => {
      this.error = null;
      this.host.surfaceHideReset("collection-paste-start");
      this.host.hideImagePreview();
      try {
        const updated = await this.commands.pasteCollectionItem(item.id);
        this.replace(updated);
        this.actions.setStatus({ text: "コレクション項目を貼り付けました", tone: "success" });
      } catch (error) {
        const text = textOf(error, "コレクション項目を貼り付けできませんでした");
        this.actions.setStatus(
          text === PASTE_FALLBACK_TEXT ? { text, tone: "success", deferClearUntilNextShortcutOpen: true } : { text, tone: "error" },
        );
      }
    });
  }

  deleteItem(item: CollectionItem): Promise<void> {
    return this.busy(item.id, async () => {
      const result = await this.run(() => this.commands.deleteCollectionItem(item.id), "コレクション項目を削除できませんでした", false);
      if (!result) return;
      if (result.deleted) {
        this.items = this.items.filter((i) => i.id !== item.id);
        this.actions.setStatus({ text: "コレクション項目を削除しました", tone: "success" });
        void this.loadBoards();
      }
      this.emit("collection-item-deleted");
    });
  }
}
