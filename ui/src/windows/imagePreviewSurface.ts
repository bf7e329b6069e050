// The hover image popup as the main window drives it: create it once by its
// label, then move, resize, show and hide it. Every open and hide takes a new
// request id, so an open still in flight when a newer request came stops
// without showing.
import { computePreviewPlacement, type PlacementName, type Rect } from "./placement";
import { type PopupShell, popupOptions, popupTraits, screenGeometry, settled } from "./shell";
import { query } from "./ownWindow";

export const IMAGE_PREVIEW_LABEL = "marlovent-image-preview";
export const IMAGE_PREVIEW_UPDATE = "marlovent-image-preview-update";

export interface ImagePreviewPayload {
  requestId: number;
  imageFilePath: string | null;
  width: number;
  height: number;
  mode: "hover";
}

const CREATE_WAIT_MS = 300;
const SIZE_PROBE_MS = 600;
const FALLBACK_SIZE = { width: 320, height: 220 };
const MARGIN = 12;
const PROTECTED = { width: 340, height: 160, pointShare: 0.68 };
const PROTECTED_REACH = 80;
const LAUNCH_POINT_LIFE_MS = 120_000;
const LAUNCH_POINT_UNPLACED_MS = 500;
const WINDOW_MOVED_PX = 16;
const SIDE_SWITCH = 220;
const SIDE_KEEP = 160;
const LAYOUT_POSITION_TOLERANCE = 96;
const LAYOUT_SIZE_TOLERANCE = 80;

const SIZES: Record<string, { width: number; share: number }> = {
  small: { width: 380, share: 0.5 },
  medium: { width: 560, share: 0.65 },
  large: { width: 760, share: 0.8 },
};

export function previewSize(setting: string | null | undefined) {
  return (setting && Object.hasOwn(SIZES, setting) ? SIZES[setting] : undefined) ?? SIZES.medium;
}

type Side = "right" | "left" | "center";

interface LaunchPoint {
  sequence: number;
  point: { x: number; y: number };
  at: number;
  windowPosition: { x: number; y: number } | null;
}

interface SideMemory { side: Side; windowRect: Rect; workArea: Rect }

export interface OpenRequest {
  imageFilePath: string;
  cardRect: Rect;
  imageWidth?: number | null;
  imageHeight?: number | null;
  onRequestId?: (id: number) => void;
  preserveVisibleWindow?: boolean;
  hoverSize?: string;
}

// Reads an image's natural size; the page passes its own loader.
export type SizeProbe = (path: string, timeoutMs: number) => Promise<{ width: number; height: number } | null>;

const moved = (a: Rect, b: Rect) =>
  Math.abs(a.left - b.left) > LAYOUT_POSITION_TOLERANCE || Math.abs(a.top - b.top) > LAYOUT_POSITION_TOLERANCE
  || Math.abs(a.width - b.width) > LAYOUT_SIZE_TOLERANCE || Math.abs(a.height - b.height) > LAYOUT_SIZE_TOLERANCE;

// The side the popup prefers, sticky while the layout stays put.
export function decideSide(windowRect: Rect, workArea: Rect, previous: SideMemory | null): Side {
  const right = workArea.left + workArea.width - MARGIN - (windowRect.left + windowRect.width) - MARGIN;
  const left = windowRect.left - MARGIN - (workArea.left + MARGIN);
  const fresh = (): Side => (right >= SIDE_SWITCH ? "right" : left >= SIDE_SWITCH ? "left" : "center");
  if (!previous || moved(previous.windowRect, windowRect) || moved(previous.workArea, workArea)) return fresh();
  if (previous.side === "right") return right >= SIDE_KEEP ? "right" : left >= SIDE_SWITCH ? "left" : "center";
  if (previous.side === "left") return left >= SIDE_KEEP ? "left" : right >= SIDE_SWITCH ? "right" : "center";
  return fresh();
}

export function sideOrder(side: Side): PlacementName[] {
  return side === "left" ? ["left", "right", "bottom", "top", "center"] : ["right", "left", "bottom", "top", "center"];
}

export class ImagePreviewSurface {
  private counter = 0;
  private current: number | null = null;
  private launch: LaunchPoint | null = null;
  private launchSequence = 0;
  private sideMemory: SideMemory | null = null;

  constructor(private readonly shell: PopupShell, private readonly probe: SizeProbe) {}

  get currentRequest(): number | null {
    return this.current;
  }

  private isCurrent(id: number) {
    return this.current === id;
  }

  async recordLaunchPoint(point: { x: number; y: number } | null | undefined): Promise<void> {
    if (!point || !Number.isFinite(point.x) || !Number.isFinite(point.y)) {
      this.launch = null;
      return;
    }
    const record: LaunchPoint = { sequence: ++this.launchSequence, point: { x: point.x, y: point.y }, at: this.shell.now(), windowPosition: null };
    this.launch = record;
    const self = await settled(this.shell.self());
    const position = self ? await settled(self.outerPosition()) : null;
    if (position && this.launch === record) record.windowPosition = { x: position.x, y: position.y };
  }

