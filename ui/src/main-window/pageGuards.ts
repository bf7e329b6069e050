// Tests of where a key or click landed, shared by the main window's handlers.
const OPEN_DIALOG = '.confirm-dialog-backdrop, .history-action-menu, .preset-popover, .scope-dialog, [role="dialog"], [role="menu"]';
const INTERACTIVE = 'button, input, textarea, select, a, [contenteditable="true"], [role="button"], [data-no-drag]';

export function isDialogOrMenuOpen(doc: Document = document): boolean {
  return doc.querySelector(OPEN_DIALOG) !== null;
}

export function isInteractiveTarget(element: Element): boolean {
  return element.closest(INTERACTIVE) !== null;
}

// Fields the user types into. A window shown without activation gets no
// keys of its own, so pressing on one of these activates it.
const TEXT_ENTRY =
  'textarea, [contenteditable="true"], input:not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]):not([type="reset"]):not([type="range"]):not([type="color"]):not([type="file"])';

export function isTextEntry(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(TEXT_ENTRY) !== null && !target.closest("[disabled], [readonly]");
}

export function belongsToHistoryList(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return true;
  if (target.closest(".floating-search-overlay input")) return true;
  if (target.closest(".clipboard-card-actions, .history-action-menu")) return false;
  if (target.closest(".clipboard-card")) return true;
  return !isInteractiveTarget(target);
}
