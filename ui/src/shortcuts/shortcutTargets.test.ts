import { describe, expect, it } from "vitest";
import { fakeHost } from "../app/testing";
import { flush } from "../app/fakeTimers";
import { ShortcutTargets } from "./shortcutTargets";

const ctrlAltQ = { key: "q", code: "KeyQ", ctrlKey: true, altKey: true, shiftKey: false, metaKey: false };

describe("saving a recorded shortcut", () => {
  it.each([
    ["launch", "登録できません", "このショートカットは現在登録できませんでした。他のアプリと競合している可能性があります。"],
    ["launch", null, "ショートカットを保存できませんでした"],
    ["quickPaste", "ショートカットが他のアプリで使われています", "ショートカットが他のアプリで使われています"],
    ["quickPaste", null, "クイックペーストのショートカットを保存できませんでした"],
  ] as const)("%s refused with %j shows %s and keeps the pending record", async (target, refusal, text) => {
    fakeHost(() => {
      throw refusal ?? { unexpected: true };
    });
    const targets = new ShortcutTargets();
    targets.startRecording(target);
    targets.handleKey(ctrlAltQ);
    await flush();
    const t = targets.targets[target];
    expect(t.status).toBe("failed");
    expect(t.error).toBe(text);
    expect(targets.pillText(target)).toBe("登録に失敗しました");
    expect(targets.mainLine(target)).toBe("Ctrl + Alt + Q");
    expect(targets.recording).toBe(false);
  });

  it("a clash warning stays under the row while its save runs and goes once it is stored", async () => {
    let answer: (v: unknown) => void = () => undefined;
    fakeHost(() => new Promise((r) => (answer = r)));
    const targets = new ShortcutTargets();
    targets.startRecording("launch");
    targets.handleKey({ key: "v", code: "KeyV", ctrlKey: true, altKey: false, shiftKey: false, metaKey: false });
    await flush();
    expect(targets.targets.launch.pending?.warning).toContain("競合する可能性があります");
    expect(targets.pillText("launch")).toBe("登録中");
    answer({ launchShortcut: "CommandOrControl+V" });
    await flush();
    expect(targets.targets.launch.pending).toBeNull();
    expect(targets.pillText("launch")).toBe("有効");
  });

  it("clearing empties the target and closes its popover", async () => {
    const host = fakeHost(() => ({ launchShortcut: null, quickPasteShortcut: "CommandOrControl+Alt+X" }));
    const targets = new ShortcutTargets();
    targets.applyStored({ launchShortcut: "CommandOrControl+Alt+Z", quickPasteShortcut: "CommandOrControl+Alt+X" });
    targets.togglePopover("launch");
    await targets.clear("launch");
    expect(host.calls.map((c) => c.cmd)).toEqual(["clear_launch_shortcut"]);
    expect(targets.targets.launch).toMatchObject({ stored: null, status: "unset", popoverOpen: false });
    expect(targets.isEmpty("launch")).toBe(true);
    expect(targets.targets.quickPaste.stored).toBe("CommandOrControl+Alt+X");
  });
});
