// What the main window does with a history item: paste, copy, paths, OCR,
// pin and delete with undo, and the status line that reports the outcome.
// At most one paste or other action runs at a time.
import { confirmPrivacyRiskAction } from "../history/itemContent";
import { type ResolvedLanguage, translate } from "../i18n/translate";
import type { ActionStatus } from "../history/actionStatus";
import type { HistoryItem } from "../history/types";
import type { HistorySearch } from "./historySearch";
import type { Timers } from "../app/timers";
import { ChangeSignal } from "../app/changeSignal";
import type { ImageOcrResult } from "../app/records.generated";
import type { LocalAiAnalysisResponse } from "../app/records.generated";
import type { ClipboardCopyTooLarge, ClipboardSaveStatus, ClipboardSourcePaused } from "../app/records.generated";
export type { LocalAiAnalysisResponse };

export const PASTE_FALLBACK_TEXT = "コピーしました。貼り付け先を選んでCtrl+Vしてください。";
// The item went to the clipboard but the desktop took none of the paste keys.
export const PASTE_KEYS_FAILED_TEXT = "クリップボードには戻しましたが、自動貼り付けに失敗しました";
export const PASTE_GUARD_MS = 700;
export const DELETE_COMMIT_MS = 5200;
export const STATUS_MS = 2600;
export const STATUS_WITH_ACTION_MS = 5600;
export const UNDO_LABEL = "元に戻す";

export interface ActionCommands {
  pasteClipboardItem(id: number): Promise<unknown>;
  pastePlainTextContent(content: string): Promise<unknown>;
  copyClipboardItem(id: number): Promise<unknown>;
  copyClipboardItemAsPlainText(id: number): Promise<unknown>;
  copyFileItemPaths(id: number): Promise<unknown>;
  openFileItemLocation(id: number): Promise<unknown>;
  recordClipboardItemDragPaste(id: number): Promise<unknown>;
  runImageOcr(id: number): Promise<ImageOcrResult>;
  copyImageOcrText(id: number): Promise<unknown>;
  saveImageOcrTextAsHistory(id: number): Promise<{ saved: boolean }>;
  toggleClipboardItemPin(id: number): Promise<HistoryItem>;
  deleteClipboardItem(id: number): Promise<unknown>;
  queueLocalAiAnalysis?(id: number, force: boolean): Promise<LocalAiAnalysisResponse>;
}

export interface ActionHost {
  // A failing visibility read counts as visible.
  isWindowVisible(): Promise<boolean>;
  confirm(message: string): boolean;
  surfaceHideReset(reason: string): void;
  hideImagePreview(): void;
  // Something the user uses was used: the pin suggestions load again.
  usageChanged?(): void;
  // An item left the store: the tray, quick paste and suggestions drop it.
  itemRemoved?(id: number): void;
  // An undone deletion: what left with the item comes back.
  itemRestored?(id: number): void;
}

interface PendingDeletion {
  item: HistoryItem;
  timer: unknown;
  undo: () => void;
}

function errorText(error: unknown, fallback: string): string {
  return typeof error === "string" && error.length > 0 ? error : fallback;
}

export class ItemActions extends ChangeSignal {
  status: ActionStatus | null = null;
  actionError: string | null = null;
  pastingId: number | null = null;
  busyId: number | null = null;

  private statusTimer: unknown = null;
  private statusToken = 0;
  private diskFullText: string | null = null;
  private pasteGuard: { id: number; until: number } | null = null;
  private readonly pending = new Map<number, PendingDeletion>();

  constructor(
    private readonly commands: ActionCommands,
    private readonly host: ActionHost,
    private readonly search: HistorySearch,
    private readonly timers: Timers,
  ) {
    super();
  }

  get disabledItemId(): number | null {
    return this.pastingId ?? this.busyId;
  }

  isRunning(): boolean {
    return this.pastingId !== null || this.busyId !== null;
  }

  // Status line. A line kept for the next shortcut open is not timed.
  setStatus(status: ActionStatus | null): void {
    if (this.statusTimer !== null) this.timers.clearTimeout(this.statusTimer);
    this.statusTimer = null;
    this.status = status;
    const token = ++this.statusToken;
    if (status && !status.deferClearUntilNextShortcutOpen) {
      this.statusTimer = this.timers.setTimeout(() => {
        this.statusTimer = null;
        if (this.statusToken === token) {
          this.status = null;
          this.changed();
        }
      }, status.action ? STATUS_WITH_ACTION_MS : STATUS_MS);
    }
    this.changed();
  }