  private async usableLaunchPoint(): Promise<{ x: number; y: number } | null> {
    const record = this.launch;
    if (!record) return null;
    const age = this.shell.now() - record.at;
    let usable = age <= LAUNCH_POINT_LIFE_MS;
    if (usable && !record.windowPosition) usable = age <= LAUNCH_POINT_UNPLACED_MS;
    if (usable && record.windowPosition) {
      const self = await settled(this.shell.self());
      const now = self ? await settled(self.outerPosition()) : null;
      usable = now !== null && Math.hypot(now.x - record.windowPosition.x, now.y - record.windowPosition.y) <= WINDOW_MOVED_PX;
    }
    if (!usable) {
      if (this.launch === record) this.launch = null;
      return null;
    }
    return record.point;
  }

  private async contentSize(request: OpenRequest) {
    const w = Number(request.imageWidth);
    const h = Number(request.imageHeight);
    if (Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0) return { width: w, height: h };
    return (await settled(this.probe(request.imageFilePath, SIZE_PROBE_MS))) ?? FALLBACK_SIZE;
  }

  private async placement(request: OpenRequest, content: { width: number; height: number }) {
    const g = await screenGeometry(this.shell, request.cardRect);
    const viewport = g.viewport;
    let protectedRect: Rect | null = null;
    const point = (await this.usableLaunchPoint()) ?? (await settled(this.shell.cursorPosition()));
    if (point) {
      const x = point.x / g.scale;
      const y = point.y / g.scale;
      const inside = x >= viewport.left - PROTECTED_REACH && x <= viewport.left + viewport.width + PROTECTED_REACH
        && y >= viewport.top - PROTECTED_REACH && y <= viewport.top + viewport.height + PROTECTED_REACH;
      if (inside) {
        protectedRect = {
          left: x - PROTECTED.width * PROTECTED.pointShare,
          top: y - PROTECTED.height / 2,
          width: PROTECTED.width,
          height: PROTECTED.height,
        };
      }
    }
    const size = previewSize(request.hoverSize);
    const windowRect = g.windowRect;
    let order: PlacementName[] = sideOrder("right");
    if (windowRect) {
      const side = decideSide(windowRect, viewport, this.sideMemory);
      this.sideMemory = { side, windowRect, workArea: viewport };
      order = sideOrder(side);
    }
    return computePreviewPlacement({
      anchorRect: g.anchorRect,
      viewportRect: viewport,
      windowRect,
      protectedRect,
      imageSize: content,
      targetWidth: size.width,
      targetHeight: Math.round(viewport.height * size.share),
      maxUpscale: 3,
      margin: MARGIN,
      preferredPlacements: order,
      allowSideShrink: true,
    });
  }

  async open(request: OpenRequest): Promise<number | null> {
    const id = ++this.counter;
    this.current = id;
    request.onRequestId?.(id);
    const content = await this.contentSize(request);
    if (!this.isCurrent(id)) return null;
    const place = await settled(this.placement(request, content));
    if (!place || !this.isCurrent(id)) return null;
    const payload: ImagePreviewPayload = { requestId: id, imageFilePath: request.imageFilePath, width: place.width, height: place.height, mode: "hover" };
    let popup = await settled(this.shell.find(IMAGE_PREVIEW_LABEL));
    if (!popup) {
      const url = query({ preview: "image", imagePath: request.imageFilePath, requestId: id, width: place.width, height: place.height, mode: "hover" });
      popup = await this.shell.create(IMAGE_PREVIEW_LABEL, popupOptions(url, place), CREATE_WAIT_MS);
      if (!popup) return null;
    } else if (!request.preserveVisibleWindow) {
      await popup.hide().catch(() => undefined);
    }
    if (!this.isCurrent(id)) return null;
    await Promise.all([
      popup.setSize({ type: "Logical", width: place.width, height: place.height }).catch(() => undefined),
      popup.setPosition({ type: "Logical", x: place.x, y: place.y }).catch(() => undefined),
    ]);
    if (!this.isCurrent(id)) return null;
    await popupTraits(popup);
    await this.shell.emitTo(IMAGE_PREVIEW_LABEL, IMAGE_PREVIEW_UPDATE, payload).catch(() => undefined);
    await popup.show().catch(() => undefined);
    return id;
  }

  async hide(requestId?: number | null): Promise<void> {
    if (requestId !== undefined && requestId !== null && requestId !== this.current) return;
    const id = ++this.counter;
    this.current = null;
    const popup = await settled(this.shell.find(IMAGE_PREVIEW_LABEL));
    if (!popup) return;
    await popup.hide().catch(() => undefined);
    const cleared: ImagePreviewPayload = { requestId: id, imageFilePath: null, width: 0, height: 0, mode: "hover" };
    await this.shell.emitTo(IMAGE_PREVIEW_LABEL, IMAGE_PREVIEW_UPDATE, cleared).catch(() => undefined);
  }

  requestCloseHover(reason: string): Promise<void> {
    return this.shell.emitTo("main", "marlovent-image-preview-request-close-hover", { reason }).catch(() => undefined);
  }
}
