// System-wide expansion of library snippets: the trigger, the keys that
// complete it, the candidate list and the per-application switches.
import { saveSnippetExpansionClipboardRestore, saveSnippetExpansionEnabled, saveSnippetSuggestionEnabled, saveSnippetSuggestionMaxItems, saveSnippetSuggestionMinChars, saveSnippetSuggestionShowPreview, saveSnippetSuggestionUseSpaceToExpandExactMatch } from "../../app/commands";
import { InlineError, Section, SelectField, ToggleRow, useSettings } from "../controls";
import { shownSwitch } from "../desktopLimits";
import { CANDIDATE_KEY_ORDER, EXPANSION_KEY_ORDER } from "../settingsModel";
import type { WorkingSettings } from "../working";

const KEY_LABELS: Record<string, string> = { space: "Space", enter: "Enter", tab: "Tab" };

type SwitchKey =
  | "snippetExpansionEnabled"
  | "snippetExpansionClipboardRestore"
  | "snippetSuggestionEnabled"
  | "snippetSuggestionUseSpaceToExpandExactMatch"
  | "snippetSuggestionShowPreview";

const SWITCHES: Record<SwitchKey, { label: string; send: (enabled: boolean) => Promise<unknown>; failText: string }> = {
  snippetExpansionEnabled: { label: "ライブラリ自動展開", send: saveSnippetExpansionEnabled, failText: "ライブラリ展開設定を保存できませんでした" },
  snippetExpansionClipboardRestore: { label: "展開後にクリップボード復元を試みる", send: saveSnippetExpansionClipboardRestore, failText: "クリップボード復元設定を保存できませんでした" },
  snippetSuggestionEnabled: { label: "ライブラリ候補表示", send: saveSnippetSuggestionEnabled, failText: "候補表示設定を保存できませんでした" },
  snippetSuggestionUseSpaceToExpandExactMatch: {
    label: "Spaceで完全一致を即展開",
    send: saveSnippetSuggestionUseSpaceToExpandExactMatch,
    failText: "Spaceでの完全一致展開設定を保存できませんでした",
  },
  snippetSuggestionShowPreview: { label: "本文プレビュー", send: saveSnippetSuggestionShowPreview, failText: "候補プレビュー設定を保存できませんでした" },
};

