// The settings page's confirmation dialogs, drawn in the page. Each lives
// while its piece of state is set; its own inputs start empty each time.
import { type KeyboardEvent, useRef, useState } from "react";
import { useSettings } from "./controls";
import { ConfirmDialog } from "./ConfirmDialog";
import type { BackupScope, DeleteScope, RecentHistoryDeletePreview, ScopeDialogKind, SecretLikeHistoryItem, StorageCleanupPreview } from "./dataActions";
import { formatByteSize, formatCount, formatShortDateTime } from "./format";
import { type HistoryRetentionPreview, retentionLimitLabel } from "./settingsModel";

const DANGER = "secondary-button confirm-dialog-danger-button";

export function validateBackupPassword(password: string, confirmation: string): string | null {
  if (password.trim() === "") return "パスワードを入力してください。";
  if (confirmation !== password) return "確認用パスワードが一致しません。";
  return null;
}

const SCOPE_OPTIONS: { value: BackupScope; label: string }[] = [
  { value: "all", label: "すべての履歴" },
  { value: "text", label: "テキスト履歴のみ" },
  { value: "image", label: "画像履歴のみ" },
];

const SCOPE_TEXTS: Record<ScopeDialogKind, { title: string; description: string; warning: string; confirm: string; running: string }> = {
  backup: {
    title: "バックアップを作成",
    description: "履歴と設定をMarloventに復元できる形式で保存します。対象を選んでください。",
    warning: "バックアップにはコピー履歴、画像、URL、ファイルパス、ショートカット、表示設定などが含まれる可能性があります。信頼できる場所に保存してください。",
    confirm: "作成する",
    running: "作成中",
  },
  encryptedBackup: {
    title: "暗号化バックアップを作成",
    description: "履歴と設定をパスワードで保護したMarloventバックアップとして保存します。対象を選んでください。",
    warning: "バックアップには履歴と設定が含まれます。パスワードを忘れると復元できません。既存の非暗号化バックアップは引き続き利用できます。",
    confirm: "パスワードへ進む",
    running: "準備中",
  },
  portable: {
    title: "CSV + 画像でエクスポート",
    description: "CSVと画像ファイルとして書き出します。Marlovent以外でも内容を確認できます。",
    warning: "エクスポートにはコピー履歴、画像、URL、認証情報などの機密情報が含まれる可能性があります。信頼できる場所に保存してください。",
    confirm: "エクスポートする",
    running: "書き出し中",
  },
};

export const DELETE_TEXTS: Record<DeleteScope, { title: string; message: string }> = {
  all: { title: "全履歴を削除", message: "全履歴を削除します。テキスト履歴、画像履歴、ピン留め状態もすべて削除されます。この操作は取り消せません。" },
  text: { title: "テキスト履歴だけ削除", message: "テキスト履歴と書式付きテキスト履歴を削除します。画像履歴は残ります。この操作は取り消せません。" },
  image: { title: "画像履歴だけ削除", message: "画像履歴だけを削除します。対応する画像ファイルも不要になったものは削除します。この操作は取り消せません。" },
};

export function BackupScopeDialog({ kind, isRunning, onConfirm, onCancel }: { kind: ScopeDialogKind; isRunning: boolean; onConfirm(scope: BackupScope): void; onCancel(): void }) {
  const [scope, setScope] = useState<BackupScope>("all");
  const texts = SCOPE_TEXTS[kind];
  return (
    <ConfirmDialog
      title={texts.title}
      className="scope-dialog"
      isRunning={isRunning}
      confirmLabel={isRunning ? texts.running : texts.confirm}
      confirmClass="primary-button"
      trap="all"
      onConfirm={() => onConfirm(scope)}
      onCancel={onCancel}
      fields={
        <div className="scope-dialog-options" role="radiogroup" aria-label="対象選択">
          {SCOPE_OPTIONS.map((o) => (
            <label key={o.value} className={`scope-dialog-option${scope === o.value ? " is-selected" : ""}${isRunning ? " is-disabled" : ""}`} data-no-drag="">
              <input type="radio" name="backup-scope" value={o.value} checked={scope === o.value} disabled={isRunning} data-no-drag="" onChange={() => setScope(o.value)} />
              {o.label}
            </label>
          ))}
        </div>
      }
    >
      <p>{texts.description}</p>
      <p className="scope-dialog-warning">{texts.warning}</p>
    </ConfirmDialog>
  );
}

