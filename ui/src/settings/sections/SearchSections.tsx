// Rich text, search with the semantic index card, and the work-assist
// switch.
import { saveLocalAiPauseOnBatteryEnabled, saveLocalAiPauseOnHighLoadEnabled, savePinSuggestionsEnabled, saveRichTextHistoryEnabled, saveSemanticSearchDefaultMode, saveSemanticSearchEnabled, saveShortcutKeyRepeatSelectEnabled } from "../../app/commands";
import { formatCount, formatShortDateTime } from "../format";
import { InlineError, Message, Section, SelectField, ToggleRow, useSettings } from "../controls";

const MODES = [
  { value: "smart", label: "スマート検索", description: "通常検索と意味検索を組み合わせます。" },
  { value: "partial", label: "通常検索", description: "文字として含まれる履歴を探します。" },
  { value: "semantic_only", label: "意味検索のみ", description: "意味検索インデックスだけを使います。" },
];

const INDEX_LABELS: Record<string, string> = { downloading: "準備中", verifying: "検証中", ready: "利用可能", failed: "準備失敗" };

export function semanticIndexStateLabel(state: string): string {
  return INDEX_LABELS[state] ?? "未準備";
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function RichTextSection() {
  const { model } = useSettings();
  return (
    <Section id="richText" headingId="rich-text-title" title="書式付きテキスト" className="rich-text-section">
      <p>Webページやメールなどからコピーした書式付きテキストを保存します。対応アプリには太字、リンク、表などの書式付きで貼り付けできます。</p>
      <ToggleRow
        label="HTML / リッチテキストを保存する"
        checked={model.w.richTextHistoryEnabled}
        disabled={model.isBusy("richText")}
        onChange={(on) =>
          void model.saveSetting("richTextHistoryEnabled", on, saveRichTextHistoryEnabled, {
            busy: "richText",
            error: "richText",
            failText: "書式付きテキスト設定を保存できませんでした",
          }, "own")
        }
      />
      <p className="settings-note-text">履歴一覧ではプレーンテキストだけを表示し、HTMLは直接描画しません。</p>
      <InlineError text={model.errors.richText} />
    </Section>
  );
}

export function SearchSection() {
  const { model } = useSettings();
  const status = model.semanticStatus ?? {};
  const state = typeof status.modelState === "string" ? status.modelState : "not_downloaded";
  const target = num(status.targetCount);
  const semanticBusy = model.isBusy("semanticSettings");
  const indexBusy = model.isBusy("semanticIndex");
  const aiBusy = model.isBusy("localAiSettings");
  const group = { busy: "semanticSettings", error: "semantic", clearMessage: "semantic" };
  return (
    <Section id="search" headingId="search-title" title="検索" className="search-section">
      <p>
        Marloventはショートカットで開いた時、貼り付け先の入力状態をできるだけ維持します。
        検索欄を開くとMarloventにフォーカスが移るため、Explorerの名前変更中などの編集状態は終了する場合があります。
      </p>
      <div className="local-ai-model-card semantic-search-card" aria-live="polite">
        <div className="local-ai-model-card-header">
          <span className="local-ai-model-name">意味検索</span>
          <span className="local-ai-model-purpose">ローカルに作成したインデックスだけを使います。履歴本文や画像データを外部へ送信しません。</span>
          <span className={`local-ai-model-state local-ai-model-state-${state}`}>{semanticIndexStateLabel(state)}</span>
        </div>
        <ToggleRow
          label="意味検索を有効にする"
          checked={model.w.semanticSearchEnabled}
          disabled={semanticBusy}
          onChange={(on) =>
            void model.saveSetting("semanticSearchEnabled", on, saveSemanticSearchEnabled, { ...group, failText: "意味検索設定を保存できませんでした" }, "all", () =>
              model.refreshSemanticIndexStatus(),
            )
          }
        />
        <div className="settings-select-grid semantic-search-select-grid">
          <SelectField
            label="既定の検索方法"
            value={model.w.semanticSearchDefaultMode}
            options={MODES}
            disabled={semanticBusy}
            onChange={(mode) =>
              void model.saveSetting("semanticSearchDefaultMode", mode, saveSemanticSearchDefaultMode, { ...group, failText: "既定の検索方法を保存できませんでした" })
            }
          />
          <span className="semantic-search-default-description">{MODES.find((m) => m.value === model.w.semanticSearchDefaultMode)?.description ?? ""}</span>
        </div>
        <dl className="local-ai-status-grid semantic-search-status-grid">
          <dt>インデックス</dt>
          <dd>{target > 0 ? `${formatCount(target)}件中 ${formatCount(num(status.readyCount))}件完了` : "対象履歴はまだありません"}</dd>
          <dt>対象</dt>
          <dd>{formatCount(target)}件</dd>
          <dt>失敗</dt>
          <dd>{formatCount(num(status.failedCount))}件</dd>
          <dt>最終更新</dt>
          <dd>{typeof status.lastUpdatedAt === "string" ? formatShortDateTime(status.lastUpdatedAt) : "-"}</dd>
        </dl>
        <div className="semantic-search-stop-options">
          <ToggleRow
            label="バッテリー中はインデックス作成を止める"
            checked={model.w.localAiPauseOnBatteryEnabled}
            disabled={aiBusy}
            onChange={(on) => void model.saveLocalAiSetting("localAiPauseOnBatteryEnabled", on, saveLocalAiPauseOnBatteryEnabled)}
          />
          <ToggleRow
            label="PCが高負荷の時はインデックス作成を止める"
            checked={model.w.localAiPauseOnHighLoadEnabled}
            disabled={aiBusy}
            onChange={(on) => void model.saveLocalAiSetting("localAiPauseOnHighLoadEnabled", on, saveLocalAiPauseOnHighLoadEnabled)}
          />
        </div>
        <div className="settings-actions">
          <button type="button" className="secondary-button" disabled={indexBusy} data-no-drag="" onClick={() => void model.refreshSemanticIndexStatus()}>
            状態を更新
          </button>
          <button type="button" className="secondary-button" disabled={indexBusy} data-no-drag="" onClick={() => void model.semanticIndexAction("rebuild")}>
            インデックスを再構築
          </button>
          <button type="button" className="secondary-button danger-button" disabled={indexBusy} data-no-drag="" onClick={() => void model.semanticIndexAction("delete")}>
            インデックスを削除
          </button>
        </div>
        <Message message={model.messages.semantic} />
        <InlineError text={model.errors.semantic} />
        <InlineError text={model.errors.localAi} />
      </div>
      <ToggleRow
        label="ショートカット最後のキーでもう一度次の履歴を選択する"
        checked={model.w.shortcutKeyRepeatSelectEnabled}
        disabled={model.isBusy("repeatSelect")}
        onChange={(on) =>
          void model.saveSetting("shortcutKeyRepeatSelectEnabled", on, saveShortcutKeyRepeatSelectEnabled, {
            busy: "repeatSelect",
            error: "repeatSelect",
            failText: "ショートカット連打設定を保存できませんでした",
          }, "own")
        }
      />
      <InlineError text={model.errors.repeatSelect} />
    </Section>
  );
}

export function WorkAssistSection() {
  const { model } = useSettings();
  return (
    <Section id="workAssist" headingId="work-assist-title" title="トレイと候補" className="work-assist-section">
      <p>今の作業で使うものを一時的にまとめるトレイと、よく使う履歴を見つけやすくする候補表示を管理します。</p>
      <ToggleRow
        label="ピン留め候補の提案"
        checked={model.w.pinSuggestionsEnabled}
        disabled={model.isBusy("pinSuggestions")}
        onChange={(on) =>
          void model.saveSetting("pinSuggestionsEnabled", on, savePinSuggestionsEnabled, {
            busy: "pinSuggestions",
            error: "display",
            failText: "表示設定を保存できませんでした",
          })
        }
      />
      <p className="settings-note-text">プロンプトテンプレートなど未完成の作業用機能は自動で有効化しません。</p>
      <InlineError text={model.errors.display} />
    </Section>
  );
}
