// The data-management flows of the settings page: storage clean-up,
// privacy clean-up, deletions, backups, restore, the portable export and
// the uninstall preparation. Passwords live only in the dialogs' own state
// and in the one call that uses them.
import { cleanupStorage, deleteAllHistory, deleteHistoryItems, deleteImageHistory, deleteRecentSecretLikeHistory, deleteTextHistory, exportEncryptedHistoryBackup, exportHistoryBackup, exportHistoryPortable, getSettings, importHistoryBackup, listSecretLikeHistoryItems, openAppDataFolder, previewRecentSecretLikeHistoryDelete, previewStorageCleanup } from "../app/commands";
import { chooseBackupOpenPath, chooseBackupSavePath, chooseExportSavePath } from "../app/dialogs";
import { formatByteSize, formatCount } from "./format";
import type { SettingsModel, Tone } from "./settingsModel";
import type { StorageCleanupPreview, RecentHistoryDeletePreview, SecretLikeHistoryItem } from "../app/records.generated";
export type { StorageCleanupPreview, RecentHistoryDeletePreview, SecretLikeHistoryItem };

export type DeleteScope = "all" | "text" | "image";
export type BackupScope = "all" | "text" | "image";
export type ScopeDialogKind = "backup" | "encryptedBackup" | "portable";

interface ResultMessage {
  text: string;
  tone: Tone;
  action?: string;
}

function messageOf(error: unknown, fallback: string): string {
  return typeof error === "string" && error !== "" ? error : fallback;
}

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function storageCleanupText(result: Record<string, unknown>): { text: string; tone: Tone } {
  const failed = n(result.failedImageFiles) + n(result.failedDragTempFiles);
  const pieces: string[] = [];
  if (n(result.deletedFileHistoryItems) > 0) pieces.push(`欠落ファイル履歴${n(result.deletedFileHistoryItems)}件`);
  if (n(result.deletedImageFiles) > 0) pieces.push(`画像ファイル${n(result.deletedImageFiles)}件`);
  if (n(result.deletedDragTempFiles) > 0) pieces.push(`一時ファイル${n(result.deletedDragTempFiles)}件`);
  if (pieces.length === 0 && failed === 0) return { text: "整理できるローカルデータはありませんでした。", tone: "success" };
  let text = pieces.length > 0 ? `ストレージを整理しました。${pieces.join("、")}、${formatByteSize(n(result.freedBytes))}を削除しました。` : "ストレージを整理できませんでした。";
  if (failed > 0) text += `${failed}件は整理できませんでした。`;
  return { text, tone: failed > 0 ? "error" : "success" };
}

export function restoreText(r: Record<string, unknown>): { text: string; tone: Tone } {
  const added =
    `${formatCount(n(r.importedItems))}件を追加（書式付きテキスト${formatCount(n(r.importedRichTextItems))}件、画像${formatCount(n(r.importedImageItems))}件、` +
    `ファイル履歴${formatCount(n(r.importedFileItems))}件）、${formatCount(n(r.skippedDuplicates))}件をスキップ`;
  const settings = r.restoredSettings === true ? "設定も復元しました。" : r.settingsIncluded === true ? "設定は復元できませんでした。" : "";
  const list = Array.isArray(r.settingsWarnings) ? r.settingsWarnings.filter((w): w is string => typeof w === "string") : [];
  const warnings = list.length > 0 ? ` ${list.join(" ")}` : "";
  if (n(r.failedItems) > 0) {
    return { text: `バックアップから一部復元しました。${added}、${formatCount(n(r.failedItems))}件を復元できませんでした。${settings}${warnings}`, tone: "error" };
  }
  if (list.length > 0) return { text: `復元しました。履歴は${added}しましたが、${list.join(" ")}`, tone: "error" };
  return { text: `復元しました。履歴は${added}しました。${settings}`, tone: "success" };
}

function exportCounts(r: Record<string, unknown>) {
  return { items: n(r.exportedItems), rich: n(r.richTextItems), files: n(r.fileItems), images: n(r.imageFiles) };
}

