// The language model and translation runtime downloads, the analysis
// queue and the load settings of local AI.
import { saveLocalAiEnabled, saveLocalAiPauseOnBatteryEnabled, saveLocalAiPauseOnHighLoadEnabled, saveLocalAiUnloadAfterIdleMinutes } from "../../app/commands";
import { formatByteSize } from "../format";
import { InlineError, Section, SelectField, ToggleRow, useSettings } from "../controls";
import type { StatusRecord } from "../settingsModel";

const STATE_LABELS: Record<string, string> = {
  downloading: "ダウンロード中",
  verifying: "検証中",
  ready: "ダウンロード済み / 利用可能",
  failed: "ダウンロード失敗 / 検証失敗",
};

export function modelStateLabel(state: string): string {
  return STATE_LABELS[state] ?? "未ダウンロード";
}

export function runtimeStateLabel(state: string): string {
  return state === "unsupported" ? "非対応" : modelStateLabel(state);
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function downloadPercent(downloaded: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.floor((downloaded / total) * 100 + 0.5)));
}

function Progress({ status, total }: { status: StatusRecord; total: number }) {
  const downloaded = num(status.downloadedBytes);
  const speed = num(status.bytesPerSecond);
  return (
    <div className="local-ai-model-progress">
      <div className="local-ai-model-progress-track" aria-hidden="true">
        <span style={{ width: `${downloadPercent(downloaded, total)}%` }} />
      </div>
      <div className="local-ai-model-progress-copy">
        {formatByteSize(downloaded)} / {formatByteSize(total)}
        {speed > 0 ? ` ${formatByteSize(speed)}/s` : ""}
      </div>
    </div>
  );
}

function Fact({ label, value, title }: { label: string; value: string; title?: string }) {
  return (
    <>
      <dt>{label}</dt>
      <dd title={title}>{value}</dd>
    </>
  );
}

const IDLE_OPTIONS = [5, 10, 30, 60].map((m) => ({ value: m, label: `${m}分` }));