// Enter that finishes typing in a field, not one that ends an input
// method's composition.
function isSubmitKey(e: KeyboardEvent<HTMLInputElement>): boolean {
  return e.key === "Enter" && !e.nativeEvent.isComposing && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey;
}

export function BackupPasswordDialog({ isRunning, failure, onConfirm, onCancel }: { isRunning: boolean; failure?: string | null; onConfirm(password: string): void; onCancel(): void }) {
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState<string | null>(null);
  const confirmationField = useRef<HTMLInputElement | null>(null);
  const submit = () => {
    if (isRunning) return;
    const problem = validateBackupPassword(password, confirmation);
    setError(problem);
    if (problem === null) onConfirm(password);
  };
  const shown = error ?? failure ?? null;
  return (
    <ConfirmDialog
      title="暗号化バックアップ"
      isRunning={isRunning}
      confirmLabel={isRunning ? "作成中" : "作成する"}
      confirmClass="primary-button"
      trap="all"
      onConfirm={submit}
      onCancel={onCancel}
      fields={
        <>
          <label className="backup-password-field" data-no-drag="">
            パスワード
            <input
              type="password"
              autoComplete="new-password"
              value={password}
              disabled={isRunning}
              data-no-drag=""
              onChange={(e) => setPassword(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (!isSubmitKey(e)) return;
                e.preventDefault();
                confirmationField.current?.focus();
              }}
            />
          </label>
          <label className="backup-password-field" data-no-drag="">
            確認
            <input
              ref={confirmationField}
              type="password"
              autoComplete="new-password"
              value={confirmation}
              disabled={isRunning}
              data-no-drag=""
              onChange={(e) => setConfirmation(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (!isSubmitKey(e)) return;
                e.preventDefault();
                submit();
              }}
            />
          </label>
          {shown && (
            <div className="settings-inline-error" role="alert">
              {shown}
            </div>
          )}
        </>
      }
    >
      <p>このパスワードでバックアップを保護します。復元時にも同じパスワードが必要です。</p>
    </ConfirmDialog>
  );
}

export function RestoreBackupDialog({ isRunning, failure, onConfirm, onCancel }: { isRunning: boolean; failure?: string | null; onConfirm(password: string): void; onCancel(): void }) {
  const [password, setPassword] = useState("");
  return (
    <ConfirmDialog
      title="バックアップから復元"
      isRunning={isRunning}
      confirmLabel={isRunning ? "復元中" : "復元する"}
      confirmClass="primary-button"
      trap="all"
      onConfirm={() => onConfirm(password)}
      onCancel={onCancel}
      fields={
        <>
          <label className="backup-password-field" data-no-drag="">
            暗号化バックアップのパスワード
            <input
              type="password"
              autoComplete="off"
              placeholder="通常のバックアップでは空欄"
              value={password}
              disabled={isRunning}
              data-no-drag=""
              onChange={(e) => setPassword(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (!isSubmitKey(e) || isRunning) return;
                e.preventDefault();
                onConfirm(password);
              }}
            />
          </label>
          {failure && (
            <div className="settings-inline-error" role="alert">
              {failure}
            </div>
          )}
        </>
      }
    >
      <p>このバックアップから履歴と設定を復元します。現在のショートカット、表示位置、履歴保存件数などの設定が上書きされる場合があります。</p>
    </ConfirmDialog>
  );
}

export function RetentionChangeDialog({ preview, isRunning, onConfirm, onCancel }: { preview: HistoryRetentionPreview; isRunning: boolean; onConfirm(): void; onCancel(): void }) {
  const label = retentionLimitLabel(preview.newLimit);
  return (
    <ConfirmDialog
      title="履歴の保存件数を変更"
      className="retention-confirm-dialog"
      isRunning={isRunning}
      confirmLabel={isRunning ? "整理中" : `${label}に変更して整理`}
      confirmClass={DANGER}
      trap="buttons"
      refocusKey={preview.newLimit}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <div className="retention-confirm-body">
        <p>履歴の保存件数を{label}に変更します。</p>
        <p>現在の未ピン留め履歴は{formatCount(preview.currentUnpinnedItems)}件あります。</p>
        <p>変更すると、古い未ピン留め履歴{formatCount(preview.willDeleteItems)}件が削除されます。</p>
        <p>削除される履歴は、整理前に自動バックアップされます。</p>
        <p>ピン留めした履歴は削除されません。</p>
        <p>この操作は取り消せません。</p>
      </div>
    </ConfirmDialog>
  );
}

