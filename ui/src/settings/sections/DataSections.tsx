// Usage, storage clean-up, privacy clean-up, deletion, backups, the
// portable export and the uninstall preparation.
import { formatCount } from "../format";
import { Message, Section, useSettings } from "../controls";
import type { HistoryUsageStats, PanelMessage } from "../settingsModel";

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The usage panel's own short size form: MB is the largest unit.
export function usageSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function HistoryUsagePanel({ stats, isLoading, error, limit, onRefresh }: { stats: HistoryUsageStats | null; isLoading: boolean; error: string | null; limit: string; onRefresh(): void }) {
  const count = n(stats?.unpinnedItems ?? stats?.totalItems);
  const max = limit === "unlimited" ? null : Number(limit) || null;
  return (
    <div className="history-usage" aria-live="polite">
      <div className="history-usage-header">
        <span className="history-usage-title">利用状況</span>
        <button type="button" className="secondary-button history-usage-refresh" disabled={isLoading} data-no-drag="" onClick={onRefresh}>
          {isLoading ? "更新中" : "更新"}
        </button>
      </div>
      {error && <div className="history-usage-error">{error}</div>}
      {stats ? (
        <div className="history-usage-grid">
          <div className="history-usage-block">
            <div className="history-usage-row">
              <span>未ピン留め履歴</span>
              <strong>{max === null ? `${formatCount(count)}件 / 無制限` : `${formatCount(count)} / ${formatCount(max)}件`}</strong>
            </div>
            {max !== null ? (
              <div className="history-usage-meter" role="progressbar" aria-label="保存上限に対する未ピン留め履歴件数" aria-valuemin={0} aria-valuemax={max} aria-valuenow={Math.min(count, max)}>
                <span style={{ width: `${Math.min(100, Math.max(0, (count / max) * 100))}%` }} />
              </div>
            ) : (
              <div className="history-usage-unlimited">保存上限なし</div>
            )}
            <div className="history-usage-detail">
              テキスト {formatCount(n(stats.textItems))}件・画像 {formatCount(n(stats.imageItems))}件・ファイル {formatCount(n(stats.fileItems))}件
            </div>
            <div className="history-usage-detail">
              合計 {formatCount(n(stats.totalItems))}件・ピン留め {formatCount(n(stats.pinnedItems))}件
            </div>
          </div>
          <div className="history-usage-block">
            <div className="history-usage-row">
              <span>ストレージ</span>
              <strong>{usageSize(n(stats.totalBytes))}</strong>
            </div>
            <div className="history-usage-detail">
              SQLite {usageSize(n(stats.sqliteBytes))}・画像 {usageSize(n(stats.imageBytes))}
            </div>
            {n(stats.unusedImageFiles) > 0 && (
              <div className="history-usage-detail">
                整理可能 {formatCount(n(stats.unusedImageFiles))}件・{usageSize(n(stats.unusedImageBytes))}
              </div>
            )}
          </div>
        </div>
      ) : (
        !error && <div className="history-usage-loading">利用状況を読み込み中...</div>
      )}
    </div>
  );
}

function dataMessage(message: PanelMessage | null | undefined, forCleanup: boolean) {
  const m = message as (PanelMessage & { action?: string }) | null | undefined;
  if (!m || (m.action === "cleanup") !== forCleanup) return null;
  return <Message message={m} classBase="data-management-message" />;
}

export function UsageSection() {
  const { model } = useSettings();
  return (
    <Section id="usage" ariaLabel="利用状況">
      <HistoryUsagePanel stats={model.usage} isLoading={model.usageLoading} error={model.usageError} limit={model.w.historyRetentionLimit} onRefresh={() => void model.loadUsageStats()} />
    </Section>
  );
}

export function StorageSection() {
  const { model } = useSettings();
  const d = model.data;
  return (
    <Section id="storage" headingId="storage-title" title="ストレージ">
      <p>欠落したファイル履歴、履歴から参照されていない画像ファイル、画像ドラッグ用の一時ファイルを確認して削除します。</p>
      <div className="settings-actions">
        <button type="button" className="secondary-button data-management-button" aria-haspopup="dialog" disabled={d.dataAction !== null} data-no-drag="" onClick={() => void d.previewStorageCleanup()}>
          {d.dataAction === "cleanup" ? "確認中" : "ストレージを整理"}
        </button>
      </div>
      {dataMessage(model.messages.data, true)}
    </Section>
  );
}