export function LocalAiSection() {
  const { model, t } = useSettings();
  const m = model.modelStatus ?? {};
  const r = model.runtimeStatus;
  const a = model.aiStatus ?? {};
  const mState = text(m.state) ?? "not_downloaded";
  const rState = text(r?.state) ?? "not_downloaded";
  const modelBusy = model.isBusy("model");
  const settingsBusy = model.isBusy("localAiSettings");
  const analysisBusy = model.isBusy("analysis");
  const mTotal = num(m.totalBytes) || num(m.estimatedSizeBytes);
  const downloading = (s: string) => s === "downloading" || s === "verifying";
  return (
    <Section id="localAi" headingId="local-ai-title" title="ローカルAI負荷管理" className="local-ai-section">
      <p>ローカルAIはデフォルトOFFです。ONにした場合も手動実行のみで、履歴を1件ずつキュー処理します。</p>
      <div className="local-ai-model-card" aria-live="polite">
        <div className="local-ai-model-card-header">
          <span className="local-ai-model-name">{text(m.displayName) ?? "Gemma 4 E2B"}</span>
          {/* The catalogue describes the model in English; the card says what
              it is for in the page's language, like every other line of it. */}
          <span className="local-ai-model-purpose">{t("settings.localAi.modelPurpose")}</span>
          <span className={`local-ai-model-state local-ai-model-state-${mState}`}>{modelStateLabel(mState)}</span>
        </div>
        <dl className="local-ai-model-meta">
          <Fact label="推定サイズ" value={formatByteSize(num(m.estimatedSizeBytes))} />
          <Fact label="保存先" value={text(m.modelDir) ?? "-"} title={text(m.modelDir) ?? undefined} />
          <Fact label="使用容量" value={formatByteSize(num(m.usageBytes))} />
          <Fact label="バリアント" value={text(m.variant) ?? "-"} />
        </dl>
        {downloading(mState) && <Progress status={m} total={mTotal} />}
        <InlineError text={text(m.errorMessage)} />
        <InlineError text={model.errors.model} />
        <div className="settings-actions local-ai-model-actions">
          {mState === "ready" ? (
            <>
              <button type="button" className="secondary-button" disabled={modelBusy} data-no-drag="" onClick={() => void model.openModelFolder()}>
                フォルダを開く
              </button>
              <button type="button" className="secondary-button danger-button" disabled={modelBusy} data-no-drag="" onClick={() => model.setModelDeleteConfirm(true)}>
                削除
              </button>
            </>
          ) : downloading(mState) ? (
            <button type="button" className="secondary-button" disabled={modelBusy} data-no-drag="" onClick={() => void model.cancelModelDownload()}>
              キャンセル
            </button>
          ) : (
            <>
              <button type="button" className="secondary-button" disabled={modelBusy} data-no-drag="" onClick={() => void model.downloadModel()}>
                {mState === "failed" ? "再試行" : "ダウンロード"}
              </button>
              <button type="button" className="secondary-button" disabled={modelBusy} data-no-drag="" onClick={() => void model.openModelFolder()}>
                保存先を開く
              </button>
            </>
          )}
        </div>
        {model.modelDeleteConfirmOpen && (
          <div className="local-ai-model-delete-confirm" role="alertdialog">
            <p>モデルファイルを削除します。履歴データや画像履歴は削除しません。</p>
            <div className="settings-actions">
              <button type="button" className="secondary-button danger-button" disabled={modelBusy} data-no-drag="" onClick={() => void model.deleteModel()}>
                停止して削除
              </button>
              <button type="button" className="secondary-button" disabled={modelBusy} data-no-drag="" onClick={() => model.setModelDeleteConfirm(false)}>
                キャンセル
              </button>
            </div>
          </div>
        )}
      </div>
      <div className="local-ai-model-card local-ai-runtime-card" aria-live="polite">
        <div className="local-ai-model-card-header">
          <span className="local-ai-model-name">{text(r?.displayName) ?? "llama.cpp CPU runtime"}</span>
          <span className="local-ai-model-purpose">
            翻訳時にGemma 4をローカル実行するためのCPUランタイム。初期インストールには含めず、必要な場合だけ明示操作で取得します。本文は外部APIへ送信しません。
          </span>
          <span className={`local-ai-model-state local-ai-model-state-${rState}`}>{runtimeStateLabel(rState)}</span>
        </div>
        <dl className="local-ai-model-meta">
          <Fact label="バージョン" value={text(r?.version) ?? "-"} />
          <Fact label="サイズ" value={formatByteSize(num(r?.totalBytes))} />
          <Fact label="保存先" value={text(r?.runtimeDir) ?? "-"} title={text(r?.runtimeDir) ?? undefined} />
          <Fact label="実行ファイル" value={text(r?.executablePath) ?? "-"} title={text(r?.executablePath) ?? undefined} />
        </dl>
        {r && downloading(rState) && <Progress status={r} total={num(r.totalBytes)} />}
        <InlineError text={text(r?.errorMessage)} />
        <InlineError text={model.errors.runtime} />
        {r && !["ready", "unsupported", "downloading", "verifying"].includes(rState) && (
          <>
            {rState !== "failed" && <p className="local-ai-runtime-hint">翻訳を使うにはランタイムの取得が必要です。</p>}
            <div className="settings-actions">
              <button type="button" className="secondary-button" disabled={model.isBusy("runtimeStart")} data-no-drag="" onClick={() => void model.prepareRuntime()}>
                {rState === "failed" ? "ダウンロードを再試行" : "ダウンロード"}
              </button>
            </div>
          </>
        )}
      </div>
      <ToggleRow
        label="ローカルAIラベル提案"
        checked={model.w.localAiEnabled}
        disabled={settingsBusy}
        onChange={(on) => void model.saveLocalAiSetting("localAiEnabled", on, saveLocalAiEnabled)}
      />
      <ToggleRow
        label="AI処理を一時停止"
        checked={model.pausedSwitch}
        onWord="一時停止中"
        offWord="待機"
        disabled={!model.w.localAiEnabled || analysisBusy}
        onChange={(on) => void model.setPaused(on)}
      />
      <dl className="local-ai-status-grid" aria-live="polite">
        <Fact label="実行モード" value="手動のみ" />
        <Fact label="同時処理" value={`${typeof a.maxConcurrentJobs === "number" ? a.maxConcurrentJobs : 1}件`} />
        <Fact label="ワーカー" value={a.workerPriority === "low" ? "低優先度" : "確認中"} />
        <Fact label="モデル状態" value={a.modelStatus === "ready" ? "使用可能" : "未ダウンロード"} />
        <Fact label="キュー" value={`${num(a.queueLength)}件`} />
        <Fact label="画像縮小" value={`長辺${typeof a.imageMaxLongEdge === "number" ? a.imageMaxLongEdge : 768}pxまで`} />
      </dl>
      <div className="settings-select-grid">
        <SelectField
          label="未使用時のモデルアンロード"
          value={model.w.localAiUnloadAfterIdleMinutes}
          options={IDLE_OPTIONS}
          disabled={settingsBusy}
          onChange={(v) => void model.saveLocalAiSetting("localAiUnloadAfterIdleMinutes", Number(v), saveLocalAiUnloadAfterIdleMinutes)}
        />
      </div>
      <ToggleRow
        label="バッテリー中は実行しない"
        checked={model.w.localAiPauseOnBatteryEnabled}
        disabled={settingsBusy}
        onChange={(on) => void model.saveLocalAiSetting("localAiPauseOnBatteryEnabled", on, saveLocalAiPauseOnBatteryEnabled)}
      />
      <ToggleRow
        label="PCが重い時は自動停止"
        checked={model.w.localAiPauseOnHighLoadEnabled}
        disabled={settingsBusy}
        onChange={(on) => void model.saveLocalAiSetting("localAiPauseOnHighLoadEnabled", on, saveLocalAiPauseOnHighLoadEnabled)}
      />
      <div className="settings-actions">
        <button type="button" className="secondary-button" disabled={analysisBusy} data-no-drag="" onClick={() => void model.analysisAction("cancel_local_ai_processing")}>
          キューをキャンセル
        </button>
        <button type="button" className="secondary-button" disabled={analysisBusy} data-no-drag="" onClick={() => void model.analysisAction("unload_local_ai_model")}>
          モデルをアンロード
        </button>
      </div>
      <p className="settings-note-text">現在はモデル未ダウンロード状態として管理します。履歴本文や画像データはログに出しません。</p>
      <InlineError text={model.errors.localAi} />
    </Section>
  );
}