export function SnippetExpansionSection() {
  const { model, t } = useSettings();
  const w = model.w;
  const busy = model.isBusy("snippet");
  const expansion = shownSwitch(model.limits, "snippetExpansionEnabled", w.snippetExpansionEnabled);
  const candidates = shownSwitch(model.limits, "snippetSuggestionEnabled", w.snippetSuggestionEnabled);
  const candidatesOff = !candidates.checked;
  const shown = (key: SwitchKey) =>
    key === "snippetExpansionEnabled" ? expansion : key === "snippetSuggestionEnabled" ? candidates : { checked: w[key], reason: null };
  const toggle = (key: SwitchKey, disabled: boolean) => (
    <ToggleRow
      label={SWITCHES[key].label}
      checked={shown(key).checked}
      disabled={disabled || shown(key).reason !== null}
      onChange={(on) => void model.saveSetting(key, on, SWITCHES[key].send, { busy: "snippet", error: "snippet", failText: SWITCHES[key].failText })}
    />
  );
  const keys = (group: "expansion" | "candidate") => {
    const field: keyof WorkingSettings = group === "expansion" ? "snippetExpansionTriggerKeys" : "snippetSuggestionConfirmKeys";
    const order = group === "expansion" ? EXPANSION_KEY_ORDER : CANDIDATE_KEY_ORDER;
    return (
      <div className="settings-select-field">
        <span>{group === "expansion" ? "展開キー" : "候補の展開キー"}</span>
        <div className="snippet-expansion-trigger-keys">
          {order.map((key) => (
            <label key={key} className="snippet-expansion-trigger-key" data-no-drag="">
              <input
                type="checkbox"
                checked={w[field].includes(key)}
                disabled={busy || (group === "candidate" && candidatesOff)}
                data-no-drag=""
                onChange={(e) => void model.toggleKey(group, key, e.currentTarget.checked)}
              />
              {KEY_LABELS[key]}
            </label>
          ))}
        </div>
      </div>
    );
  };
  return (
    <Section id="snippetExpansion" headingId="snippet-expansion-title" title="ライブラリ展開" className="snippet-expansion-section">
      <p>入力中の短いtriggerだけを一時的に見て、ライブラリに保存した文章を展開するための設定です。初期状態ではOFFです。</p>
      {expansion.reason && <p className="settings-desktop-note">{t(expansion.reason)}</p>}
      {toggle("snippetExpansionEnabled", busy)}
      <div className="settings-select-grid snippet-expansion-grid">
        <label className="settings-select-field" data-no-drag="">
          <span>既定prefix</span>
          <input
            type="text"
            maxLength={2}
            value={w.snippetExpansionPrefix}
            disabled={busy}
            data-no-drag=""
            onChange={(e) => model.setExpansionPrefixText(e.currentTarget.value)}
            onBlur={(e) => void model.saveExpansionPrefix(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                e.currentTarget.blur();
              }
            }}
          />
        </label>
        {keys("expansion")}
      </div>
      {toggle("snippetExpansionClipboardRestore", busy)}
      <div className="snippet-suggestion-settings">
        {toggle("snippetSuggestionEnabled", busy)}
        <div className="settings-select-grid snippet-suggestion-grid">
          <SelectField
            label="候補を出すタイミング"
            value={w.snippetSuggestionMinChars}
            unmatched="first"
            options={[1, 2, 3, 4].map((n) => ({ value: n, label: `; + ${n}文字` }))}
            disabled={busy || candidatesOff}
            onChange={(v) =>
              void model.saveSetting("snippetSuggestionMinChars", Number(v), saveSnippetSuggestionMinChars, { busy: "snippet", error: "snippet", failText: "候補表示の開始文字数を保存できませんでした" })
            }
          />
          <SelectField
            label="候補数"
            value={w.snippetSuggestionMaxItems}
            unmatched="first"
            options={[3, 5, 8, 10].map((n) => ({ value: n, label: `${n}件` }))}
            disabled={busy || candidatesOff}
            onChange={(v) =>
              void model.saveSetting("snippetSuggestionMaxItems", Number(v), saveSnippetSuggestionMaxItems, { busy: "snippet", error: "snippet", failText: "候補数を保存できませんでした" })
            }
          />
          {keys("candidate")}
        </div>
        <div className="snippet-suggestion-toggle-grid">
          {toggle("snippetSuggestionUseSpaceToExpandExactMatch", busy || candidatesOff)}
          {toggle("snippetSuggestionShowPreview", busy || candidatesOff)}
        </div>
        <p className="settings-note-text">候補表示をOFFにしても、完全一致したtriggerの展開は上の展開キー設定に従います。</p>
      </div>
      <div className="snippet-expansion-app-overrides">
        <div className="snippet-expansion-subtitle">安全側のアプリ別設定</div>
        <div className="snippet-expansion-app-list">
          {w.snippetExpansionAppOverrides.map((o, i) => (
            <label key={o.appKey} className="snippet-expansion-app-row" data-no-drag="">
              <span>
                <span className="snippet-expansion-app-name">{o.appLabel}</span>
                <br />
                <span className="snippet-expansion-app-key">{o.appKey}</span>
              </span>
              <input type="checkbox" checked={o.enabled} disabled={busy} data-no-drag="" onChange={(e) => void model.toggleOverride(i, e.currentTarget.checked)} />
            </label>
          ))}
        </div>
        {model.offeredSourceApps.length > 0 && (
          <>
            <div className="snippet-expansion-subtitle">履歴にあるアプリ</div>
            <div className="snippet-expansion-app-list snippet-expansion-seen-apps">
              {model.offeredSourceApps.map((app) => (
                <label key={app.appKey} className="snippet-expansion-app-row" data-no-drag="">
                  <span>
                    <span className="snippet-expansion-app-name">{app.appLabel}</span>
                    <br />
                    <span className="snippet-expansion-app-key">{app.appKey}</span>
                  </span>
                  <input type="checkbox" checked={false} disabled={busy} data-no-drag="" onChange={(e) => void model.addOverride(app, e.currentTarget.checked)} />
                </label>
              ))}
            </div>
          </>
        )}
      </div>
      <p className="settings-note-text">`/` はslash commandと衝突しやすいため既定にしません。入力本文は保存せず、trigger判定用の短い一時バッファだけを扱います。</p>
      <InlineError text={model.errors.snippet} />
    </Section>
  );
}
