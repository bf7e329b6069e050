import { describe, expect, it } from "vitest";
import { fakeHost } from "../app/testing";
import { translate } from "../i18n/translate";
import { FakeTimers, flush } from "../app/fakeTimers";
import { restoreText, storageCleanupText } from "./dataActions";
import { type SettingsCallbacks, SettingsModel } from "./settingsModel";

function setUp(answer: (cmd: string, args: Record<string, unknown> | undefined) => unknown) {
  const host = fakeHost((call) => answer(call.cmd, call.args));
  const changes: unknown[] = [];
  const cb: SettingsCallbacks = {
    onSettingsChange: () => undefined,
    onHistoryDataChanged: (c) => changes.push(c),
    onRecordingChange: () => undefined,
    onDismissStartupUpdate: () => undefined,
    setLanguage: async () => undefined,
    confirm: () => true,
    resizeWindow: async () => undefined,
    t: (key, params) => translate("ja", key, params),
  };
  const model = new SettingsModel(cb, new FakeTimers());
  return { host, model, changes, d: model.data };
}

const EXPORTED = { exportedItems: 1234, richTextItems: 2, fileItems: 3, imageFiles: 4 };

describe("backups", () => {
  it("a plain backup writes to the chosen path and reports counts without grouping", async () => {
    const { host, model, d } = setUp((cmd) => (cmd === "plugin:dialog|save" ? "/tmp/b.marloventbackup" : cmd === "export_history_backup" ? EXPORTED : null));
    d.openScopeDialog("backup");
    expect(d.backupButtonsLocked).toBe(true);
    await d.chooseScope("text");
    expect(host.calls.find((c) => c.cmd === "export_history_backup")?.args).toEqual({ scope: "text", filePath: "/tmp/b.marloventbackup" });
    expect(model.messages.backup?.text).toBe(
      "バックアップを作成しました。設定と1234件の履歴を書き出し、書式付きテキスト2件、3件のファイル履歴メタデータと4個の画像ファイルを含めました。",
    );
    expect(d.backupButtonsLocked).toBe(false);
  });

  it("cancelling the save dialog of an encrypted backup returns to the password dialog; the password is never kept", async () => {
    let path: string | null = null;
    const { host, model, d } = setUp((cmd) => (cmd === "plugin:dialog|save" ? path : cmd === "export_encrypted_history_backup" ? EXPORTED : null));
    d.openScopeDialog("encryptedBackup");
    await d.chooseScope("all");
    expect(d.pendingEncryptedScope).toBe("all");
    await d.writeEncryptedBackup("hunter2 ");
    expect(d.pendingEncryptedScope).toBe("all");
    expect(host.calls.some((c) => c.cmd === "export_encrypted_history_backup")).toBe(false);
    path = "/tmp/e.marloventbackup";
    await d.writeEncryptedBackup("hunter2 ");
    expect(host.calls.find((c) => c.cmd === "export_encrypted_history_backup")?.args).toEqual({ scope: "all", filePath: "/tmp/e.marloventbackup", password: "hunter2 " });
    expect(d.pendingEncryptedScope).toBeNull();
    const { model: _owner, ...flows } = d;
    const { data: _data, callbacks: _cb, shortcuts: _s, update: _u, timers: _t, ...state } = model;
    expect(JSON.stringify([flows, state])).not.toContain("hunter2");
  });

  it("a wrong password keeps the restore dialog; the right one reloads history, usage and settings", async () => {
    let right = false;
    const { host, model, d, changes } = setUp((cmd, args) => {
      if (cmd === "plugin:dialog|open") return "/tmp/e.marloventbackup";
      if (cmd === "import_history_backup") {
        if (!right) throw "パスワードが正しくないか、バックアップを復号できませんでした";
        expect(args).toEqual({ filePath: "/tmp/e.marloventbackup", password: "pw" });
        return { importedItems: 1500, importedRichTextItems: 0, importedImageItems: 0, importedFileItems: 0, skippedDuplicates: 2, failedItems: 0, restoredSettings: true, settingsIncluded: true, settingsWarnings: [] };
      }
      if (cmd === "get_settings") return { appTheme: "dark" };
      return {};
    });
    await d.chooseRestoreFile();
    expect(d.restorePath).toBe("/tmp/e.marloventbackup");
    expect(await d.restore("bad")).toBe(false);
    expect(d.restorePath).not.toBeNull();
    expect(model.messages.backup).toEqual({ text: "パスワードが正しくないか、バックアップを復号できませんでした", tone: "error" });
    // The dialog still open covers the message line: it shows the text too.
    expect(d.restoreError).toBe("パスワードが正しくないか、バックアップを復号できませんでした");
    right = true;
    expect(await d.restore("pw")).toBe(true);
    expect(d.restorePath).toBeNull();
    expect(d.restoreError).toBeNull();
    expect(changes).toEqual([{ reason: "restore" }]);
    expect(model.w.appTheme).toBe("dark");
    expect(host.calls.map((c) => c.cmd)).toContain("get_history_usage_stats");
    expect(model.messages.backup?.text).toBe("復元しました。履歴は1,500件を追加（書式付きテキスト0件、画像0件、ファイル履歴0件）、2件をスキップしました。設定も復元しました。");
  });

  it("an empty restore password is sent as null", async () => {
    const { host, d } = setUp((cmd) => (cmd === "plugin:dialog|open" ? "/b" : cmd === "import_history_backup" ? {} : {}));
    await d.chooseRestoreFile();
    await d.restore("");
    expect(host.calls.find((c) => c.cmd === "import_history_backup")?.args).toEqual({ filePath: "/b", password: null });
  });

  it("the portable export can start while a plain backup is written", async () => {
    let release: (v: unknown) => void = () => undefined;
    const { d } = setUp((cmd) => (cmd === "plugin:dialog|save" ? new Promise((r) => (release = r)) : null));
    d.openScopeDialog("backup");
    const writing = d.chooseScope("all");
    await flush();
    expect(d.backupWriting).toBe(true);
    expect(d.portableLocked).toBe(false);
    d.openScopeDialog("portable");
    expect(d.scopeDialog).toBe("portable");
    expect(d.backupButtonsLocked).toBe(true);
    release(null);
    await writing;
  });
});

