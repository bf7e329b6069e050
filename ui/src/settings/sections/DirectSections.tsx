// File history, image preview, image search, open position and window size.
import { saveFileHistoryEnabled, saveImagePreviewKeyboardZoomEnabled, saveImagePreviewKeyboardZoomKey, saveImagePreviewLargeRatio, saveImagePreviewSize, saveImagePreviewTriggerMode, saveImageSearchAiDescriptionManualOnly, saveImageSearchAutoOcrEnabled, saveImageSearchExcludePrivateApps, saveImageSearchOcrSearchEnabled, saveImageTextSearchEnabled, saveOpenPositionMode } from "../../app/commands";
import { InlineError, OptionButtons, Section, SelectField, ToggleRow, useSettings } from "../controls";
import type { ImageSearchSettings } from "../working";

const PREVIEW_GROUP = { busy: "", error: "imagePreview" };

const IMAGE_SEARCH_SWITCHES: [keyof ImageSearchSettings, (enabled: boolean) => Promise<unknown>, string][] = [
  ["imageTextSearchEnabled", saveImageTextSearchEnabled, "settings.imageSearch.textSearch"],
  ["autoOcrEnabled", saveImageSearchAutoOcrEnabled, "settings.imageSearch.autoOcr"],
  ["excludePrivateApps", saveImageSearchExcludePrivateApps, "settings.imageSearch.excludePrivate"],
  ["ocrSearchEnabled", saveImageSearchOcrSearchEnabled, "settings.imageSearch.ocrSearch"],
  ["aiDescriptionManualOnly", saveImageSearchAiDescriptionManualOnly, "settings.imageSearch.manualAi"],
];

export function FileHistorySection() {
  const { model } = useSettings();
  return (
    <Section id="fileHistory" headingId="file-history-title" title="ファイル履歴">
      <p>ファイル本体は保存せず、元ファイルの場所だけを履歴に保存します。元ファイルが移動または削除された場合、貼り付けできないことがあります。</p>
      <ToggleRow
        label="ファイル/フォルダコピーを履歴に保存する"
        checked={model.w.fileHistoryEnabled}
        disabled={model.isBusy("fileHistory")}
        onChange={(on) =>
          void model.saveSetting("fileHistoryEnabled", on, saveFileHistoryEnabled, { busy: "fileHistory", error: "fileHistory", failText: "ファイル履歴設定を保存できませんでした" }, "own")
        }
      />
      <InlineError text={model.errors.fileHistory} />
    </Section>
  );
}

export function ImagePreviewSection() {
  const { model } = useSettings();
  const w = model.w;
  const select = (
    key: "imagePreviewTriggerMode" | "imagePreviewSize" | "imagePreviewKeyboardZoomKey" | "imagePreviewLargeRatio",
    label: string,
    send: (value: string) => Promise<unknown>,
    options: { value: string; label: string }[],
    failText: string,
  ) => (
    <SelectField
      label={label}
      value={w[key]}
      options={options}
      disabled={model.isBusy(`preview:${key}`)}
      onChange={(v) => void model.saveSetting(key, v, send, { ...PREVIEW_GROUP, busy: `preview:${key}`, failText })}
    />
  );
  return (
    <Section id="imagePreview" headingId="image-preview-title" title="画像プレビュー">
      <p>画像履歴のプレビュー表示方法を選べます。検索欄や設定画面で入力している時はキー操作を無視します。</p>
      <div className="settings-select-grid">
        {select("imagePreviewTriggerMode", "表示方法", saveImagePreviewTriggerMode, [
          { value: "instant_hover", label: "画像に触れたら表示" },
          { value: "delayed_hover", label: "少し待って表示" },
          { value: "click", label: "ボタンで表示" },
          { value: "disabled", label: "表示しない" },
        ], "画像プレビューの表示設定を保存できませんでした")}
        {select("imagePreviewSize", "画像プレビューサイズ", saveImagePreviewSize, [
          { value: "small", label: "小" },
          { value: "medium", label: "標準" },
          { value: "large", label: "大" },
        ], "画像プレビューのサイズ設定を保存できませんでした")}
      </div>
      <ToggleRow
        label="キーを押している間だけ大きく表示"
        checked={w.imagePreviewKeyboardZoomEnabled}
        disabled={model.isBusy("preview:zoom")}
        onChange={(on) =>
          void model.saveSetting("imagePreviewKeyboardZoomEnabled", on, saveImagePreviewKeyboardZoomEnabled, {
            ...PREVIEW_GROUP,
            busy: "preview:zoom",
            failText: "画像プレビュー設定を保存できませんでした",
          })
        }
      />
      <div className="settings-select-grid">
        {select("imagePreviewKeyboardZoomKey", "大きく表示するキー", saveImagePreviewKeyboardZoomKey, [
          { value: "z", label: "Z" },
          { value: "shift", label: "Shift" },
          { value: "space", label: "Space" },
          { value: "disabled", label: "無効" },
        ], "画像プレビューのキー設定を保存できませんでした")}
        {select("imagePreviewLargeRatio", "大きい表示の最大サイズ", saveImagePreviewLargeRatio, [
          { value: "50", label: "画面の50%" },
          { value: "70", label: "画面の70%" },
          { value: "90", label: "画面の90%" },
        ], "画像プレビューのサイズ設定を保存できませんでした")}
      </div>
      <InlineError text={model.errors.imagePreview} />
    </Section>
  );
}

