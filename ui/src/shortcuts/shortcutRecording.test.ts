import { describe, expect, it } from "vitest";
import {
  CLASH_WARNING,
  FORBIDDEN_MESSAGE,
  formatAccelerator,
  MODIFIER_ONLY_MESSAGE,
  NO_MODIFIER_MESSAGE,
  UNSUPPORTED_KEY_MESSAGE,
  validateShortcutKey,
  type ShortcutKeyEvent,
} from "./shortcutRecording";

const press = (mods: string, key: string, code: string): ShortcutKeyEvent => ({
  key,
  code,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("validateShortcutKey", () => {
  it.each([
    ["Ctrl+Alt+Space", press("ca", " ", "Space"), "CommandOrControl+Alt+Space", "Ctrl + Alt + Space", undefined],
    ["Ctrl+V", press("c", "v", "KeyV"), "CommandOrControl+V", "Ctrl + V", CLASH_WARNING],
    ["Ctrl+Shift+V", press("cs", "V", "KeyV"), "CommandOrControl+Shift+V", "Ctrl + Shift + V", CLASH_WARNING],
    ["Ctrl+Shift+Space", press("cs", " ", "Space"), "CommandOrControl+Shift+Space", "Ctrl + Shift + Space", CLASH_WARNING],
    ["Ctrl+Alt+V", press("ca", "v", "KeyV"), "CommandOrControl+Alt+V", "Ctrl + Alt + V", undefined],
    ["Ctrl+Alt+Backspace", press("ca", "Backspace", "Backspace"), "CommandOrControl+Alt+Backspace", "Ctrl + Alt + Backspace", undefined],
    ["Ctrl+1 on the main row", press("c", "1", "Digit1"), "CommandOrControl+1", "Ctrl + 1", undefined],
    ["Ctrl+Alt+PageDown", press("ca", "PageDown", "PageDown"), "CommandOrControl+Alt+PageDown", "Ctrl + Alt + Page Down", undefined],
    ["AZERTY A (where QWERTY has Q)", press("ca", "a", "KeyQ"), "CommandOrControl+Alt+Q", "Ctrl + Alt + Q", undefined],
    ["Ctrl+F13", press("c", "F13", "F13"), "CommandOrControl+F13", "Ctrl + F13", undefined],
  ])("%s is valid", (_, event, accelerator, display, warning) => {
    const result = validateShortcutKey(event);
    expect(result).toEqual({ kind: "valid", shortcut: warning ? { accelerator, display, warning } : { accelerator, display } });
  });

  it.each([
    ["Alt+Z", press("a", "z", "KeyZ"), FORBIDDEN_MESSAGE],
    ["Alt+Shift+Z", press("as", "Z", "KeyZ"), FORBIDDEN_MESSAGE],
    ["Ctrl+Alt+Delete", press("ca", "Delete", "Delete"), FORBIDDEN_MESSAGE],
    ["Ctrl+Alt+Shift+Delete", press("cas", "Delete", "Delete"), FORBIDDEN_MESSAGE],
    ["a Windows-key combination", press("cam", "z", "KeyZ"), FORBIDDEN_MESSAGE],
    ["the Windows key alone", press("", "Meta", "MetaLeft"), FORBIDDEN_MESSAGE],
    ["Shift alone", press("s", "Shift", "ShiftLeft"), MODIFIER_ONLY_MESSAGE],
    ["Z alone", press("", "z", "KeyZ"), NO_MODIFIER_MESSAGE],
    ["Shift+Z", press("s", "Z", "KeyZ"), NO_MODIFIER_MESSAGE],
    ["Ctrl+numpad 1", press("c", "1", "Numpad1"), UNSUPPORTED_KEY_MESSAGE],
    ["Ctrl+Left arrow", press("c", "ArrowLeft", "ArrowLeft"), UNSUPPORTED_KEY_MESSAGE],
    ["Ctrl+comma", press("c", ",", "Comma"), UNSUPPORTED_KEY_MESSAGE],
  ])("%s is refused", (_, event, message) => {
    expect(validateShortcutKey(event)).toEqual({ kind: "invalid", message });
  });

  it("cancels on Escape, whatever is held", () => {
    expect(validateShortcutKey(press("ca", "Escape", "Escape"))).toEqual({ kind: "cancel" });
  });
});

describe("formatAccelerator", () => {
  it.each([
    [null, "未設定"],
    ["", "未設定"],
    ["CmdOrCtrl+Shift+PageUp", "Ctrl + Shift + Page Up"],
    ["Command+K", "⌘ + K"],
    ["Ctrl+Shift+V", "Ctrl + Shift + V"],
  ])("%j shows as %s", (accelerator, display) => {
    expect(formatAccelerator(accelerator)).toBe(display);
  });
});