export class DataActions {
  // Storage and deletion share one running action and one message.
  dataAction: "cleanup" | DeleteScope | null = null;
  pendingDeleteScope: DeleteScope | null = null;
  storagePreview: StorageCleanupPreview | null = null;

  privacyAction: "recent-5" | "recent-30" | "secrets" | null = null;
  recentRequest: { minutes: number; preview: RecentHistoryDeletePreview } | null = null;
  secretItems: SecretLikeHistoryItem[] | null = null;
  selectedIds: number[] = [];
  pendingDeleteIds: number[] | null = null;

  backupWriting = false;
  restoreRunning = false;
  restorePath: string | null = null;
  pendingEncryptedScope: BackupScope | null = null;
  // A failure while the restore or the password dialog stays open: the
  // dialog covers the section's message line, so it shows the text itself.
  restoreError: string | null = null;
  encryptedBackupError: string | null = null;
  scopeDialog: ScopeDialogKind | null = null;
  portableRunning = false;
  openingFolder = false;

  constructor(readonly model: SettingsModel) {}

  private get m() {
    return this.model;
  }

  private show(key: string, message: ResultMessage | null, timed: boolean): void {
    this.m.setMessage(key, message, timed);
  }

  private done(): void {
    this.m.notify();
  }

  // ---- Storage and deletion ----------------------------------------------

  async previewStorageCleanup(): Promise<void> {
    if (this.dataAction !== null) return;
    this.dataAction = "cleanup";
    this.pendingDeleteScope = null;
    this.storagePreview = null;
    this.show("data", null, true);
    try {
      const preview = await previewStorageCleanup();
      if (n(preview?.brokenFileHistoryItems) === 0 && n(preview?.unusedImageFiles) === 0 && n(preview?.dragTempFiles) === 0) {
        await this.m.loadUsageStats();
        this.show("data", { text: "整理できるローカルデータはありませんでした。", tone: "success", action: "cleanup" }, true);
      } else this.storagePreview = preview;
    } catch (error) {
      this.show("data", { text: messageOf(error, "ストレージ整理の対象を確認できませんでした"), tone: "error", action: "cleanup" }, true);
    }
    this.dataAction = null;
    this.done();
  }

  async confirmStorageCleanup(): Promise<void> {
    if (!this.storagePreview || this.dataAction !== null) return;
    this.dataAction = "cleanup";
    this.show("data", null, true);
    try {
      const result = await cleanupStorage();
      const deleted = n(result?.deletedFileHistoryItems);
      if (deleted > 0) this.m.callbacks.onHistoryDataChanged({ reason: "storage_cleanup", deletedItems: deleted });
      await this.m.loadUsageStats();
      this.show("data", { ...storageCleanupText(result ?? {}), action: "cleanup" }, true);
      this.storagePreview = null;
    } catch (error) {
      this.show("data", { text: messageOf(error, "ストレージを整理できませんでした"), tone: "error", action: "cleanup" }, true);
    }
    this.dataAction = null;
    this.done();
  }

  cancelStorageCleanup(): void {
    this.storagePreview = null;
    this.done();
  }

  askDelete(scope: DeleteScope): void {
    this.pendingDeleteScope = scope;
    this.show("data", null, true);
  }

  cancelDelete(): void {
    if (this.dataAction !== null) return;
    this.pendingDeleteScope = null;
    this.done();
  }

  async confirmDelete(): Promise<void> {
    const scope = this.pendingDeleteScope;
    if (!scope || this.dataAction !== null) return;
    this.dataAction = scope;
    this.show("data", null, true);
    const run = { all: deleteAllHistory, text: deleteTextHistory, image: deleteImageHistory }[scope];
    const base = { all: "全履歴を削除しました", text: "テキスト履歴を削除しました", image: "画像履歴を削除しました" }[scope];
    try {
      const result = await run();
      if (n(result?.deletedItems) > 0) this.m.callbacks.onHistoryDataChanged({ reason: "delete", scope });
      await this.m.loadUsageStats();
      const failed = n(result?.failedImageFiles);
      this.show("data", failed > 0 ? { text: `${base}。${failed}件の画像ファイルを整理できませんでした`, tone: "error", action: scope } : { text: base, tone: "success", action: scope }, true);
    } catch (error) {
      this.show("data", { text: messageOf(error, "削除できませんでした"), tone: "error", action: scope }, true);
    }
    this.dataAction = null;
    this.pendingDeleteScope = null;
    this.done();
  }