describe("result texts", () => {
  it.each([
    [{}, "整理できるローカルデータはありませんでした。", "success"],
    [{ deletedImageFiles: 2, freedBytes: 2048 }, "ストレージを整理しました。画像ファイル2件、2.0 KBを削除しました。", "success"],
    [{ deletedFileHistoryItems: 1, deletedDragTempFiles: 3, failedImageFiles: 1, freedBytes: 10 }, "ストレージを整理しました。欠落ファイル履歴1件、一時ファイル3件、10 Bを削除しました。1件は整理できませんでした。", "error"],
    [{ failedDragTempFiles: 2 }, "ストレージを整理できませんでした。2件は整理できませんでした。", "error"],
  ])("storage clean-up %j", (result, text, tone) => {
    expect(storageCleanupText(result)).toEqual({ text, tone });
  });

  it.each([
    [{ importedItems: 1, failedItems: 2, settingsIncluded: true }, "バックアップから一部復元しました。1件を追加（書式付きテキスト0件、画像0件、ファイル履歴0件）、0件をスキップ、2件を復元できませんでした。設定は復元できませんでした。", "error"],
    [{ importedItems: 3, settingsWarnings: ["このバックアップには設定が含まれていません。"] }, "復元しました。履歴は3件を追加（書式付きテキスト0件、画像0件、ファイル履歴0件）、0件をスキップしましたが、このバックアップには設定が含まれていません。", "error"],
  ])("restore %j", (result, text, tone) => {
    expect(restoreText(result)).toEqual({ text, tone });
  });
});

describe("deletions", () => {
  it("deleting an empty text history reports success without telling the main window", async () => {
    const { model, d, changes } = setUp((cmd) => (cmd === "delete_text_history" ? { deletedItems: 0, failedImageFiles: 0 } : {}));
    d.askDelete("text");
    await d.confirmDelete();
    expect(model.messages.data).toMatchObject({ text: "テキスト履歴を削除しました", tone: "success" });
    expect(changes).toEqual([]);
    expect(d.pendingDeleteScope).toBeNull();
  });

  it("the secret-like chooser starts with all selected; a re-ticked item moves to the end", async () => {
    const { host, d, changes } = setUp((cmd) =>
      cmd === "list_secret_like_history_items"
        ? [{ id: 1, maskedPreview: "ghp_…" }, { id: 2 }, { id: 3 }]
        : cmd === "delete_history_items"
          ? { deletedItems: 3, failedImageFiles: 0 }
          : {},
    );
    await d.scanSecrets();
    expect(d.selectedIds).toEqual([1, 2, 3]);
    d.toggleSecret(1);
    d.toggleSecret(1);
    d.requestSecretDelete();
    await d.confirmSecretDelete();
    expect(host.calls.find((c) => c.cmd === "delete_history_items")?.args).toEqual({ ids: [2, 3, 1] });
    expect(changes).toEqual([{ reason: "privacy_cleanup", deletedItems: 3 }]);
    expect(d.secretItems).toBeNull();
  });
});
