// The text popup beside the main window: its size estimate, the opening
// with the handshake of a new popup page, and hiding. When to open it is
// the main window's.
import { computePreviewPlacement, type PlacementName } from "./placement";
import { query } from "./ownWindow";
import { hostShell, type PopupShell, popupOptions, popupTraits, screenGeometry, settled } from "./shell";

export const TEXT_PREVIEW_LABEL = "marlovent-text-preview";
export const TEXT_PREVIEW_UPDATE = "marlovent-text-preview-update";
export const TEXT_PREVIEW_READY = "marlovent-text-preview-ready";

const MARGIN = 12;
const BOX_WIDTH = 520;
const MIN_WIDTH = 220;
const MIN_HEIGHT = 180;
const HEIGHT_SHARE = 0.72;
const CHROME = 58;
const LINE = 20;
const NARROW_CHAR = 7.4;
const MIN_CHARS = 28;
const READY_WAIT_MS = 1000;
const CREATE_WAIT_MS = 300;

export interface AnchorRect { top: number; right: number; bottom: number; left: number; width: number; height: number }
export interface TextPreviewRequest { itemId: number; content: string; isRichText: boolean; monospace: boolean; anchorRect: AnchorRect }
export interface TextPreviewPayload {
  requestId: number;
  itemId: number | null;
  content: string | null;
  isRichText: boolean;
  monospace: boolean;
  width: number;
  height: number;
}

function isWide(cp: number): boolean {
  return (cp >= 0x1100 && cp <= 0x11ff) || (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7af)
    || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xff01 && cp <= 0xff60) || (cp >= 0xffe0 && cp <= 0xffe6);
}

export function estimateTextPreviewSize(content: string, workArea: { width: number; height: number }) {
  const widest = Math.max(MIN_WIDTH, Math.min(560, workArea.width - 24));
  const width = Math.min(BOX_WIDTH, widest);
  const highest = Math.max(MIN_HEIGHT, Math.round(workArea.height * HEIGHT_SHARE));
  const perLine = Math.max(MIN_CHARS, Math.floor((width - 28) / NARROW_CHAR));
  let rows = 0;
  for (const line of content.split(/\r?\n/u)) {
    let units = 0;
    for (const ch of line) units += isWide(ch.codePointAt(0)!) ? 2 : 1;
    rows += Math.max(1, Math.ceil(Math.max(1, units) / perLine));
  }
  const height = Math.min(highest, Math.max(MIN_HEIGHT, CHROME + rows * LINE));
  return { width: Math.round(width), height: Math.round(height) };
}

const cleared = (requestId: number): TextPreviewPayload => ({
  requestId, itemId: null, content: null, isRichText: false, monospace: false, width: 0, height: 0,
});

export class TextPreviewSurface {
  private counter = 0;
  private current: number | null = null;

  constructor(private readonly shell: PopupShell) {}

  get currentRequest(): number | null {
    return this.current;
  }

  // Resolves true when the new page reports ready for `requestId`.
  private readyWait(requestId: number): { ready: Promise<boolean>; cancel(): void } {
    let resolve!: (v: boolean) => void;
    const ready = new Promise<boolean>((r) => (resolve = r));
    let done = false;
    let unlisten: (() => void) | null = null;
    const finish = (v: boolean) => {
      if (done) return;
      done = true;
      this.shell.clearTimeout(timer);
      unlisten?.();
      resolve(v);
    };
    const timer = this.shell.setTimeout(() => finish(false), READY_WAIT_MS);
    this.shell.listen<{ requestId?: unknown }>(TEXT_PREVIEW_READY, (p) => {
      if (p?.requestId === requestId) finish(true);
    }).then((u) => (done ? u() : (unlisten = u)), () => finish(false));
    return { ready, cancel: () => finish(false) };
  }

  private async abandon(id: number) {
    if (this.current !== id) return;
    this.current = null;
    const popup = await settled(this.shell.find(TEXT_PREVIEW_LABEL));
    if (!popup) return;
    await popup.hide().catch(() => undefined);
    await this.shell.emitTo(TEXT_PREVIEW_LABEL, TEXT_PREVIEW_UPDATE, cleared(id)).catch(() => undefined);
  }

  async open(request: TextPreviewRequest, preferredSide: "left" | "right" | null = null): Promise<{ requestId: number; side: "left" | "right" | null } | null> {
    const id = ++this.counter;
    this.current = id;
    try {
      const a = request.anchorRect;
      const g = await screenGeometry(this.shell, { left: a.left, top: a.top, width: a.width, height: a.height });
      const box = estimateTextPreviewSize(request.content, g.viewport);
      const order: PlacementName[] = preferredSide === "right"
        ? ["right", "left", "center", "top", "bottom"]
        : ["left", "right", "center", "top", "bottom"];
      const place = computePreviewPlacement({
        anchorRect: g.anchorRect,
        viewportRect: g.viewport,
        windowRect: g.windowRect,
        imageSize: box,
        targetWidth: box.width,
        targetHeight: box.height,
        maxUpscale: 1,
        margin: MARGIN,
        allowSideShrink: true,
        preferredPlacements: order,
      });
      if (this.current !== id) return null;
      const payload: TextPreviewPayload = {
        requestId: id, itemId: request.itemId, content: request.content, isRichText: request.isRichText,
        monospace: request.monospace, width: place.width, height: place.height,
      };
      let popup = await settled(this.shell.find(TEXT_PREVIEW_LABEL));
      let wait: { ready: Promise<boolean>; cancel(): void } | null = null;
      if (!popup) {
        wait = this.readyWait(id);
        popup = await this.shell.create(TEXT_PREVIEW_LABEL, popupOptions(query({ preview: "text", requestId: id }), place), CREATE_WAIT_MS);
        const ready = popup ? await wait.ready : false;
        if (!ready || this.current !== id) {
          wait.cancel();
          await this.abandon(id);
          return null;
        }
      } else {
        await popup.hide();
      }
      wait?.cancel();
      if (this.current !== id || !popup) return null;
      await popup.setSize({ type: "Logical", width: place.width, height: place.height });
      await popup.setPosition({ type: "Logical", x: place.x, y: place.y });
      await popupTraits(popup);
      await this.shell.emitTo(TEXT_PREVIEW_LABEL, TEXT_PREVIEW_UPDATE, payload).catch(() => undefined);
      if (this.current !== id) return null;
      await popup.show();
      const side = place.placement === "left" || place.placement === "right" ? place.placement : null;
      return { requestId: id, side };
    } catch {
      return null;
    }
  }

  async hide(requestId?: number | null): Promise<void> {
    if (requestId !== undefined && requestId !== null && requestId !== this.current) return;
    const id = ++this.counter;
    this.current = null;
    const popup = await settled(this.shell.find(TEXT_PREVIEW_LABEL));
    if (!popup) return;
    await popup.hide().catch(() => undefined);
    await this.shell.emitTo(TEXT_PREVIEW_LABEL, TEXT_PREVIEW_UPDATE, cleared(id)).catch(() => undefined);
  }
}

let pageSurface: TextPreviewSurface | null = null;
// The page's one text popup surface, for the main window's coordination.
export function textPreviewSurface(): TextPreviewSurface {
  return (pageSurface ??= new TextPreviewSurface(hostShell()));
}