  // The back end's word on saving copies ("clipboard-save-status"): a full
  // disk is said once and kept until the next shortcut open; a copy stored
  // again takes that line away, and only that line.
  onSaveStatus(payload: unknown): void {
    const status = payload as Partial<ClipboardSaveStatus> | null;
    if (status?.diskFull === true) {
      const key =
        status.readOnly === "file_system"
          ? "history.status.readOnlyFileSystem"
          : status.readOnly === "permission"
            ? "history.status.readOnlyPermission"
            : "history.status.diskFull";
      this.diskFullText = translate("ja", key, { folder: typeof status.folder === "string" ? status.folder : "" });
      this.setStatus({ text: this.diskFullText, tone: "error", deferClearUntilNextShortcutOpen: true });
    } else if (status?.diskFull === false) {
      if (this.diskFullText !== null && this.status?.text === this.diskFullText) this.setStatus(null);
      this.diskFullText = null;
    }
  }

  // The back end's word that a copy was too large to keep
  // ("clipboard-copy-too-large"): said once, in the window's language, and
  // kept until the next shortcut open, since the copy was made elsewhere
  // while the window was most likely hidden.
  onCopyTooLarge(payload: unknown, language: ResolvedLanguage): void {
    const kind = (payload as Partial<ClipboardCopyTooLarge> | null)?.kind;
    const keys = {
      text: "history.status.copyTooLarge",
      image: "history.status.copyTooLargeImage",
      unreadable: "history.status.copyUnreadable",
    } as const;
    if (kind !== "text" && kind !== "image" && kind !== "unreadable") return;
    const key = keys[kind];
    this.setStatus({ text: translate(language, key), tone: "error", deferClearUntilNextShortcutOpen: true });
  }

  // The back end's word that a program's copies are no longer kept because
  // it copies faster than a person ("clipboard-source-paused"): said once
  // per pause, and kept until the next shortcut open, like a copy too large.
  onSourcePaused(payload: unknown, language: ResolvedLanguage): void {
    const source = (payload as Partial<ClipboardSourcePaused> | null)?.source;
    const text =
      typeof source === "string" && source.length > 0
        ? translate(language, "history.status.sourcePaused", { source })
        : translate(language, "history.status.sourcePausedUnknown");
    this.setStatus({ text, tone: "error", deferClearUntilNextShortcutOpen: true });
  }

  // A shortcut open: a line kept for it stays once more, now timed.
  onShortcutOpen(): void {
    if (this.status?.deferClearUntilNextShortcutOpen) {
      const { deferClearUntilNextShortcutOpen: _, ...rest } = this.status;
      this.setStatus(rest);
    } else {
      this.setStatus(null);
    }
    this.actionError = null;
  }

  clearMessages(): void {
    this.actionError = null;
    this.setStatus(null);
  }

  setActionError(text: string | null): void {
    this.actionError = text;
    this.changed();
  }

  async paste(item: HistoryItem): Promise<boolean> {
    const now = this.timers.now();
    if (this.isRunning()) return false;
    if (this.pasteGuard && this.pasteGuard.id === item.id && now < this.pasteGuard.until) return false;
    this.pasteGuard = { id: item.id, until: now + PASTE_GUARD_MS };
    const visible = await this.host.isWindowVisible().catch(() => true);
    if (!visible) return false;
    if (!confirmPrivacyRiskAction(item, "paste", (m) => this.host.confirm(m))) return false;
    return this.runPaste(item, "paste-start", () => this.commands.pasteClipboardItem(item.id), null, "履歴を貼り付けできませんでした");
  }

  async pastePlainText(item: HistoryItem): Promise<boolean> {
    if (this.isRunning() || item.itemKind !== "rich_text") return false;
    if (!confirmPrivacyRiskAction(item, "paste", (m) => this.host.confirm(m))) return false;
    this.setStatus(null);
    return this.runPaste(
      item,
      "paste-plain-start",
      () => this.commands.pastePlainTextContent(item.content),
      "プレーンテキストで貼り付けました",
      "プレーンテキストで貼り付けできませんでした",
    );
  }

