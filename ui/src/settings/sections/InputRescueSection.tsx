// The background capture of typed text: switches, limits, the application
// lists and the removal of every stored snapshot.
import { saveInputRescueEnabled, saveInputRescueIntervalSeconds, saveInputRescueMaxStorageMb, saveInputRescueMinContentChars, saveInputRescueRetentionDays, saveInputRescueScreenOcrEnabled, saveInputRescueScreenOcrIntervalSeconds, saveInputRescueScreenOcrMaxStorageMb, saveInputRescueScreenOcrRetentionDays } from "../../app/commands";
import { shownSwitch } from "../desktopLimits";
import { formatByteSize } from "../format";
import { InlineError, Message, Section, SelectField, TextListEditor, ToggleRow, useSettings } from "../controls";
import type { InputRescueSettings } from "../working";

const seconds = (values: number[]) => values.map((v) => ({ value: v, label: `${v}秒` }));
const days = (values: number[]) => values.map((v) => ({ value: v, label: `${v}日` }));
const megabytes = (values: number[]) => values.map((v) => ({ value: v, label: formatByteSize(v * 1048576) }));

type NumberKey = { [K in keyof InputRescueSettings]: InputRescueSettings[K] extends number ? K : never }[keyof InputRescueSettings];

const SELECTS: Record<string, { key: NumberKey; send: (value: number) => Promise<unknown>; options: { value: number; label: string }[]; failText: string }> = {
  interval: { key: "intervalSeconds", send: saveInputRescueIntervalSeconds, options: seconds([2, 5, 10, 30, 60]), failText: "保存間隔を保存できませんでした" },
  minChars: {
    key: "minContentChars",
    send: saveInputRescueMinContentChars,
    options: [1, 5, 10, 20, 50, 100].map((v) => ({ value: v, label: `${v}文字以上` })),
    failText: "保存する最小文字数を保存できませんでした",
  },
  retention: { key: "retentionDays", send: saveInputRescueRetentionDays, options: days([1, 3, 7, 14, 30, 90, 180, 365]), failText: "保持期間を保存できませんでした" },
  storage: { key: "maxStorageMb", send: saveInputRescueMaxStorageMb, options: megabytes([10, 50, 100, 500, 1000, 5000, 10000]), failText: "容量上限を保存できませんでした" },
  ocrInterval: { key: "screenOcrIntervalSeconds", send: saveInputRescueScreenOcrIntervalSeconds, options: seconds([30, 60, 120, 300, 600]), failText: "スクショOCRの実行間隔を保存できませんでした" },
  ocrRetention: { key: "screenOcrRetentionDays", send: saveInputRescueScreenOcrRetentionDays, options: days([1, 3, 7, 14, 30]), failText: "スクショOCRの保持期間を保存できませんでした" },
  ocrStorage: { key: "screenOcrMaxStorageMb", send: saveInputRescueScreenOcrMaxStorageMb, options: megabytes([5, 10, 25, 50, 100, 250, 500]), failText: "スクショOCRの容量上限を保存できませんでした" },
};

const LABELS: Record<string, string> = {
  interval: "保存間隔", minChars: "最小文字数", retention: "保持期間", storage: "容量上限", ocrInterval: "OCR間隔", ocrRetention: "OCR保持", ocrStorage: "OCR容量",
};

export function InputRescueSection() {
  const { model, t } = useSettings();
  const r = model.w.inputRescue;
  const busy = model.isBusy("inputRescue");
  const off = !r.enabled;
  const screenOcr = shownSwitch(model.limits, "screenOcrEnabled", r.screenOcrEnabled);
  const ocrOff = off || !screenOcr.checked;
  const select = (name: keyof typeof SELECTS, disabled: boolean) => {
    const s = SELECTS[name];
    return (
      <SelectField
        label={LABELS[name]}
        value={r[s.key]}
        options={s.options}
        disabled={disabled}
        onChange={(v) => void model.saveRescue(s.key, Number(v), s.send, s.failText)}
      />
    );
  };
  return (
    <Section id="inputRescue" headingId="input-rescue-title" title="入力レスキュー" className="input-rescue-section">
      <p>入力中の作業をローカルだけに一時保存します。パスワード欄、秘密情報候補、除外アプリは保存しません。</p>
      <ToggleRow
        label="作業スナップショットを保存する"
        checked={r.enabled}
        disabled={busy}
        onChange={(on) => void model.saveRescue("enabled", on, saveInputRescueEnabled, "入力レスキュー設定を保存できませんでした")}
      />
      <div className="settings-select-grid input-rescue-grid">
        {select("interval", busy || off)}
        {select("minChars", busy || off)}
        {select("retention", busy)}
        {select("storage", busy)}
      </div>
      <TextListEditor
        className="privacy-exclusion-editor"
        labelClass="privacy-exclusion-editor-label"
        helpClass="privacy-exclusion-editor-help"
        caption="入力レスキューから除外するアプリ"
        rows={4}
        placeholder={"code\nwindowsterminal\nbitwarden"}
        help="実行ファイル名を改行区切りで指定します。標準でコードエディタ、ターミナル、主要パスワード管理アプリを除外します。"
        value={model.texts.rescueExcluded}
        disabled={busy}
        readOnly={!model.loaded}
        onChange={(text) => model.setListText("rescueExcluded", text)}
        onBlur={() => void model.saveListText("rescueExcluded")}
      />
      <div className="input-rescue-screen-ocr-panel">
        <ToggleRow
          label="スクショOCR強力モード"
          checked={screenOcr.checked}
          disabled={busy || off || screenOcr.reason !== null}
          onChange={(on) => void model.saveRescue("screenOcrEnabled", on, saveInputRescueScreenOcrEnabled, "スクショOCR強力モードを保存できませんでした")}
        />
        {screenOcr.reason && <p className="settings-desktop-note">{t(screenOcr.reason)}</p>}
        <p className="input-rescue-screen-ocr-help">
          通常取得できない入力欄向けに、対象アプリのアクティブウィンドウを一時スクショしてOCRします。スクショ画像は保存せず、OCR結果だけをOCR由来として短期間保存します。
        </p>
        <div className="settings-select-grid input-rescue-screen-ocr-grid">
          {select("ocrInterval", busy || ocrOff)}
          {select("ocrRetention", busy || ocrOff)}
          {select("ocrStorage", busy || ocrOff)}
        </div>
        <TextListEditor
          className="privacy-exclusion-editor"
          labelClass="privacy-exclusion-editor-label"
          helpClass="privacy-exclusion-editor-help"
          caption="スクショOCRを許可する対象アプリ"
          rows={3}
          placeholder={"notepad\nwinword"}
          help="実行ファイル名を改行区切りで指定します。金融/パスワード/プライベートウィンドウ、標準除外アプリ、秘密情報らしいOCR結果は保存しません。"
          value={model.texts.ocrIncluded}
          disabled={busy || ocrOff}
          readOnly={!model.loaded}
          onChange={(text) => model.setListText("ocrIncluded", text)}
          onBlur={() => void model.saveListText("ocrIncluded")}
        />
      </div>
      <div className="settings-actions">
        <button type="button" className="secondary-button danger-button" disabled={model.isBusy("rescueDelete")} data-no-drag="" onClick={() => void model.deleteAllSnapshots()}>
          {model.isBusy("rescueDelete") ? "削除中" : "保存データを全削除"}
        </button>
      </div>
      <InlineError text={model.errors.inputRescue} />
      <Message message={model.messages.inputRescue} />
    </Section>
  );
}
