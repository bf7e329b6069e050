// How Marlovent is reached and kept current: the two shortcuts, start-up
// and updates.
import { saveUpdateCheckOnStartupEnabled } from "../../app/commands";
import { ShortcutControl } from "../../shortcuts/ShortcutControl";
import { releaseNoteLines } from "../../updates/updateFlow";
import { InlineError, Section, ToggleRow, useSettings } from "../controls";

// Where the desktop binds no key for a program, the command the user binds
// in the compositor takes the recorder's place; where the desktop binds the
// keys itself, the key it bound does.
function ShortcutBinding({ id, command }: { id: "launch" | "quickPaste"; command: string }) {
  const { model, t } = useSettings();
  const limits = model.limits;
  const trigger = limits.portalTriggers?.[id === "launch" ? "show" : "quickPaste"];
  return (
    <>
      {limits.shortcutNote && <p className="settings-desktop-note">{t(limits.shortcutNote)}</p>}
      {limits.recorder ? (
        <ShortcutControl targets={model.shortcuts} id={id} />
      ) : trigger !== undefined ? (
        <p className="settings-desktop-command">
          {trigger ? t("settings.desktop.portalTrigger", { trigger }) : t("settings.desktop.portalNotBound")}
        </p>
      ) : (
        <p className="settings-desktop-command">
          <code>{command}</code>
        </p>
      )}
    </>
  );
}

export function LaunchShortcutSection() {
  return (
    <Section id="launchShortcut" headingId="launch-shortcut-title" title="Marloventを表示するショートカット">
      <p>アプリ起動中にこのショートカットを押すと、Marloventを表示します。</p>
      <p>アプリが完全に終了している場合は動作しません。</p>
      <ShortcutBinding id="launch" command="marlovent --show" />
    </Section>
  );
}

export function QuickPasteShortcutSection() {
  return (
    <Section id="quickPasteShortcut" headingId="quick-paste-shortcut-title" title="クイックペースト">
      <p>最近の履歴だけを小さな候補パネルで開き、番号キーやEnterで貼り付けます。</p>
      <p>通常のMarlovent表示ショートカットとは別に設定できます。</p>
      <ShortcutBinding id="quickPaste" command="marlovent --quick-paste" />
    </Section>
  );
}

export function StartupSection() {
  const { model } = useSettings();
  return (
    <Section id="startup" headingId="startup-title" title="起動" className="startup-section">
      <p>ONにすると、PC起動時にMarloventを自動で起動します。自動起動時はウィンドウを表示せず、トレイに常駐します。</p>
      <ToggleRow
        label="PC起動時にMarloventを起動する"
        checked={model.w.autoStartEnabled}
        disabled={model.isBusy("startup")}
        onChange={(on) => void model.saveAutoStart(on)}
      />
      <InlineError text={model.errors.startup} />
    </Section>
  );
}

export function UpdateSection() {
  const { model } = useSettings();
  const u = model.update;
  const notes = releaseNoteLines(u.info?.notes);
  const percent = u.percent;
  return (
    <Section id="update" headingId="update-title" title="アップデート" className="update-section">
      <p>Marloventの新しいバージョンをGitHub Releasesから確認します。更新がある場合は、確認してからインストールします。</p>
      <div className="update-version-row">
        <span>現在のバージョン</span>
        <strong>{u.currentVersion}</strong>
      </div>
      <div className="settings-actions">
        <button type="button" className="secondary-button update-check-button" disabled={u.busy} data-no-drag="" onClick={() => void u.check()}>
          {u.phase === "checking" ? "確認中" : "更新を確認"}
        </button>
      </div>
      <ToggleRow
        label="起動時に更新を確認する"
        checked={model.w.updateCheckOnStartupEnabled}
        disabled={model.isBusy("updateStartup") || u.busy}
        onChange={(on) =>
          void model.saveSetting("updateCheckOnStartupEnabled", on, saveUpdateCheckOnStartupEnabled, {
            busy: "updateStartup",
            error: "updateStartup",
            failText: "起動時の更新確認設定を保存できませんでした",
          }, "own")
        }
      />
      <p className="update-description">ONにすると、Marlovent起動後しばらくしてから更新を確認します。更新がある場合は、確認してからインストールします。</p>
      {u.info && (
        <div className="update-available-panel" aria-live="polite">
          <div className="update-available-title">新しいバージョンがあります: {u.info.version}</div>
          {notes.length > 0 && (
            <div className="update-notes">
              <div className="update-notes-title">更新内容</div>
              <ul>
                {notes.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </div>
          )}
          <div className="update-actions">
            <button type="button" className="primary-button update-install-button" disabled={u.busy} data-no-drag="" onClick={() => void u.install()}>
              {u.phase === "downloading" ? "ダウンロード中" : u.phase === "installing" ? "インストール中" : "ダウンロードしてインストール"}
            </button>
            <button type="button" className="secondary-button update-later-button" disabled={u.busy} data-no-drag="" onClick={() => u.later()}>
              あとで
            </button>
          </div>
        </div>
      )}
      {u.phase === "downloading" && (
        <div className="update-progress" role="status" aria-live="polite">
          <div className="update-progress-label">
            <span>更新をダウンロード中</span>
            <span>{percent === null ? "進行中" : `${percent}%`}</span>
          </div>
          {percent !== null && (
            <div className="update-progress-meter">
              <span style={{ width: `${percent}%` }} />
            </div>
          )}
        </div>
      )}
      {u.message && (
        <div className={`update-message update-message-${u.message.tone}`} role="status" aria-live="polite">
          {u.message.text}
        </div>
      )}
      <InlineError text={model.errors.updateStartup} />
    </Section>
  );
}
