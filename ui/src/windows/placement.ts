// Where a popup beside the main window goes and how large it is. Pure: the
// callers convert everything to logical desktop pixels of the card's monitor
// first, and no window is touched here.

export interface Rect { left: number; top: number; width: number; height: number }
export interface Size { width: number; height: number }
export type PlacementName = "right" | "left" | "top" | "bottom" | "center";

export interface PlacementInput {
  anchorRect: Rect;
  viewportRect: Rect;
  windowRect?: Rect | null;
  protectedRect?: Rect | null;
  imageSize: Size;
  targetWidth?: number;
  targetHeight?: number;
  maxUpscale?: number;
  margin?: number;
  preferredPlacements?: readonly PlacementName[] | null;
  allowSideShrink?: boolean;
}

export interface PlacementCandidate {
  x: number;
  y: number;
  width: number;
  height: number;
  placement: PlacementName;
  availableArea: number;
  bias: number;
}

export interface PreviewPlacement { x: number; y: number; width: number; height: number; placement: PlacementName }

// Content at or above this long side is never enlarged; smaller content may
// grow to it.
const UPSCALE_LONG_SIDE = 220;
// A shrunk side popup smaller than this on its long side is not worth showing.
const MIN_SHRUNK_LONG_SIDE = 180;

export function clamp(v: number, lo: number, hi: number): number {
  if (hi < lo) return lo;
  return Math.min(Math.max(v, lo), hi);
}

function upscaleLimited(maxUpscale: number | undefined): number | null {
  return typeof maxUpscale === "number" && Number.isFinite(maxUpscale) && maxUpscale > 0 ? maxUpscale : null;
}

export function fit(size: Size, maxWidth: number, maxHeight: number, maxUpscale: number | null): Size {
  const w = Math.max(1, maxWidth);
  const h = Math.max(1, maxHeight);
  const fitScale = Math.min(w / size.width, h / size.height);
  const limit = maxUpscale === null
    ? Infinity
    : Math.min(maxUpscale, Math.max(1, UPSCALE_LONG_SIDE / Math.max(size.width, size.height)));
  const scale = Math.min(fitScale, limit);
  return { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)) };
}

export function shrink(size: Size, availableWidth: number, availableHeight: number): Size | null {
  if (availableWidth <= 0 || availableHeight <= 0) return null;
  const scale = Math.min(1, availableWidth / size.width, availableHeight / size.height);
  if (!Number.isFinite(scale) || scale <= 0) return null;
  const out = { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)) };
  return Math.max(out.width, out.height) < MIN_SHRUNK_LONG_SIDE ? null : out;
}

const right = (r: Rect) => r.left + r.width;
const bottom = (r: Rect) => r.top + r.height;
const centreX = (r: Rect) => r.left + r.width / 2;
const centreY = (r: Rect) => r.top + r.height / 2;