  private async runPaste(
    item: HistoryItem,
    reason: string,
    call: () => Promise<unknown>,
    success: string | null,
    fallback: string,
  ): Promise<boolean> {
    this.pastingId = item.id;
    this.actionError = null;
    this.changed();
    this.host.surfaceHideReset(reason);
    this.host.hideImagePreview();
    try {
      await call();
      if (success) this.setStatus({ text: success, tone: "success" });
      this.host.usageChanged?.();
      return true;
    } catch (error) {
      const text = errorText(error, fallback);
      if (text === PASTE_FALLBACK_TEXT) {
        this.setStatus({ text, tone: "success", deferClearUntilNextShortcutOpen: true });
        return true;
      }
      // The window already went away for the keys: what went wrong waits
      // for the next open, as the copy-only fallback does.
      if (text === PASTE_KEYS_FAILED_TEXT) {
        this.setStatus({ text, tone: "error", deferClearUntilNextShortcutOpen: true });
        return true;
      }
      this.actionError = text;
      return false;
    } finally {
      this.pastingId = null;
      this.changed();
    }
  }

  // The common frame of the other actions: guarded, busy while running.
  private async run<T>(item: HistoryItem, body: () => Promise<T>, onError: (error: unknown) => ActionStatus): Promise<T | null> {
    if (this.isRunning()) return null;
    this.busyId = item.id;
    this.actionError = null;
    this.setStatus(null);
    try {
      return await body();
    } catch (error) {
      this.setStatus(onError(error));
      return null;
    } finally {
      this.busyId = null;
      this.changed();
    }
  }

  private failure(fallback: string) {
    return (error: unknown): ActionStatus => ({ text: errorText(error, fallback), tone: "error" });
  }

  private success(text: string, used = true): void {
    this.setStatus({ text, tone: "success" });
    if (used) this.host.usageChanged?.();
  }

  async copy(item: HistoryItem): Promise<boolean> {
    if (this.isRunning()) return false;
    if (!confirmPrivacyRiskAction(item, "copy", (m) => this.host.confirm(m))) return false;
    const failure: (e: unknown) => ActionStatus =
      item.itemKind === "image" ? () => ({ text: "画像をコピーできませんでした", tone: "error" }) : this.failure("コピーできませんでした");
    const done = await this.run(item, async () => (await this.commands.copyClipboardItem(item.id), true), failure);
    if (done) this.success("コピーしました");
    return done === true;
  }

  async copyPlainText(item: HistoryItem): Promise<boolean> {
    if (this.isRunning() || item.itemKind !== "rich_text") return false;
    if (!confirmPrivacyRiskAction(item, "copy", (m) => this.host.confirm(m))) return false;
    const done = await this.run(
      item,
      async () => (await this.commands.copyClipboardItemAsPlainText(item.id), true),
      this.failure("コピーできませんでした"),
    );
    if (done) this.success("プレーンテキストとしてコピーしました");
    return done === true;
  }

  async copyFilePaths(item: HistoryItem): Promise<boolean> {
    if (item.itemKind !== "file") return false;
    const done = await this.run(item, async () => (await this.commands.copyFileItemPaths(item.id), true), this.failure("パスをコピーできませんでした"));
    if (done) this.success("パスをコピーしました");
    return done === true;
  }

  async openFileLocation(item: HistoryItem): Promise<boolean> {
    if (item.itemKind !== "file") return false;
    const done = await this.run(
      item,
      async () => (await this.commands.openFileItemLocation(item.id), true),
      this.failure("ファイルの場所を開けませんでした"),
    );
    return done === true;
  }

  recordTextDragPaste(item: HistoryItem): void {
    void this.commands
      .recordClipboardItemDragPaste(item.id)
      .then(() => this.host.usageChanged?.())
      .catch(() => undefined);
  }

  async runImageOcr(item: HistoryItem): Promise<HistoryItem | null> {
    if (item.itemKind !== "image") return null;
    const result = await this.run(item, () => this.commands.runImageOcr(item.id), this.failure("OCRを実行できませんでした"));
    if (!result) return null;
    this.search.replaceItem(result.item);
    this.search.refreshNow();
    if (result.errorMessage) this.setStatus({ text: result.errorMessage, tone: "error" });
    else this.success((result.text ?? "").trim() !== "" ? "OCRテキストを抽出しました" : "OCRで文字は見つかりませんでした", false);
    return result.item;
  }

  async copyImageOcrText(item: HistoryItem): Promise<boolean> {
    if (item.itemKind !== "image") return false;
    const done = await this.run(
      item,
      async () => (await this.commands.copyImageOcrText(item.id), true),
      this.failure("OCRテキストをコピーできませんでした"),
    );
    if (done) this.success("OCRテキストをコピーしました");
    return done === true;
  }