export function DeleteHistoryDialog({ scope, isRunning, onConfirm, onCancel }: { scope: DeleteScope; isRunning: boolean; onConfirm(): void; onCancel(): void }) {
  const texts = DELETE_TEXTS[scope];
  return (
    <ConfirmDialog title={texts.title} isRunning={isRunning} confirmLabel={isRunning ? "削除中" : "削除する"} confirmClass={DANGER} trap="buttons" refocusKey={scope} onConfirm={onConfirm} onCancel={onCancel}>
      <p>{texts.message}</p>
    </ConfirmDialog>
  );
}

export function StorageCleanupDialog({ preview, isRunning, onConfirm, onCancel }: { preview: StorageCleanupPreview; isRunning: boolean; onConfirm(): void; onCancel(): void }) {
  return (
    <ConfirmDialog
      title="ストレージを整理"
      className="storage-cleanup-confirm-dialog"
      isRunning={isRunning}
      confirmLabel={isRunning ? "整理中" : "整理する"}
      confirmClass={DANGER}
      trap="buttons"
      refocusKey={preview}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <div className="storage-cleanup-confirm-body">
        <p>次のローカルデータを削除します。</p>
        <ul>
          {preview.brokenFileHistoryItems > 0 && (
            <li>
              欠落しているファイル履歴{formatCount(preview.brokenFileHistoryItems)}件
              {preview.missingFilePaths > 0 ? `（見つからないパス${formatCount(preview.missingFilePaths)}件）` : ""}
            </li>
          )}
          {preview.unusedImageFiles > 0 && (
            <li>
              履歴から参照されていない画像ファイル{formatCount(preview.unusedImageFiles)}件・{formatByteSize(preview.unusedImageBytes)}
            </li>
          )}
          {preview.dragTempFiles > 0 && (
            <li>
              画像ドラッグ用の一時ファイル{formatCount(preview.dragTempFiles)}件・{formatByteSize(preview.dragTempBytes)}
            </li>
          )}
        </ul>
        <p>元ファイルやフォルダ本体は削除しません。この操作は取り消せません。</p>
      </div>
    </ConfirmDialog>
  );
}

export function RecentSecretDeleteDialog({ minutes, preview, isRunning, onConfirm, onCancel }: { minutes: number; preview: RecentHistoryDeletePreview; isRunning: boolean; onConfirm(): void; onCancel(): void }) {
  return (
    <ConfirmDialog
      title={`直近${minutes}分の機密情報候補を削除`}
      className="recent-delete-confirm-dialog"
      isRunning={isRunning}
      confirmLabel={isRunning ? "削除中" : "削除する"}
      confirmClass={DANGER}
      trap="buttons"
      refocusKey={minutes}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <div className="recent-delete-confirm-body">
        <p>
          直近{minutes}分にコピーされた機密情報候補{formatCount(preview.targetItems)}件を削除します。
        </p>
        <p>
          テキスト {formatCount(preview.textItems)}件、リッチテキスト {formatCount(preview.richTextItems)}件、画像 {formatCount(preview.imageItems)}件、ファイル履歴 {formatCount(preview.fileItems)}件が対象です。
        </p>
        <p>ピン留め済み履歴 {formatCount(preview.pinnedItems)}件も対象です。</p>
        <p>この操作は取り消せません。過去に作成したバックアップやエクスポートファイルは削除されません。</p>
      </div>
    </ConfirmDialog>
  );
}

function kindLabel(kind: string | undefined): string {
  return kind === "rich_text" ? "リッチテキスト" : kind === "file" ? "ファイル履歴" : "テキスト";
}

// Shows each candidate's masked preview and reason only; the full text of
// an item never reaches the page here.
export function SecretHistoryDialog(props: {
  items: SecretLikeHistoryItem[];
  selectedIds: number[];
  isRunning: boolean;
  onToggle(id: number): void;
  onSelectAll(): void;
  onClear(): void;
  onRequestDelete(): void;
  onCancel(): void;
}) {
  const { items, selectedIds, isRunning } = props;
  const selected = new Set(selectedIds);
  return (
    <ConfirmDialog
      title="秘密情報らしい履歴"
      className="secret-history-dialog"
      isRunning={isRunning}
      confirmLabel="選択した履歴を削除"
      confirmClass={DANGER}
      confirmDisabled={selected.size === 0}
      trap="all"
      onConfirm={props.onRequestDelete}
      onCancel={props.onCancel}
      fields={
        <>
          <div className="secret-history-toolbar">
            <button type="button" className="secondary-button" disabled={isRunning || selected.size === items.length} data-no-drag="" onClick={props.onSelectAll}>
              すべて選択
            </button>
            <button type="button" className="secondary-button" disabled={isRunning || selected.size === 0} data-no-drag="" onClick={props.onClear}>
              選択解除
            </button>
          </div>
          <div className="secret-history-list">
            {items.map((item) => (
              <label key={item.id} className="secret-history-item" data-no-drag="">
                <input type="checkbox" checked={selected.has(item.id)} disabled={isRunning} data-no-drag="" onChange={() => props.onToggle(item.id)} />
                <span className="secret-history-item-body">
                  <span className="secret-history-meta">
                    {kindLabel(item.itemKind)} ・ {formatShortDateTime(item.lastCopiedAt ?? "")}
                  </span>
                  <span className="secret-history-preview">{item.maskedPreview ?? ""}</span>
                  <span className="secret-history-reason">{item.reason ?? ""}</span>
                </span>
              </label>
            ))}
          </div>
        </>
      }
    >
      <p>候補の全文は表示しません。削除したい履歴だけ選択してください。</p>
    </ConfirmDialog>
  );
}

