// Where in the page a click reported by the back end landed. The back end
// gives screen points in physical pixels; the page's coordinates are
// logical pixels of its own viewport, so the window's inner (content)
// position is subtracted first and the difference divided by its scale
// factor. Without an inner position the outer one is used with the frame's
// border and title bar taken off, still in physical pixels.
export interface WindowGeometry {
  innerPosition: { x: number; y: number } | null;
  outerPosition: { x: number; y: number } | null;
  innerSize: { width: number; height: number } | null;
  outerSize: { width: number; height: number } | null;
  scaleFactor: number;
}

export function clickCandidatePoints(screenX: number, screenY: number, g: WindowGeometry): { x: number; y: number }[] {
  const scale = Number.isFinite(g.scaleFactor) && g.scaleFactor > 0 ? g.scaleFactor : 1;
  const logical = (px: number, py: number) => ({ x: px / scale, y: py / scale });
  if (g.innerPosition) return [logical(screenX - g.innerPosition.x, screenY - g.innerPosition.y)];
  if (!g.outerPosition) return [];
  const dx = screenX - g.outerPosition.x;
  const dy = screenY - g.outerPosition.y;
  const b = g.outerSize && g.innerSize ? Math.max(0, Math.round((g.outerSize.width - g.innerSize.width) / 2)) : 0;
  const h = g.outerSize && g.innerSize ? Math.max(0, Math.round(g.outerSize.height - g.innerSize.height - b)) : 0;
  return [
    logical(dx, dy),
    logical(dx - b, dy),
    logical(dx - b, dy - h),
    logical(dx, dy - h),
    logical(dx - 8, dy - 1),
    logical(dx - 8, dy - 8),
  ];
}

const BLOCKING = 'button, input, textarea, select, a, [role="button"]:not(.clipboard-card), .clipboard-card-actions, .history-action-menu';

// The id of the card under the first usable point, or null when a control
// is hit or nothing is.
export function hitTestCard(
  points: { x: number; y: number }[],
  viewport: { width: number; height: number },
  elementAt: (x: number, y: number) => Element | null,
): number | null {
  for (const p of points) {
    if (p.x < 0 || p.y < 0 || p.x >= viewport.width || p.y >= viewport.height) continue;
    const element = elementAt(p.x, p.y);
    if (!element) continue;
    if (element.closest(BLOCKING)) return null;
    const card = element.closest(".clipboard-card");
    if (!card) continue;
    const id = card.getAttribute("data-history-item-id") ?? "";
    return /^[1-9][0-9]*$/.test(id) ? Number(id) : null;
  }
  return null;
}
