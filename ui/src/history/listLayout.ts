// Row geometry of the virtualised history list: every height follows from
// the display settings and the viewport, so no card is ever measured.
export const ROW_GAP = 5;
export const FILE_ROW_HEIGHT = 72;
export const OVERSCAN_PX = 520;
export const ASSUMED_VIEWPORT_HEIGHT = 620;

const DENSITY: Record<string, { lines: number; chrome: number }> = {
  compact: { lines: 1, chrome: 14 },
  standard: { lines: 2, chrome: 18 },
  comfortable: { lines: 3, chrome: 20 },
};
const TEXT_SIZE: Record<string, { fontRem: number; lineHeight: number }> = {
  small: { fontRem: 0.75, lineHeight: 1.42 },
  medium: { fontRem: 0.8125, lineHeight: 1.5 },
  large: { fontRem: 0.875, lineHeight: 1.52 },
  xlarge: { fontRem: 0.975, lineHeight: 1.55 },
};

export interface ListMetrics {
  lines: number;
  fontRem: number;
  lineHeight: number;
  cardPaddingY: number;
  textRowHeight: number;
}

export function listMetrics(density: string, textSize: string): ListMetrics {
  const d = DENSITY[density] ?? DENSITY.standard;
  const s = TEXT_SIZE[textSize] ?? TEXT_SIZE.medium;
  return {
    lines: d.lines,
    fontRem: s.fontRem,
    lineHeight: s.lineHeight,
    cardPaddingY: Math.max(0, (d.chrome - 2) / 2),
    textRowHeight: Math.ceil(16 * s.fontRem * s.lineHeight * d.lines + d.chrome),
  };
}

export function imageFrameHeight(previewSize: string, viewport: { width: number; height: number }): number {
  const factor = previewSize === "small" ? 0.76 : previewSize === "large" ? 1.18 : 1;
  const raw =
    viewport.width <= 0 || viewport.height <= 0 ? 112 * factor : Math.min(viewport.width * 0.28, viewport.height * 0.2) * factor;
  return Math.floor(Math.min(128, Math.max(68, raw)) + 0.5);
}

export function rowHeight(kind: string, metrics: ListMetrics, frameHeight: number): number {
  if (kind === "image") return frameHeight + 4;
  if (kind === "file") return FILE_ROW_HEIGHT;
  return metrics.textRowHeight;
}

// One entry per item plus the total height at the end.
export function rowOffsets(kinds: readonly string[], metrics: ListMetrics, frameHeight: number): number[] {
  const offsets = new Array<number>(kinds.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < kinds.length; i++) {
    offsets[i + 1] = offsets[i] + rowHeight(kinds[i], metrics, frameHeight) + (i < kinds.length - 1 ? ROW_GAP : 0);
  }
  return offsets;
}

function lowerBound(offsets: readonly number[], value: number): number {
  let lo = 0;
  let hi = offsets.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (offsets[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function visibleRange(
  offsets: readonly number[],
  count: number,
  viewport: { scrollTop: number; height: number },
  topSafeAreaPx: number,
): { start: number; end: number } {
  if (count === 0) return { start: 0, end: 0 };
  const scrollTop = Math.max(0, viewport.scrollTop - topSafeAreaPx);
  const height = viewport.height > 0 ? viewport.height : ASSUMED_VIEWPORT_HEIGHT;
  const from = Math.max(0, scrollTop - OVERSCAN_PX);
  const to = scrollTop + height + OVERSCAN_PX;
  return {
    start: Math.max(0, lowerBound(offsets, from) - 1),
    end: Math.min(count, lowerBound(offsets, to) + 1),
  };
}