  // ---- Privacy clean-up ----------------------------------------------------

  async previewRecent(minutes: 5 | 30): Promise<void> {
    if (this.privacyAction !== null) return;
    this.privacyAction = minutes === 5 ? "recent-5" : "recent-30";
    this.recentRequest = null;
    this.show("privacy", null, false);
    try {
      const preview = await previewRecentSecretLikeHistoryDelete(minutes);
      if (n(preview?.targetItems) === 0) this.show("privacy", { text: "削除対象の機密情報候補はありません", tone: "success" }, false);
      else this.recentRequest = { minutes, preview };
    } catch (error) {
      this.show("privacy", { text: messageOf(error, "直近履歴の削除対象を確認できませんでした"), tone: "error" }, false);
    }
    this.privacyAction = null;
    this.done();
  }

  async confirmRecent(): Promise<void> {
    const request = this.recentRequest;
    if (!request || this.privacyAction !== null) return;
    const minutes = request.minutes;
    this.privacyAction = minutes === 5 ? "recent-5" : "recent-30";
    this.show("privacy", null, false);
    try {
      const result = await deleteRecentSecretLikeHistory(minutes);
      const deleted = n(result?.deletedItems);
      if (deleted > 0) this.m.callbacks.onHistoryDataChanged({ reason: "privacy_cleanup", deletedItems: deleted });
      await this.m.loadUsageStats();
      const failed = n(result?.failedImageFiles);
      this.show(
        "privacy",
        failed > 0
          ? { text: `直近${minutes}分の機密情報候補を削除しました。${formatCount(failed)}件の画像ファイルを整理できませんでした。`, tone: "error" }
          : { text: `直近${minutes}分の機密情報候補を${formatCount(deleted)}件削除しました。`, tone: "success" },
        false,
      );
      this.recentRequest = null;
    } catch (error) {
      this.show("privacy", { text: messageOf(error, "直近履歴を削除できませんでした"), tone: "error" }, false);
    }
    this.privacyAction = null;
    this.done();
  }

  cancelRecent(): void {
    if (this.privacyAction !== null) return;
    this.recentRequest = null;
    this.done();
  }

  async scanSecrets(): Promise<void> {
    if (this.privacyAction !== null) return;
    this.privacyAction = "secrets";
    this.recentRequest = null;
    this.pendingDeleteIds = null;
    this.show("privacy", null, false);
    try {
      const items = (await listSecretLikeHistoryItems()) ?? [];
      if (items.length === 0) {
        this.secretItems = null;
        this.selectedIds = [];
        this.show("privacy", { text: "秘密情報らしい履歴は見つかりませんでした", tone: "success" }, false);
      } else {
        this.secretItems = items;
        this.selectedIds = items.map((i) => i.id);
      }
    } catch (error) {
      this.show("privacy", { text: messageOf(error, "秘密情報らしい履歴を確認できませんでした"), tone: "error" }, false);
    }
    this.privacyAction = null;
    this.done();
  }

  toggleSecret(id: number): void {
    this.selectedIds = this.selectedIds.includes(id) ? this.selectedIds.filter((x) => x !== id) : [...this.selectedIds, id];
    this.done();
  }

  selectAllSecrets(): void {
    this.selectedIds = (this.secretItems ?? []).map((i) => i.id);
    this.done();
  }

  clearSecretSelection(): void {
    this.selectedIds = [];
    this.done();
  }

  cancelSecrets(): void {
    if (this.privacyAction !== null) return;
    this.secretItems = null;
    this.selectedIds = [];
    this.pendingDeleteIds = null;
    this.done();
  }

