import { describe, expect, it } from "vitest";
import { historyEscapeHides, historyListKeyAction, type HistoryListKeyEvent, type HistoryListKeyState } from "./historyListKeys";
import { parseShortcut } from "./selection";

const key = (k: string, extra: Partial<HistoryListKeyEvent> = {}): HistoryListKeyEvent => ({
  key: k, code: "", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, defaultPrevented: false, isComposing: false, ...extra,
});

const state = (extra: Partial<HistoryListKeyState> = {}, flags: Partial<HistoryListKeyState["flags"]> = {}): HistoryListKeyState => ({
  flags: {
    recording: false, composing: false, repeatCycling: false, repeatSelect: false,
    launchShortcut: parseShortcut("CommandOrControl+Shift+V"), ...flags,
  },
  apple: false, dialogOpen: false, onList: true, queuedEntries: 0, ...extra,
});

const cycling = { repeatCycling: true, repeatSelect: true };
const launch = key("V", { code: "KeyV", ctrlKey: true, shiftKey: true });

describe("history list keys", () => {
  it.each([
    ["ArrowDown moves to the next", key("ArrowDown"), state(), "moveNext"],
    ["ArrowUp moves to the previous", key("ArrowUp"), state(), "movePrevious"],
    ["Shift+ArrowDown still moves", key("ArrowDown", { shiftKey: true }), state(), "moveNext"],
    ["Enter pastes the selected", key("Enter"), state(), "pasteSelected"],
    ["Shift+Enter is left alone", key("Enter", { shiftKey: true }), state(), "none"],
    ["Ctrl+Enter pastes the queue's next", key("Enter", { ctrlKey: true }), state({ queuedEntries: 2 }), "pasteNext"],
    ["Ctrl+Enter with an empty queue is left alone", key("Enter", { ctrlKey: true }), state(), "none"],
    ["Ctrl+Alt+Enter is left alone", key("Enter", { ctrlKey: true, altKey: true }), state({ queuedEntries: 2 }), "none"],
    ["a letter is left alone", key("a", { code: "KeyA" }), state(), "none"],
    ["keys on another control are its own", key("ArrowDown"), state({ onList: false }), "none"],
    ["the launch shortcut steps while cycling", launch, state({}, cycling), "cycleNext"],
    ["the launch shortcut steps on another control too", launch, state({ onList: false }, cycling), "cycleNext"],
    ["the launch shortcut without repeat select", launch, state({}, { repeatCycling: true }), "none"],
    ["Cmd is the launch modifier on a Mac", key("V", { code: "KeyV", metaKey: true, shiftKey: true }), state({ apple: true }, cycling), "cycleNext"],
    ["nothing while a shortcut is recorded", key("ArrowDown"), state({}, { recording: true }), "none"],
    ["nothing while a dialog is open", key("Enter"), state({ dialogOpen: true }), "none"],
    ["nothing while the input method composes", key("Enter"), state({}, { composing: true }), "none"],
    ["nothing for a composing key", key("Enter", { isComposing: true }), state(), "none"],
    ["nothing for a key already handled", key("ArrowDown", { defaultPrevented: true }), state(), "none"],
  ] as const)("%s", (_, event, s, action) => {
    expect(historyListKeyAction(event, s)).toBe(action);
  });

  it.each([
    ["a plain Escape hides", key("Escape"), state(), true],
    ["on another control too", key("Escape"), state({ onList: false }), true],
    ["not once the search, a menu or a preview took it", key("Escape", { defaultPrevented: true }), state(), false],
    ["not while a dialog is open", key("Escape"), state({ dialogOpen: true }), false],
    ["not while a shortcut is recorded", key("Escape"), state({}, { recording: true }), false],
    ["not while the input method composes", key("Escape", { isComposing: true }), state(), false],
    ["not with a modifier", key("Escape", { shiftKey: true }), state(), false],
    ["another key does not", key("a", { code: "KeyA" }), state(), false],
  ] as const)("Escape: %s", (_, event, s, hides) => {
    expect(historyEscapeHides(event, s)).toBe(hides);
  });
});
