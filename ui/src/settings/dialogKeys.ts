// What a settings dialog does with a key press or a press on its backdrop,
// decided apart from the page so it can be checked on its own.
export interface DialogKeyDecision {
  // Keep the key from every other listener, the main window's included.
  swallow: boolean;
  cancel: boolean;
  // Index in the trap list to move the focus to, or null to leave it.
  focus: number | null;
}

const NOTHING: DialogKeyDecision = { swallow: false, cancel: false, focus: null };

// `active` is the focused element's index in the trap list, -1 when the
// focus is outside it.
export function dialogKey(key: string, shift: boolean, isRunning: boolean, active: number, count: number): DialogKeyDecision {
  if (key === "Escape") return { swallow: true, cancel: !isRunning, focus: null };
  if (key !== "Tab" || isRunning || count === 0) return NOTHING;
  if (!shift && (active === count - 1 || active < 0)) return { swallow: true, cancel: false, focus: 0 };
  if (shift && (active === 0 || active < 0)) return { swallow: true, cancel: false, focus: count - 1 };
  return NOTHING;
}

// Only a press that starts on the backdrop itself cancels, and never while
// the dialog's action runs.
export function backdropPressCancels(startedOnBackdrop: boolean, button: number, isRunning: boolean): boolean {
  return startedOnBackdrop && button === 0 && !isRunning;
}