  requestSecretDelete(): void {
    if (this.selectedIds.length === 0 || this.privacyAction !== null) return;
    this.pendingDeleteIds = [...this.selectedIds];
    this.done();
  }

  cancelSecretDelete(): void {
    if (this.privacyAction !== null) return;
    this.pendingDeleteIds = null;
    this.done();
  }

  async confirmSecretDelete(): Promise<void> {
    const ids = this.pendingDeleteIds;
    if (!ids || this.privacyAction !== null) return;
    this.privacyAction = "secrets";
    this.show("privacy", null, false);
    try {
      const result = await deleteHistoryItems(ids);
      const deleted = n(result?.deletedItems);
      if (deleted > 0) this.m.callbacks.onHistoryDataChanged({ reason: "privacy_cleanup", deletedItems: deleted });
      await this.m.loadUsageStats();
      const failed = n(result?.failedImageFiles);
      this.show(
        "privacy",
        failed > 0
          ? { text: `選択した履歴を削除しました。${formatCount(failed)}件の画像ファイルを整理できませんでした。`, tone: "error" }
          : { text: `選択した履歴を${formatCount(deleted)}件削除しました。`, tone: "success" },
        false,
      );
      this.pendingDeleteIds = null;
      this.secretItems = null;
      this.selectedIds = [];
    } catch (error) {
      this.show("privacy", { text: messageOf(error, "選択した履歴を削除できませんでした"), tone: "error" }, false);
    }
    this.privacyAction = null;
    this.done();
  }

  // ---- Backup, restore and export -----------------------------------------

  get backupButtonsLocked(): boolean {
    return this.backupWriting || this.restoreRunning || this.restorePath !== null || this.pendingEncryptedScope !== null || this.scopeDialog !== null;
  }

  get portableLocked(): boolean {
    return this.portableRunning || this.restorePath !== null || this.pendingEncryptedScope !== null || this.scopeDialog !== null;
  }

  openScopeDialog(kind: ScopeDialogKind): void {
    if (kind === "portable") {
      if (this.portableLocked) return;
      this.scopeDialog = kind;
      this.show("portable", null, true);
      return;
    }
    if (this.backupWriting || this.restoreRunning || this.restorePath !== null || this.pendingEncryptedScope !== null) return;
    this.scopeDialog = kind;
    this.show("backup", null, true);
  }

  cancelScopeDialog(): void {
    const kind = this.scopeDialog;
    if (kind === null) return;
    if (kind === "portable" ? this.portableRunning : this.backupWriting) return;
    this.scopeDialog = null;
    this.done();
  }

  async chooseScope(scope: BackupScope): Promise<void> {
    const kind = this.scopeDialog;
    this.scopeDialog = null;
    this.done();
    if (kind === "backup") await this.writePlainBackup(scope);
    else if (kind === "encryptedBackup") {
      this.pendingEncryptedScope = scope;
      this.done();
    } else if (kind === "portable") await this.writePortable(scope);
  }

  private async writePlainBackup(scope: BackupScope): Promise<void> {
    this.backupWriting = true;
    this.show("backup", null, true);
    try {
      const filePath = await chooseBackupSavePath();
      if (filePath !== null) {
        const c = exportCounts(await exportHistoryBackup(scope, filePath));
        this.show("backup", {
          text: `バックアップを作成しました。設定と${c.items}件の履歴を書き出し、書式付きテキスト${c.rich}件、${c.files}件のファイル履歴メタデータと${c.images}個の画像ファイルを含めました。`,
          tone: "success",
        }, true);
      }
    } catch (error) {
      this.show("backup", { text: messageOf(error, "バックアップを作成できませんでした"), tone: "error" }, true);
    }
    this.backupWriting = false;
    this.done();
  }

