// Where the shortcut popover goes beside its button: inside the window less
// a margin, inside the settings view when there is one, below the button
// unless only the space above holds it.
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ShortcutPopoverPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  placement: "bottom" | "top";
  // Both sides are cramped and the view can scroll: bring the button to the
  // middle and place again.
  wantsScroll: boolean;
}

export const POPOVER_MARGIN = 8;
export const POPOVER_GAP = 6;
export const SHORTCUT_POPOVER_WIDTH = 306;
export const SHORTCUT_POPOVER_HEIGHT = 344;
export const COMFORTABLE_SPACE = 180;

export function intersect(a: Box, b: Box | null): Box {
  if (!b) return a;
  return { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };
}

export function placeShortcutPopover(
  anchor: Box,
  viewport: { width: number; height: number },
  container: Box | null,
  measured: { width: number; height: number } | null,
): ShortcutPopoverPlacement {
  const bounds = intersect(
    { left: POPOVER_MARGIN, top: POPOVER_MARGIN, right: viewport.width - POPOVER_MARGIN, bottom: viewport.height - POPOVER_MARGIN },
    container,
  );
  const boundsWidth = Math.max(0, bounds.right - bounds.left);
  const width = Math.min(measured?.width ?? Math.min(SHORTCUT_POPOVER_WIDTH, viewport.width - 2 * POPOVER_MARGIN), boundsWidth);
  const height = measured?.height ?? SHORTCUT_POPOVER_HEIGHT;
  let left = anchor.left;
  if (left + width > bounds.right) left = bounds.right - width;
  left = Math.max(left, bounds.left);
  const below = Math.max(0, bounds.bottom - anchor.bottom - POPOVER_GAP);
  const above = Math.max(0, anchor.top - bounds.top - POPOVER_GAP);
  const placement = below >= height || (above < height && below >= above) ? "bottom" : "top";
  const maxHeight = Math.min(height, placement === "bottom" ? below : above);
  let top = placement === "bottom" ? anchor.bottom + POPOVER_GAP : anchor.top - POPOVER_GAP - maxHeight;
  top = Math.max(bounds.top, Math.min(top, bounds.bottom - maxHeight));
  return { left, top, width, maxHeight, placement, wantsScroll: container !== null && below < COMFORTABLE_SPACE && above < COMFORTABLE_SPACE };
}