export function PrivacyCleanupSection() {
  const { model } = useSettings();
  const d = model.data;
  const running = d.privacyAction !== null;
  const danger = "secondary-button data-management-button data-management-button-danger";
  return (
    <Section id="privacyCleanup" headingId="privacy-cleanup-title" title="プライバシー整理">
      <p>誤って残した直近の機密情報候補や秘密情報らしい履歴を、あとから確認して削除します。ピン留め済み履歴も対象です。過去に作成したバックアップやエクスポートファイルは削除されません。</p>
      <div className="privacy-cleanup-actions">
        <button type="button" className={danger} aria-haspopup="dialog" disabled={running} data-no-drag="" onClick={() => void d.previewRecent(5)}>
          {d.privacyAction === "recent-5" ? "確認中" : "直近5分の候補を削除"}
        </button>
        <button type="button" className={danger} aria-haspopup="dialog" disabled={running} data-no-drag="" onClick={() => void d.previewRecent(30)}>
          {d.privacyAction === "recent-30" ? "確認中" : "直近30分の候補を削除"}
        </button>
        <button type="button" className="secondary-button data-management-button" aria-haspopup="dialog" disabled={running} data-no-drag="" onClick={() => void d.scanSecrets()}>
          {d.privacyAction === "secrets" ? "確認中" : "秘密情報らしい履歴を確認"}
        </button>
      </div>
      <Message message={model.messages.privacy} classBase="privacy-cleanup-message" />
    </Section>
  );
}

export function DeleteSection() {
  const { model } = useSettings();
  const d = model.data;
  const danger = "secondary-button data-management-button data-management-button-danger";
  const button = (scope: "all" | "text" | "image", label: string) => (
    <button type="button" className={danger} aria-haspopup="dialog" disabled={d.dataAction !== null} data-no-drag="" onClick={() => d.askDelete(scope)}>
      {label}
    </button>
  );
  return (
    <Section id="delete" headingId="delete-title" title="危険な操作">
      <p>コピー履歴を削除します。アプリ設定は削除されません。</p>
      <div className="data-management-actions">
        {button("all", "全履歴を削除")}
        {button("text", "テキスト履歴だけ削除")}
        {button("image", "画像履歴だけ削除")}
      </div>
      <p className="data-management-note">
        テキスト履歴だけ削除には書式付きテキストも含まれます。画像履歴は clipboard-images に PNG として保存され、画像履歴を削除すると不要になった画像ファイルも整理されます。
      </p>
      {dataMessage(model.messages.data, false)}
    </Section>
  );
}

export function BackupSection() {
  const { model } = useSettings();
  const d = model.data;
  const locked = d.backupButtonsLocked;
  return (
    <Section id="backup" headingId="backup-title" title="バックアップ">
      <p>履歴と設定をMarloventに復元するための形式です。</p>
      <div className="backup-actions">
        <button type="button" className="secondary-button backup-button" aria-haspopup="dialog" disabled={locked} data-no-drag="" onClick={() => d.openScopeDialog("backup")}>
          {d.backupWriting ? "作成中" : "バックアップを作成"}
        </button>
        <button type="button" className="secondary-button backup-button" aria-haspopup="dialog" disabled={locked} data-no-drag="" onClick={() => d.openScopeDialog("encryptedBackup")}>
          {d.backupWriting ? "作成中" : "暗号化バックアップを作成"}
        </button>
        <button type="button" className="secondary-button backup-button" disabled={locked} data-no-drag="" onClick={() => void d.chooseRestoreFile()}>
          {d.restoreRunning ? "復元中" : "バックアップから復元"}
        </button>
      </div>
      <Message message={model.messages.backup} classBase="backup-message" />
    </Section>
  );
}

export function PortableExportSection() {
  const { model } = useSettings();
  const d = model.data;
  return (
    <Section id="portableExport" headingId="portable-export-title" title="汎用エクスポート">
      <p>CSVと画像ファイルとして書き出します。Marlovent以外でも内容を確認できます。</p>
      <div className="backup-actions">
        <button type="button" className="secondary-button backup-button" aria-haspopup="dialog" disabled={d.portableLocked} data-no-drag="" onClick={() => d.openScopeDialog("portable")}>
          {d.portableRunning ? "書き出し中" : "CSV + 画像でエクスポート"}
        </button>
      </div>
      <Message message={model.messages.portable} classBase="backup-message" />
    </Section>
  );
}

export function UninstallPrepSection() {
  const { model } = useSettings();
  const d = model.data;
  return (
    <Section id="uninstallPrep" headingId="uninstall-prep-title" title="アンインストール前の準備">
      <p>Marlovent のアプリ本体を削除する前に、必要な履歴データを削除するか残すかを確認できます。</p>
      <ul className="uninstall-prep-list">
        <li>右上の × は完全終了ではなく非表示です。アンインストール前はシステムトレイから「Marloventを終了」を選んでください。</li>
        <li>自動起動は現在{model.w.autoStartEnabled ? "ON" : "OFF"}です。ONの場合は、アンインストール前に基本設定でOFFにしてください。</li>
        <li>全履歴削除やストレージ整理はコピー履歴と画像ファイルの整理用です。アプリ設定は削除されません。</li>
        <li>通常のアンインストールとローカルデータ削除は別です。履歴DB、画像履歴、設定、ローカルAIモデルを手動確認する場合はアプリデータフォルダを開いてください。</li>
      </ul>
      <div className="settings-actions">
        <button type="button" className="secondary-button" disabled={d.openingFolder} data-no-drag="" onClick={() => void d.openAppDataFolder()}>
          {d.openingFolder ? "フォルダを確認中" : "アプリデータフォルダを開く"}
        </button>
      </div>
      <Message message={model.messages.uninstall} classBase="data-management-message" />
    </Section>
  );
}
