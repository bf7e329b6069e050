// The keys of the history view: the launch shortcut again steps through the
// list while it cycles, the arrows move the selection, Enter pastes the
// selected item and Ctrl+Enter the paste queue's next entry.
import type { OpeningFlags } from "./mainWindowModel";
import { matchesShortcut, type KeyLike } from "./selection";

export type HistoryListKeyAction = "none" | "cycleNext" | "pasteNext" | "moveNext" | "movePrevious" | "pasteSelected";

export interface HistoryListKeyEvent extends KeyLike {
  defaultPrevented: boolean;
  isComposing: boolean;
}

export interface HistoryListKeyState {
  flags: Pick<OpeningFlags, "recording" | "composing" | "repeatCycling" | "repeatSelect" | "launchShortcut">;
  apple: boolean;
  // A dialog or menu over the list takes its own keys.
  dialogOpen: boolean;
  // The key's target is the list or its search field, not another control.
  onList: boolean;
  queuedEntries: number;
}

export function historyListKeyAction(e: HistoryListKeyEvent, s: HistoryListKeyState): HistoryListKeyAction {
  const f = s.flags;
  if (e.defaultPrevented || f.recording || s.dialogOpen || f.composing || e.isComposing) return "none";
  if (f.repeatCycling && f.repeatSelect && matchesShortcut(e, f.launchShortcut, s.apple)) return "cycleNext";
  if (!s.onList) return "none";
  const plain = !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
  if (e.key === "Enter" && e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey && s.queuedEntries > 0) return "pasteNext";
  if (e.key === "ArrowDown") return "moveNext";
  if (e.key === "ArrowUp") return "movePrevious";
  if (e.key === "Enter" && plain) return "pasteSelected";
  return "none";
}

// Escape that no part of the view took (the search, a menu, a preview, a
// dialog each close on their own first) hides the window, as its close
// button does; it reaches here only after the page's own handlers.
export function historyEscapeHides(e: HistoryListKeyEvent, s: Pick<HistoryListKeyState, "flags" | "dialogOpen">): boolean {
  const f = s.flags;
  if (e.key !== "Escape" || e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return false;
  return !(e.defaultPrevented || f.recording || s.dialogOpen || f.composing || e.isComposing);
}
