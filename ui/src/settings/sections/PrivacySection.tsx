// Keeping secret-like copies out of the history, per-application rules and
// a diagnostics summary without private content.
import { savePrivacyProtectionEnabled, savePrivacySensitiveAction } from "../../app/commands";
import { InlineError, Section, TextListEditor, ToggleRow, useSettings } from "../controls";

const SENSITIVE_ACTIONS = [
  { value: "ignore", label: "保存しない" },
  { value: "mask", label: "隠して保存" },
  { value: "save", label: "通常保存" },
];

export function PrivacySection() {
  const { model } = useSettings();
  const w = model.w;
  const locked = !model.loaded;
  return (
    <Section id="privacy" headingId="privacy-title" title="プライバシー保護" className="privacy-section">
      <p>パスワード管理アプリや、明らかな秘密情報らしいコピーを履歴に保存しません。</p>
      <ToggleRow
        label="機密情報の保存を抑制する"
        checked={w.privacyProtectionEnabled}
        disabled={model.isBusy("privacyProtection")}
        onChange={(on) =>
          void model.saveSetting("privacyProtectionEnabled", on, savePrivacyProtectionEnabled, {
            busy: "privacyProtection",
            error: "privacyProtection",
            failText: "プライバシー保護設定を保存できませんでした",
          }, "ownReport")
        }
      />
      <label className="privacy-sensitive-action" data-no-drag="">
        <span className="privacy-sensitive-action-label">機密情報候補の扱い</span>
        <select
          value={w.privacySensitiveAction}
          disabled={!w.privacyProtectionEnabled || model.isBusy("privacyAction")}
          data-no-drag=""
          onChange={(e) => {
            if (!w.privacyProtectionEnabled) return;
            void model.saveSetting("privacySensitiveAction", e.currentTarget.value, savePrivacySensitiveAction, {
              busy: "privacyAction",
              error: "privacyAction",
              failText: "機密情報の扱いを保存できませんでした",
            }, "ownReport");
          }}
        >
          {SENSITIVE_ACTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <span className="privacy-sensitive-action-help">秘密鍵、Bearer、主要トークンなど高確度の候補だけを対象にします。</span>
      </label>
      <p className="privacy-app-list">標準で保存しないアプリ: Bitwarden / 1Password / KeePassXC / KeePass / Proton Pass / Keeper / RoboForm / Enpass / NordPass</p>
      <TextListEditor
        className="privacy-exclusion-editor"
        labelClass="privacy-exclusion-editor-label"
        helpClass="privacy-exclusion-editor-help"
        caption="追加で保存しないアプリ"
        rows={3}
        placeholder={"slack\nteams"}
        help="実行ファイル名を改行区切りで指定します。パスや .exe は保存時に取り除きます。"
        value={model.texts.privacyExcluded}
        disabled={model.isBusy("privacyExcluded")}
        readOnly={locked}
        onChange={(text) => model.setListText("privacyExcluded", text)}
        onBlur={() => void model.saveListText("privacyExcluded")}
      />
      <TextListEditor
        className="app-profile-editor"
        labelClass="app-profile-editor-label"
        helpClass="app-profile-editor-help"
        caption="App-specific clipboard profiles"
        rows={4}
        placeholder={"code=private,filter=text\nslack=ignore\nchrome=normal"}
        help="One executable name per line. Use normal, ignore, or private, with optional filter=text/image/file/all and priority=off."
        value={model.texts.profiles}
        disabled={model.isBusy("profiles")}
        readOnly={locked}
        onChange={(text) => model.setListText("profiles", text)}
        onBlur={() => void model.saveListText("profiles")}
      />
      <InlineError text={model.errors.privacyProtection} />
      <InlineError text={model.errors.privacyAction} />
      <InlineError text={model.errors.privacyExcluded} />
      <InlineError text={model.errors.profiles} />
      <div className="safe-diagnostics-panel">
        <div className="safe-diagnostics-title">安全な診断情報</div>
        <p>アプリ状態と設定の要約だけを作成します。履歴本文、画像データ、ファイルパス、除外アプリ名は含めません。</p>
        <button type="button" className="secondary-button" disabled={model.isBusy("diagnostics")} data-no-drag="" onClick={() => void model.makeDiagnostics()}>
          {model.isBusy("diagnostics") ? "作成中" : "診断情報を作成"}
        </button>
        <InlineError text={model.errors.diagnostics} />
        {model.diagnosticsOutput !== "" && (
          <textarea className="safe-diagnostics-output" rows={8} spellCheck={false} readOnly value={model.diagnosticsOutput} data-no-drag="" />
        )}
      </div>
    </Section>
  );
}
