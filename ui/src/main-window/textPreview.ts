// Which text preview is current, when it opens and closes, where the
// inline preview goes, and the hand-over to the edit dialog. Without the
// popup window the preview is drawn inside the main window.
import type { Timers } from "../app/timers";
import type { EditSource, PreviewPlacement, Side } from "../panels/textPlacement";
import { ChangeSignal } from "../app/changeSignal";

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  width: number;
  height: number;
}

export interface TextPreviewRequest {
  itemId: number;
  content: string;
  isRichText: boolean;
  monospace: boolean;
  anchorRect: AnchorRect;
}

export interface CurrentPreview extends TextPreviewRequest {
  placement: PreviewPlacement;
  renderInline: boolean;
}

// The popup window's controller; an answer of null means the popup could not
// be shown and the preview is drawn inline.
export interface TextPreviewPopup {
  show(request: TextPreviewRequest, side: Side): Promise<{ requestId: number; side: Side | null } | null>;
  hide(requestId?: number): void;
}

// What the popup page reports back about the preview it shows.
export interface PopupEditRequest extends EditSource {
  requestId?: unknown;
}

export const PREVIEW_CLOSE_DELAY_MS = 220;
const clamp = (v: number, lo: number, hi: number) => (hi < lo ? lo : Math.min(Math.max(v, lo), hi));

export function inlinePlacement(a: AnchorRect, preferred: Side, innerWidth: number, innerHeight: number): PreviewPlacement {
  const W = Math.max(1, innerWidth);
  const H = Math.max(1, innerHeight);
  const width = Math.min(560, Math.max(300, W - 20));
  const right = W - a.right - 10;
  const left = a.left - 10;
  const beside = right >= 300 || left >= 300;
  const maxHeight = Math.min(beside ? Math.round(H * 0.72) : 220, Math.max(160, H - 20));
  const room = (s: Side) => (s === "right" ? right : left);
  const side: Side =
    room(preferred) >= 300 ? preferred : right >= 300 ? "right" : left >= 300 ? "left" : right >= left ? "right" : "left";
  const x = clamp(side === "right" ? a.right + 10 : a.left - width - 10, 10, W - width - 10);
  const top = beside ? clamp(a.top, 10, H - maxHeight - 10) : a.top < H / 2 ? H - maxHeight - 10 : 10;
  return { side, width, maxHeight, left: x, top };
}

export class TextPreviewCoordinator extends ChangeSignal {
  current: CurrentPreview | null = null;
  private popupRequestId: number | null = null;
  private generation = 0;
  private preferred: Side = "right";
  private closeTimer: unknown = null;

  constructor(
    private readonly timers: Timers,
    private readonly popup: TextPreviewPopup | null,
    private readonly viewport: () => { width: number; height: number },
    private readonly openEditor: (source: EditSource) => void,
  ) {
    super();
  }

  private cancelTimer(): void {
    if (this.closeTimer !== null) this.timers.clearTimeout(this.closeTimer);
    this.closeTimer = null;
  }

  private hidePopup(): void {
    if (!this.popup) return;
    this.popup.hide(this.popupRequestId ?? undefined);
    this.popupRequestId = null;
  }

  async open(r: TextPreviewRequest): Promise<void> {
    this.cancelTimer();
    const mine = ++this.generation;
    if (this.popupRequestId !== null) this.hidePopup();
    const { width, height } = this.viewport();
    this.current = { ...r, placement: inlinePlacement(r.anchorRect, this.preferred, width, height), renderInline: false };
    this.changed();
    const answer = this.popup ? await this.popup.show(r, this.preferred).catch(() => null) : null;
    if (mine !== this.generation) {
      if (answer) this.popup?.hide(answer.requestId);
      return;
    }
    if (!answer) {
      this.popupRequestId = null;
      if (this.current && this.current.itemId === r.itemId) {
        this.preferred = this.current.placement.side;
        this.current = { ...this.current, renderInline: true };
      }
    } else {
      this.popupRequestId = answer.requestId;
      if (answer.side) this.preferred = answer.side;
    }
    this.changed();
  }

  close(_reason?: string): void {
    this.generation += 1;
    this.hidePopup();
    this.cancelTimer();
    if (this.current === null) return;
    this.current = null;
    this.changed();
  }

  closeDelayed(itemId: number | null, reason: string): void {
    this.cancelTimer();
    this.closeTimer = this.timers.setTimeout(() => {
      this.closeTimer = null;
      if (this.current && (itemId === null || this.current.itemId === itemId)) this.close(reason);
    }, PREVIEW_CLOSE_DELAY_MS);
  }

  dismissFromCard(itemId: number, reason: string): void {
    if (reason === "other-card-pointer-enter") this.close(reason);
    else this.closeDelayed(itemId, reason);
  }

  pointerEnter(): void {
    this.cancelTimer();
  }

  pointerLeave(): void {
    this.closeDelayed(null, "text-preview-pointer-leave");
  }

  popupPointerEnter(requestId: unknown): void {
    if (this.popupRequestId !== null && requestId === this.popupRequestId) this.cancelTimer();
  }

  popupPointerLeave(requestId: unknown): void {
    if (this.popupRequestId !== null && requestId === this.popupRequestId) this.closeDelayed(null, "text-preview-window-pointer-leave");
  }

  // The popup's edit button. A late press in a popup that shows an older
  // request must not edit the text of another card.
  popupEdit(event: PopupEditRequest): void {
    if (this.popupRequestId !== null && event.requestId !== this.popupRequestId) return;
    const preview = this.current;
    const source: EditSource = preview && preview.itemId === event.itemId
      ? { itemId: preview.itemId, content: preview.content, isRichText: preview.isRichText, monospace: preview.monospace }
      : { itemId: event.itemId, content: event.content, isRichText: event.isRichText, monospace: event.monospace };
    this.close("text-preview-edit-open");
    this.openEditor(source);
  }

  edit(): void {
    const preview = this.current;
    if (!preview) return;
    this.close("text-preview-edit-open");
    this.openEditor({ itemId: preview.itemId, content: preview.content, isRichText: preview.isRichText, monospace: preview.monospace });
  }

  dispose(): void {
    this.cancelTimer();
    this.hidePopup();
    this.current = null;
  }
}