export function ImageSearchSection() {
  const { model, t } = useSettings();
  const saving = model.isBusy("imageSearch");
  const deleting = model.isBusy("imageSearchDelete");
  return (
    <Section id="imageSearch" headingId="image-search-title" title={t("settings.sections.imageSearch")}>
      <p>{t("settings.imageSearch.description")}</p>
      {IMAGE_SEARCH_SWITCHES.map(([key, send, label]) => (
        <ToggleRow key={key} label={t(label)} checked={model.imageSearch[key]} disabled={saving} onChange={(on) => void model.saveImageSearch(key, on, send)} />
      ))}
      <div className="settings-actions">
        <button type="button" className="secondary-button" disabled={deleting} data-no-drag="" onClick={() => void model.deleteImageSearchData()}>
          {deleting ? t("common.loading") : t("settings.imageSearch.deleteAll")}
        </button>
      </div>
      <p className="settings-section-note">{t("settings.imageSearch.deleteConfirm")}</p>
      <InlineError text={model.errors.imageSearch} />
      {model.messages.imageSearch && (
        <div className="privacy-cleanup-message privacy-cleanup-message-success" role="status" aria-live="polite">
          {model.messages.imageSearch.text}
        </div>
      )}
    </Section>
  );
}

export function OpenPositionSection() {
  const { model } = useSettings();
  return (
    <Section id="openPosition" headingId="open-position-title" title="表示位置">
      <p>ショートカットやトレイからMarloventを開くときの位置を選べます。</p>
      <OptionButtons
        label="表示位置"
        options={[
          { value: "last", label: "前回の位置", description: "最後に使っていた位置で表示します。" },
          { value: "cursor", label: "カーソル付近", description: "ショートカットを押したときのマウスカーソル付近に表示します。" },
          { value: "center", label: "画面中央", description: "現在の画面の中央付近に表示します。" },
        ]}
        selected={model.w.openPositionMode}
        disabled={model.isBusy("openPosition")}
        onSelect={(mode) =>
          void model.saveSetting("openPositionMode", mode, saveOpenPositionMode, { busy: "openPosition", error: "openPosition", failText: "表示位置を保存できませんでした" }, "own")
        }
      />
      <InlineError text={model.errors.openPosition} />
    </Section>
  );
}

export function WindowSizeSection() {
  const { model } = useSettings();
  return (
    <Section id="windowSize" headingId="window-size-title" title="表示">
      <p>ウィンドウサイズは変更後に自動保存され、次回起動時にも維持されます。</p>
      <div className="settings-actions">
        <button type="button" className="secondary-button" disabled={model.isBusy("windowSize")} data-no-drag="" onClick={() => void model.resetWindowSize()}>
          ウィンドウサイズをデフォルトに戻す
        </button>
      </div>
      <InlineError text={model.errors.windowSize} />
    </Section>
  );
}