export function SelectedHistoryDeleteDialog({ count, isRunning, onConfirm, onCancel }: { count: number; isRunning: boolean; onConfirm(): void; onCancel(): void }) {
  return (
    <ConfirmDialog title="選択した履歴を削除" isRunning={isRunning} confirmLabel={isRunning ? "削除中" : "削除する"} confirmClass={DANGER} trap="buttons" refocusKey={count} onConfirm={onConfirm} onCancel={onCancel}>
      <p>選択した{formatCount(count)}件の履歴を削除します。この操作は取り消せません。過去に作成したバックアップやエクスポートファイルは削除されません。</p>
    </ConfirmDialog>
  );
}

export function SettingsDialogs() {
  const { model } = useSettings();
  const d = model.data;
  const dataRunning = d.dataAction !== null;
  const privacyRunning = d.privacyAction !== null;
  return (
    <>
      {d.pendingDeleteScope && <DeleteHistoryDialog scope={d.pendingDeleteScope} isRunning={dataRunning} onConfirm={() => void d.confirmDelete()} onCancel={() => d.cancelDelete()} />}
      {d.storagePreview && <StorageCleanupDialog preview={d.storagePreview} isRunning={dataRunning} onConfirm={() => void d.confirmStorageCleanup()} onCancel={() => d.cancelStorageCleanup()} />}
      {d.recentRequest && (
        <RecentSecretDeleteDialog
          minutes={d.recentRequest.minutes}
          preview={d.recentRequest.preview}
          isRunning={privacyRunning}
          onConfirm={() => void d.confirmRecent()}
          onCancel={() => d.cancelRecent()}
        />
      )}
      {d.secretItems && (
        <SecretHistoryDialog
          items={d.secretItems}
          selectedIds={d.selectedIds}
          isRunning={privacyRunning}
          onToggle={(id) => d.toggleSecret(id)}
          onSelectAll={() => d.selectAllSecrets()}
          onClear={() => d.clearSecretSelection()}
          onRequestDelete={() => d.requestSecretDelete()}
          onCancel={() => d.cancelSecrets()}
        />
      )}
      {d.pendingDeleteIds && (
        <SelectedHistoryDeleteDialog count={d.pendingDeleteIds.length} isRunning={privacyRunning} onConfirm={() => void d.confirmSecretDelete()} onCancel={() => d.cancelSecretDelete()} />
      )}
      {model.retentionPreview && (
        <RetentionChangeDialog
          preview={model.retentionPreview}
          isRunning={model.isBusy("retention")}
          onConfirm={() => void model.confirmRetention()}
          onCancel={() => model.cancelRetention()}
        />
      )}
      {d.restorePath !== null && <RestoreBackupDialog isRunning={d.restoreRunning} failure={d.restoreError} onConfirm={(password) => void d.restore(password)} onCancel={() => d.cancelRestore()} />}
      {d.pendingEncryptedScope !== null && (
        <BackupPasswordDialog isRunning={d.backupWriting} failure={d.encryptedBackupError} onConfirm={(password) => void d.writeEncryptedBackup(password)} onCancel={() => d.cancelPasswordDialog()} />
      )}
      {d.scopeDialog !== null && (
        <BackupScopeDialog
          kind={d.scopeDialog}
          isRunning={d.scopeDialog === "portable" ? d.portableRunning : d.backupWriting}
          onConfirm={(scope) => void d.chooseScope(scope)}
          onCancel={() => d.cancelScopeDialog()}
        />
      )}
    </>
  );
}