  // The password is passed straight to the command and never kept here.
  async writeEncryptedBackup(password: string): Promise<void> {
    const scope = this.pendingEncryptedScope;
    if (scope === null || this.backupWriting || this.restoreRunning || this.restorePath !== null) return;
    this.backupWriting = true;
    this.encryptedBackupError = null;
    this.show("backup", null, true);
    try {
      const filePath = await chooseBackupSavePath();
      if (filePath !== null) {
        const c = exportCounts(await exportEncryptedHistoryBackup(scope, filePath, password));
        this.show("backup", {
          text: `暗号化バックアップを作成しました。設定と${c.items}件の履歴を書き出し、書式付きテキスト${c.rich}件、${c.files}件のファイル履歴メタデータと${c.images}個の画像ファイルをパスワードで保護しました。`,
          tone: "success",
        }, true);
        this.pendingEncryptedScope = null;
      }
    } catch (error) {
      this.encryptedBackupError = messageOf(error, "暗号化バックアップを作成できませんでした");
      this.show("backup", { text: this.encryptedBackupError, tone: "error" }, true);
    }
    this.backupWriting = false;
    this.done();
  }

  cancelPasswordDialog(): void {
    if (this.backupWriting) return;
    this.pendingEncryptedScope = null;
    this.encryptedBackupError = null;
    this.done();
  }

  async chooseRestoreFile(): Promise<void> {
    if (this.backupWriting || this.restoreRunning || this.restorePath !== null || this.pendingEncryptedScope !== null) return;
    this.restoreRunning = true;
    this.show("backup", null, true);
    try {
      const path = await chooseBackupOpenPath();
      if (path !== null) this.restorePath = path;
    } catch (error) {
      this.show("backup", { text: messageOf(error, "バックアップを読み込めませんでした"), tone: "error" }, true);
    }
    this.restoreRunning = false;
    this.done();
  }

  async restore(password: string): Promise<boolean> {
    const filePath = this.restorePath;
    if (filePath === null || this.restoreRunning) return false;
    this.restoreRunning = true;
    this.restoreError = null;
    this.show("backup", null, true);
    let ok = false;
    try {
      const result = await importHistoryBackup(filePath, password === "" ? null : password);
      this.m.callbacks.onHistoryDataChanged({ reason: "restore" });
      await this.m.loadUsageStats();
      this.m.applySettingsToView(await getSettings());
      this.show("backup", restoreText(result ?? {}), true);
      this.restorePath = null;
      ok = true;
    } catch (error) {
      this.restoreError = messageOf(error, "バックアップを読み込めませんでした");
      this.show("backup", { text: this.restoreError, tone: "error" }, true);
    }
    this.restoreRunning = false;
    this.done();
    return ok;
  }

  cancelRestore(): void {
    if (this.restoreRunning) return;
    this.restorePath = null;
    this.restoreError = null;
    this.done();
  }

  private async writePortable(scope: BackupScope): Promise<void> {
    if (this.portableRunning || this.restorePath !== null) return;
    this.portableRunning = true;
    this.show("portable", null, true);
    try {
      const filePath = await chooseExportSavePath();
      if (filePath !== null) {
        const c = exportCounts(await exportHistoryPortable(scope, filePath));
        this.show("portable", {
          text: `汎用形式でエクスポートしました。${c.items}件を書き出し、書式付きテキスト${c.rich}件はプレーンテキストとしてCSVに含めました。${c.files}件のファイル履歴メタデータと${c.images}個の画像ファイルを含めました。`,
          tone: "success",
        }, true);
      }
    } catch (error) {
      this.show("portable", { text: messageOf(error, "汎用形式でエクスポートできませんでした"), tone: "error" }, true);
    }
    this.portableRunning = false;
    this.done();
  }

  async openAppDataFolder(): Promise<void> {
    if (this.openingFolder) return;
    this.openingFolder = true;
    this.show("uninstall", null, false);
    try {
      await openAppDataFolder();
      this.show("uninstall", { text: "アプリデータフォルダを開きました", tone: "success" }, false);
    } catch (error) {
      this.show("uninstall", { text: messageOf(error, "アプリデータフォルダを開けませんでした"), tone: "error" }, false);
    }
    this.openingFolder = false;
    this.done();
  }
}
