// Display language, history retention, theme and the history list display.
import { saveAppTheme, saveHistoryDisplayDensity, saveHistoryTextSize, saveTechnicalContentMonospaceEnabled } from "../../app/commands";
import { useRef } from "react";
import { inDesktopHost } from "../../app/transport";
import { useI18n } from "../../i18n/I18nProvider";
import { RetentionPresetPopover } from "../../panels/RetentionPresetPopover";
import { InlineError, Message, OptionButtons, Section, ToggleRow, useSettings } from "../controls";
import { RETENTION_OPTIONS, retentionLimitLabel } from "../settingsModel";

const THEMES = [
  { value: "standard", label: "標準", description: "Marloventの落ち着いた色" },
  { value: "light", label: "ライト", description: "薄いグレー基調" },
  { value: "dark", label: "ダーク", description: "濃いグレー基調" },
  { value: "lightweight", label: "軽量", description: "影と動きを抑えた表示" },
];

const DENSITIES = [
  { value: "compact", label: "コンパクト", description: "1行・余白少なめ" },
  { value: "standard", label: "標準", description: "2行・標準の余白" },
  { value: "comfortable", label: "読みやすい", description: "3行・余白広め" },
];

const TEXT_SIZES = [
  { value: "small", label: "小", description: "12px相当" },
  { value: "medium", label: "標準", description: "13px相当" },
  { value: "large", label: "大", description: "14px相当" },
  { value: "xlarge", label: "特大", description: "15〜16px相当" },
];

const DISPLAY_GROUP = { error: "display", failText: "表示設定を保存できませんでした" };

export function LanguageSection() {
  const { model, t } = useSettings();
  const { language } = useI18n();
  return (
    <section className="settings-section language-section" aria-labelledby="display-language-title">
      <h3 id="display-language-title">{t("settings.language.title")}</h3>
      <p>{t("settings.language.description")}</p>
      <OptionButtons
        className="language-options"
        label={t("settings.language.title")}
        options={[
          { value: "system", label: t("language.system") },
          { value: "ja", label: t("language.ja") },
          { value: "en", label: t("language.en") },
        ]}
        selected={language}
        disabled={model.isBusy("language")}
        onSelect={(value) => void model.chooseLanguage(value, language)}
      />
      <InlineError text={model.errors.language} />
    </section>
  );
}

export function RetentionSection() {
  const { model } = useSettings();
  const anchor = useRef<HTMLButtonElement | null>(null);
  const limit = model.w.historyRetentionLimit;
  return (
    <Section id="historyRetention" headingId="history-retention-title" title="履歴の保存件数">
      <p>保存件数を増やすと、過去のコピー履歴を長く残せます。無制限にすると、ストレージ使用量が増える場合があります。</p>
      <div className="retention-select-row">
        <button
          ref={anchor}
          type="button"
          className="secondary-button retention-select-button"
          aria-haspopup="menu"
          aria-expanded={model.retentionMenuOpen}
          aria-label="履歴の保存件数を選択"
          disabled={model.isBusy("retention")}
          data-no-drag=""
          onClick={() => model.toggleRetentionMenu()}
        >
          <span className="retention-select-label">{retentionLimitLabel(limit)}</span>
          <span className="preset-trigger-chevron" aria-hidden="true" />
        </button>
      </div>
      {limit === "unlimited" && (
        <p className="settings-warning-text">
          無制限では古い履歴を自動削除しません。画像履歴が多い場合、ストレージ使用量や検索速度に影響する可能性があります。
        </p>
      )}
      <InlineError text={model.errors.retention} />
      <Message message={model.messages.retention} classBase="retention-message" />
      <RetentionPresetPopover
        anchorRef={anchor}
        isOpen={model.retentionMenuOpen}
        options={RETENTION_OPTIONS}
        selectedLimit={limit}
        onClose={() => model.closeRetentionMenu()}
        onSelect={(value) => void model.changeRetention(value)}
      />
    </Section>
  );
}

export function ThemeSection() {
  const { model, t } = useSettings();
  // "System" follows what the page is shown in: the desktop's light or dark
  // preference in the application, the browser's in a browser tab.
  const system = { value: "system", label: "システム", description: t(inDesktopHost() ? "settings.theme.systemDesktop" : "settings.theme.systemBrowser") };
  return (
    <Section id="theme" headingId="theme-title" title="テーマ" className="theme-section">
      <p>Marloventの配色を、作業環境に合わせて切り替えます。</p>
      <OptionButtons
        className="theme-options"
        label="テーマ"
        options={[...THEMES, system]}
        selected={model.w.appTheme}
        disabled={model.isBusy("theme")}
        onSelect={(theme) =>
          void model.saveSetting("appTheme", theme, saveAppTheme, { busy: "theme", error: "theme", failText: "テーマ設定を保存できませんでした" })
        }
      />
      <InlineError text={model.errors.theme} />
    </Section>
  );
}

export function HistoryDisplaySection() {
  const { model } = useSettings();
  return (
    <Section id="historyDisplay" headingId="history-display-title" title="履歴一覧の表示密度" className="history-display-section">
      <p>履歴カードの高さ、本文の行数、文字サイズをまとめて調整します。</p>
      <OptionButtons
        className="history-display-options"
        label="履歴一覧の表示密度"
        options={DENSITIES}
        selected={model.w.historyDisplayDensity}
        disabled={model.isBusy("density")}
        onSelect={(density) => void model.saveSetting("historyDisplayDensity", density, saveHistoryDisplayDensity, { busy: "density", ...DISPLAY_GROUP })}
      />
      <div className="settings-subsection">
        <div className="settings-subsection-title">履歴一覧の文字サイズ</div>
        <OptionButtons
          className="history-text-size-options"
          label="履歴一覧の文字サイズ"
          options={TEXT_SIZES}
          selected={model.w.historyTextSize}
          disabled={model.isBusy("textSize")}
          onSelect={(size) => void model.saveSetting("historyTextSize", size, saveHistoryTextSize, { busy: "textSize", ...DISPLAY_GROUP })}
        />
      </div>
      <ToggleRow
        label="コード・JSON・ログらしい履歴を等幅で表示"
        checked={model.w.technicalContentMonospaceEnabled}
        disabled={model.isBusy("monospace")}
        onChange={(on) =>
          void model.saveSetting("technicalContentMonospaceEnabled", on, saveTechnicalContentMonospaceEnabled, { busy: "monospace", ...DISPLAY_GROUP })
        }
      />
      <InlineError text={model.errors.display} />
    </Section>
  );
}
