import { afterEach, describe, expect, it } from "vitest";
import {
  chooseBackupOpenPath, chooseBackupSavePath, chooseExportSavePath, defaultBackupFileName, defaultExportFileName,
  isNativeDialogBusy, setDialogClock,
} from "./dialogs";
import { fakeHost } from "./testing";

let clock = 1_000_000;
setDialogClock(() => clock);
afterEach(() => setDialogClock(() => clock));

describe("the native-dialog guard", () => {
  it("stays busy from the first opening until 3000 ms after the second closes", async () => {
    const pending: ((v: unknown) => void)[] = [];
    fakeHost((call) => (call.cmd.startsWith("plugin:dialog|") ? new Promise((r) => pending.push(r)) : null));
    expect(isNativeDialogBusy()).toBe(false);
    const first = chooseBackupSavePath();
    await new Promise((r) => setTimeout(r, 0));
    expect(isNativeDialogBusy()).toBe(true);
    pending.shift()!("/a.marloventbackup");
    await expect(first).resolves.toBe("/a.marloventbackup");
    clock += 2000;
    const second = chooseExportSavePath();
    await new Promise((r) => setTimeout(r, 0));
    clock += 10_000;
    expect(isNativeDialogBusy()).toBe(true);
    pending.shift()!(null);
    await expect(second).resolves.toBeNull();
    clock += 2999;
    expect(isNativeDialogBusy()).toBe(true);
    clock += 1;
    expect(isNativeDialogBusy()).toBe(false);
  });

  it("clears the back end's flag after a cancelled dialog", async () => {
    const host = fakeHost((call) => (call.cmd === "plugin:dialog|open" ? null : null));
    await expect(chooseBackupOpenPath()).resolves.toBeNull();
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["set_native_file_dialog_active", { active: true }],
      ["plugin:dialog|open", { multiple: false, directory: false, filters: [{ name: "Marlovent backup", extensions: ["marloventbackup"] }] }],
      ["set_native_file_dialog_active", { active: false }],
    ]);
  });

  it("shows no dialog when the flag cannot be set, and fails with its message", async () => {
    const host = fakeHost((call) => {
      if (call.cmd === "set_native_file_dialog_active") throw "フラグを設定できませんでした";
      return "/never";
    });
    await expect(chooseBackupSavePath()).rejects.toBe("フラグを設定できませんでした");
    expect(host.calls.map((c) => c.cmd)).toEqual(["set_native_file_dialog_active"]);
  });

  it("ignores a failing reset and still runs out its grace period", async () => {
    fakeHost((call) => {
      if (call.cmd === "set_native_file_dialog_active" && call.args?.active === false) throw "x";
      return call.cmd === "plugin:dialog|save" ? "/e.zip" : null;
    });
    await expect(chooseExportSavePath()).resolves.toBe("/e.zip");
    expect(isNativeDialogBusy()).toBe(true);
    clock += 3000;
    expect(isNativeDialogBusy()).toBe(false);
  });
});

describe("default file names", () => {
  it("pad every part after midnight on the first of a month", () => {
    const date = new Date(2025, 2, 1, 0, 4, 5);
    expect(defaultBackupFileName(date)).toBe("Marlovent_Backup_20250301_000405.marloventbackup");
    expect(defaultExportFileName(date)).toBe("Marlovent_Export_20250301_000405.zip");
  });
});