export function overlap(a: Rect, b: Rect): number {
  const w = Math.min(right(a), right(b)) - Math.max(a.left, b.left);
  const h = Math.min(bottom(a), bottom(b)) - Math.max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

export function gap(a: Rect, b: Rect): number {
  const dx = Math.max(0, Math.max(a.left, b.left) - Math.min(right(a), right(b)));
  const dy = Math.max(0, Math.max(a.top, b.top) - Math.min(bottom(a), bottom(b)));
  return Math.hypot(dx, dy);
}

function centreDistance(a: Rect, b: Rect): number {
  return Math.hypot(centreX(a) - centreX(b), centreY(a) - centreY(b));
}

function usableProtected(r: Rect | null | undefined): Rect | null {
  if (!r) return null;
  const finite = [r.left, r.top, r.width, r.height].every(Number.isFinite);
  return finite && r.width > 0 && r.height > 0 ? r : null;
}

const asRect = (c: PlacementCandidate): Rect => ({ left: c.x, top: c.y, width: c.width, height: c.height });

function centreCandidates(size: Size, safe: Rect, input: PlacementInput, margin: number, guard: Rect | null): PlacementCandidate[] {
  if (safe.width < size.width || safe.height < size.height) return [];
  const { anchorRect: anchor, windowRect } = input;
  const safeArea = safe.width * safe.height;
  const out: PlacementCandidate[] = [];
  const add = (x: number, y: number, bias = 0) => {
    const c: PlacementCandidate = {
      x: clamp(x, safe.left, right(safe) - size.width),
      y: clamp(y, safe.top, bottom(safe) - size.height),
      width: size.width,
      height: size.height,
      placement: "center",
      availableArea: safeArea,
      bias,
    };
    const same = out.some((o) => Math.round(o.x) === Math.round(c.x) && Math.round(o.y) === Math.round(c.y)
      && o.width === c.width && o.height === c.height);
    if (!same) out.push(c);
  };
  add(centreX(safe) - size.width / 2, centreY(safe) - size.height / 2);
  add(centreX(anchor) - size.width / 2, centreY(anchor) - size.height / 2);
  if (windowRect) add(centreX(windowRect) - size.width / 2, centreY(windowRect) - size.height / 2);
  if (guard) {
    const yLevel = clamp(centreY(anchor) - size.height / 2, safe.top, bottom(safe) - size.height);
    const xLevel = clamp(centreX(anchor) - size.width / 2, safe.left, right(safe) - size.width);
    if (right(guard) + margin + size.width <= right(safe)) add(right(guard) + margin, yLevel, 4);
    if (guard.left - margin - size.width >= safe.left) add(guard.left - margin - size.width, yLevel, 3);
    if (guard.top - margin - size.height >= safe.top) add(xLevel, guard.top - margin - size.height, 2);
    if (bottom(guard) + margin + size.height <= bottom(safe)) add(xLevel, bottom(guard) + margin, 2);
  }
  return out;
}

function choose(candidates: PlacementCandidate[], size: Size, safe: Rect, input: PlacementInput, guard: Rect | null) {
  const targetArea = Math.max(1, size.width * size.height);
  const safeArea = Math.max(1, safe.width * safe.height);
  const score = (c: PlacementCandidate) => {
    const rect = asRect(c);
    const area = c.width * c.height;
    let s = (area / targetArea) * 1000 + (c.availableArea / safeArea) * 20 + c.bias;
    if (input.windowRect) s -= (overlap(rect, input.windowRect) / Math.max(1, area)) * 850;
    if (guard) {
      const covered = overlap(rect, guard);
      if (covered > 0) s -= 650 + (covered / Math.max(1, area)) * 2200;
      else s += Math.min(35, gap(rect, guard) * 0.06);
    }
    return s - centreDistance(rect, input.anchorRect) * 0.045;
  };
  const best = (list: PlacementCandidate[]) => {
    let top: PlacementCandidate | null = null;
    let topScore = -Infinity;
    for (const c of list) {
      const s = score(c);
      if (s > topScore) {
        top = c;
        topScore = s;
      }
    }
    return top;
  };
  for (const name of input.preferredPlacements ?? []) {
    const named = candidates.filter((c) => c.placement === name);
    if (named.length > 0) return best(named);
  }
  return best(candidates);
}

const rounded = (c: PlacementCandidate): PreviewPlacement => ({
  x: Math.round(c.x), y: Math.round(c.y), width: Math.round(c.width), height: Math.round(c.height), placement: c.placement,
});

interface Prepared { safe: Rect; guard: Rect | null; target: Size; maxUpscale: number | null; margin: number }

function prepare(input: PlacementInput): Prepared {
  const margin = input.margin ?? 12;
  const maxUpscale = upscaleLimited(input.maxUpscale ?? 3);
  const v = input.viewportRect;
  const safe: Rect = {
    left: v.left + margin,
    top: v.top + margin,
    width: Math.max(1, v.width - margin * 2),
    height: Math.max(1, v.height - margin * 2),
  };
  const target = fit(input.imageSize, input.targetWidth ?? 520, input.targetHeight ?? 420, maxUpscale);
  return { safe, guard: usableProtected(input.protectedRect), target, maxUpscale, margin };
}

// Every candidate the solver weighs, in its order; exported for the tests.
export function placementCandidates(input: PlacementInput): PlacementCandidate[] {
  const { safe, guard, target, margin } = prepare(input);
  const anchor = input.anchorRect;
  const reference = input.windowRect ?? anchor;
  const candidates: PlacementCandidate[] = [];

  const side = (placement: "right" | "left", availableWidth: number, xOf: (width: number) => number, bias: number) => {
    let size: Size | null = null;
    if (availableWidth >= target.width && safe.height >= target.height) size = target;
    else if (input.allowSideShrink) size = shrink(target, availableWidth, safe.height);
    if (!size) return;
    candidates.push({
      x: xOf(size.width),
      y: clamp(centreY(anchor) - size.height / 2, safe.top, bottom(safe) - size.height),
      width: size.width,
      height: size.height,
      placement,
      availableArea: availableWidth * safe.height,
      bias,
    });
  };
  const rightStart = right(reference) + margin;
  side("right", right(safe) - rightStart, () => rightStart, 14);
  const leftEnd = reference.left - margin;
  side("left", leftEnd - safe.left, (w) => leftEnd - w, 13);

  const vertical = (placement: "top" | "bottom", availableHeight: number, y: number, bias: number) => {
    if (safe.width < target.width || availableHeight < target.height) return;
    candidates.push({
      x: clamp(centreX(anchor) - target.width / 2, safe.left, right(safe) - target.width),
      y,
      width: target.width,
      height: target.height,
      placement,
      availableArea: safe.width * availableHeight,
      bias,
    });
  };
  const topEnd = reference.top - margin;
  vertical("top", topEnd - safe.top, topEnd - target.height, 7);
  const bottomStart = bottom(reference) + margin;
  vertical("bottom", bottom(safe) - bottomStart, bottomStart, 8);

  candidates.push(...centreCandidates(target, safe, input, margin, guard));
  return candidates;
}

export function computePreviewPlacement(input: PlacementInput): PreviewPlacement {
  const { safe, guard, target, maxUpscale, margin } = prepare(input);
  const candidates = placementCandidates(input);
  if (candidates.length > 0) return rounded(choose(candidates, target, safe, input, guard)!);

  const size = fit(input.imageSize, safe.width, safe.height, maxUpscale);
  const fallback = centreCandidates(size, safe, input, margin, guard);
  if (fallback.length > 0) return rounded(choose(fallback, size, safe, input, guard)!);
  return { x: safe.left, y: safe.top, width: size.width, height: size.height, placement: "center" };
}
