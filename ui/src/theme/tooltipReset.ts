// A window that hides keeps its hover and focus state, so when it is shown
// again the page's tooltip of the button last pointed at or clicked ("Close",
// "Search") would show at once. Hiding suppresses the tooltips the way
// Escape does; the next pointer movement or focus allows them again.

interface FocusedElement {
  closest(selector: string): unknown;
  blur?: () => void;
}

export interface TooltipDocument {
  visibilityState: string;
  body: { dataset: Record<string, string | undefined> };
  activeElement: FocusedElement | null;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

export function suppressTooltips(doc: TooltipDocument): void {
  doc.body.dataset.tooltipSuppressed = "true";
  const focused = doc.activeElement;
  if (focused && focused.closest("[data-tooltip]")) focused.blur?.();
}

// Returns the function that stops it.
export function suppressTooltipsWhenHidden(doc: TooltipDocument): () => void {
  const onChange = () => {
    if (doc.visibilityState === "hidden") suppressTooltips(doc);
  };
  doc.addEventListener("visibilitychange", onChange);
  return () => doc.removeEventListener("visibilitychange", onChange);
}
