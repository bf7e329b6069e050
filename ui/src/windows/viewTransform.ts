// Zoom and pan of one picture in a frame, as the image popup and the viewer
// share them: scale limits, the point under the cursor kept in place, and
// offsets bounded so the picture cannot be pushed out of its frame.

export interface ViewTransform { scale: number; x: number; y: number; rotation: number }
export interface ZoomLimits { min: number; max: number }

export const IDENTITY: ViewTransform = { scale: 1, x: 0, y: 0, rotation: 0 };
export const VIEWER_LIMITS: ZoomLimits = { min: 0.2, max: 8 };
export const POPUP_LIMITS: ZoomLimits = { min: 0.5, max: 4 };
export const VIEWER_STEP = 1.18;
export const POPUP_STEP = 1.12;

export function roundScale(value: number, limits: ZoomLimits): number {
  return Math.min(limits.max, Math.max(limits.min, Math.round(value * 1000) / 1000));
}

export function boundOffsets(t: ViewTransform, width: number, height: number): ViewTransform {
  if (t.scale <= 1) return { ...t, x: 0, y: 0 };
  const bx = (width * (t.scale - 1)) / 2;
  const by = (height * (t.scale - 1)) / 2;
  return { ...t, x: Math.min(bx, Math.max(-bx, t.x)), y: Math.min(by, Math.max(-by, t.y)) };
}

// Zoom by `factor` about (dx, dy), the point's distance from the frame's
// centre; `bounds` is the area the offsets are limited by.
export function zoomAbout(
  t: ViewTransform,
  factor: number,
  dx: number,
  dy: number,
  bounds: { width: number; height: number },
  limits: ZoomLimits,
): ViewTransform {
  const scale = roundScale(t.scale * factor, limits);
  if (scale === t.scale) return t;
  if (scale <= 1) return { ...t, scale, x: 0, y: 0 };
  const k = scale / t.scale;
  return boundOffsets({ ...t, scale, x: dx - (dx - t.x) * k, y: dy - (dy - t.y) * k }, bounds.width, bounds.height);
}

export function percent(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}