  async saveImageOcrText(item: HistoryItem): Promise<boolean> {
    if (item.itemKind !== "image") return false;
    const result = await this.run(item, () => this.commands.saveImageOcrTextAsHistory(item.id), this.failure("OCRテキストを履歴に保存できませんでした"));
    if (!result) return false;
    this.search.refreshNow();
    if (result.saved) this.success("OCRテキストを履歴に保存しました");
    else this.setStatus({ text: "保存対象外のため履歴へ追加されませんでした", tone: "error" });
    return result.saved;
  }

  async togglePin(item: HistoryItem): Promise<HistoryItem | null> {
    const wasPinned = item.pinnedAt !== null && item.pinnedAt !== undefined;
    const updated = await this.run(item, () => this.commands.toggleClipboardItemPin(item.id), this.failure("履歴を更新できませんでした"));
    if (!updated) return null;
    this.search.replaceItem(updated);
    this.search.refreshNow();
    this.success(wasPinned ? "ピン留め解除しました" : "ピン留めしました");
    return updated;
  }

  // Local AI analysis of one item, asked for from the detail view.
  async queueLocalAiAnalysis(item: HistoryItem, options: { force?: boolean } = {}): Promise<boolean> {
    const queue = this.commands.queueLocalAiAnalysis;
    if (!queue) return false;
    const result = await this.run(item, () => queue.call(this.commands, item.id, options.force ?? false), this.failure("ローカルAIキューに追加できませんでした"));
    if (!result) return false;
    const label = typeof result.analysis?.label === "string" ? result.analysis.label.trim() : "";
    if (result.analysis) this.search.refreshNow();
    const text =
      label !== ""
        ? result.cacheHit
          ? `ローカルAIのキャッシュを使用しました: ${label}`
          : `ローカルAIで分析しました: ${label}`
        : result.job?.phase === "paused"
          ? "ローカルAIキューに追加しました（一時停止中）"
          : "ローカルAIキューに追加しました";
    this.success(text, false);
    return true;
  }

  // Delete from the detail view: at once, without undo.
  async deleteNow(item: HistoryItem): Promise<boolean> {
    if (this.isRunning()) return false;
    this.host.hideImagePreview();
    const result = await this.run(
      item,
      async () => ((await this.commands.deleteClipboardItem(item.id)) ?? {}) as { imageFileCleanupFailed?: boolean },
      this.failure("削除できませんでした"),
    );
    if (!result) return false;
    this.search.removeItems((i) => i.id === item.id);
    this.host.itemRemoved?.(item.id);
    if (result.imageFileCleanupFailed) this.setStatus({ text: "削除しました。画像ファイルを整理できませんでした", tone: "error" });
    else this.success("削除しました", false);
    return true;
  }

  // Delete from the list: the item leaves at once and the deletion commits
  // 5200 ms later unless undone.
  deleteWithUndo(item: HistoryItem): void {
    if (this.isRunning()) return;
    this.commitAllDeletions();
    this.actionError = null;
    this.host.hideImagePreview();
    this.search.pendingDeletions.add(item.id);
    this.search.removeItems((i) => i.id === item.id);
    this.host.itemRemoved?.(item.id);
    const undo = () => this.undoDeletion(item.id);
    const timer = this.timers.setTimeout(() => this.commitDeletion(item.id), DELETE_COMMIT_MS);
    this.pending.set(item.id, { item, timer, undo });
    this.setStatus({ text: "削除しました", tone: "success", action: { label: UNDO_LABEL, onClick: undo } });
  }

  hasPendingDeletion(id: number): boolean {
    return this.pending.has(id);
  }

  commitDeletion(id: number): void {
    const record = this.pending.get(id);
    if (!record) return;
    this.pending.delete(id);
    this.timers.clearTimeout(record.timer);
    // Once committed there is nothing left to undo: the button goes too.
    if (this.status?.action?.onClick === record.undo) {
      const { action: _, ...rest } = this.status;
      this.status = rest;
      this.changed();
    }
    void this.commands
      .deleteClipboardItem(id)
      .catch(() => undefined)
      .finally(() => this.search.pendingDeletions.delete(id));
  }

  commitAllDeletions(): void {
    for (const id of [...this.pending.keys()]) this.commitDeletion(id);
  }

  undoDeletion(id: number): void {
    const record = this.pending.get(id);
    if (!record) return;
    this.pending.delete(id);
    this.timers.clearTimeout(record.timer);
    this.search.pendingDeletions.delete(id);
    this.host.itemRestored?.(id);
    this.setStatus(null);
    this.search.refreshNow();
  }

  dispose(): void {
    if (this.statusTimer !== null) this.timers.clearTimeout(this.statusTimer);
    for (const record of this.pending.values()) this.timers.clearTimeout(record.timer);
    this.forgetListeners();
  }
}
