// When the hover image popup opens, follows the pointer from card to card,
// and closes: the main window's unit of state for it. The page's DOM is
// reached through `PreviewDom`, the host through the surface and the shell,
// so the whole of it runs under fake timers in the tests.
import type { HistoryItem } from "../history/types";
import { type ImagePreviewSurface, IMAGE_PREVIEW_LABEL } from "./imagePreviewSurface";
import type { Rect } from "./placement";
import { type PopupShell, settled } from "./shell";

export type TriggerMode = "instant_hover" | "delayed_hover" | "click" | "disabled";
export type AppView = "history" | "detail" | "settings" | "quickPaste" | "workRescue";
export interface Point { x: number; y: number }

export interface PreviewInputs {
  isHistoryView: boolean;
  isSearchOpen?: boolean;
  isShortcutRecording?: boolean;
  isActionMenuOpen?: boolean;
  appView?: AppView;
  imagePreviewKeyboardZoomEnabled?: boolean;
  imagePreviewKeyboardZoomKey?: string;
  imagePreviewTriggerMode?: string;
  imagePreviewSize?: string;
}

export type ProbeHit = { kind: "miss" } | { kind: "other" } | { kind: "image"; itemId: number };

export interface PreviewDom<Anchor = unknown> {
  // The anchor's page rectangle while it is attached, non-empty and in the
  // viewport; else null.
  visibleRect(anchor: Anchor): Rect | null;
  windowDragging(): boolean;
  pageVisible(): boolean;
  // Whether anything on the page rules hover probes out (dialogs, menus,
  // a card drag, the focus in a search field, a native dialog).
  probeBlocked(): boolean;
  // Whether a menu, pop-over or dialog is open on the page: the popup, a
  // window above the page, would cover it.
  overlayOpen(): boolean;
  // What lies under a page point.
  hitAt(point: Point): ProbeHit;
  anchorFor(itemId: number): Anchor | null;
  nextFrame(callback: () => void): () => void;
  openImageViewer(path: string, itemId: number | null): void;
}

const DELAY = { instant_hover: 45, delayed_hover: 520, probe: 20 };
const CLOSE_MS = 260;
const SCROLL_QUIET_MS = 360;
const POLL_MS = 180;
const VIEW_SUPPRESS_MS = 700;
const ITEM_SUPPRESS_MS = 1200;
const BRIDGE_PX = 28;
const PROBE_LATE_MS = 180;
// A window shown under a resting pointer gets an enter and a move at that
// point: only a move this far from it is the user's.
const MOVED_PX = 3;

const isHoverMode = (mode: string) => mode === "instant_hover" || mode === "delayed_hover";

interface PopupMatch { requestId?: unknown; imageFilePath?: unknown }

export class ImagePreviewController<Anchor = unknown> {
  private inputs: Required<PreviewInputs> = {
    isHistoryView: true,
    isSearchOpen: false,
    isShortcutRecording: false,
    isActionMenuOpen: false,
    appView: "history",
    imagePreviewKeyboardZoomEnabled: true,
    imagePreviewKeyboardZoomKey: "z",
    imagePreviewTriggerMode: "instant_hover",
    imagePreviewSize: "medium",
  };
  private images = new Map<number, HistoryItem>();
  private anchor: Anchor | null = null;
  private item: HistoryItem | null = null;
  private shown: number | null = null;
  private overPopup = false;
  private inBridge = false;
  private scrollQuietUntil = 0;
  private lastPoint: Point | null = null;
  private openTimer: unknown = null;
  private closeTimer: unknown = null;
  private probeCancels: (() => void)[] = [];
  private pollTimer: unknown = null;
  private zooming = false;
  private suppressAllUntil = 0;
  // After the detail view or a window drag; ends with the next change of inputs.
  private viewSuppressUntil = 0;
  private suppressed: { itemId: number; until: number } | null = null;
  private previousView: AppView | null = null;
  private wasAvailable = false;
  private pendingOpenItem: number | null = null;
  // Opens still in flight: a move meanwhile starts no other.
  private openings = 0;
  // After the window hid: no hover opens until the pointer really moves
  // (null: no point seen yet since the hide).
  private awaitingMove: { at: Point | null } | null = null;

  constructor(
    private readonly surface: ImagePreviewSurface,
    private readonly shell: PopupShell,
    private readonly dom: PreviewDom<Anchor>,
  ) {}

  get shownRequest(): number | null {
    return this.shown;
  }

  get keyboardZoomActive(): boolean {
    return this.zooming;
  }

  private now() {
    return this.shell.now();
  }

  private get available() {
    const i = this.inputs;
    return i.isHistoryView && !i.isSearchOpen && !i.isShortcutRecording && !i.isActionMenuOpen;
  }

  private get mode(): string {
    return this.inputs.imagePreviewTriggerMode;
  }

  private allSuppressed() {
    return this.now() < this.suppressAllUntil || this.now() < this.viewSuppressUntil;
  }

  private isSuppressed(itemId: number) {
    if (this.allSuppressed()) return true;
    return this.suppressed !== null && this.suppressed.itemId === itemId && this.now() < this.suppressed.until;
  }

  private suppressItem(itemId: number | undefined) {
    if (itemId !== undefined) this.suppressed = { itemId, until: this.now() + ITEM_SUPPRESS_MS };
  }

  update(next: PreviewInputs): void {
    const view = next.appView ?? (next.isHistoryView ? "history" : "settings");
    const merged: Required<PreviewInputs> = {
      isHistoryView: next.isHistoryView,
      isSearchOpen: next.isSearchOpen ?? false,
      isShortcutRecording: next.isShortcutRecording ?? false,
      isActionMenuOpen: next.isActionMenuOpen ?? false,
      appView: view,
      imagePreviewKeyboardZoomEnabled: next.imagePreviewKeyboardZoomEnabled ?? true,
      imagePreviewKeyboardZoomKey: next.imagePreviewKeyboardZoomKey ?? "z",
      imagePreviewTriggerMode: next.imagePreviewTriggerMode ?? "instant_hover",
      imagePreviewSize: next.imagePreviewSize ?? "medium",
    };
    const wasHistory = this.inputs.isHistoryView;
    const previousView = this.previousView;
    this.inputs = merged;
    if (previousView === "detail" && view === "history") {
      this.viewSuppressUntil = this.now() + VIEW_SUPPRESS_MS;
      this.cancelProbes();
    } else if (view === "history" && previousView !== null) {
      this.viewSuppressUntil = 0;
    }
    this.previousView = view;
    const available = this.available;
    if (!merged.imagePreviewKeyboardZoomEnabled || merged.imagePreviewKeyboardZoomKey === "disabled" || !available) {
      this.zooming = false;
    } else if (wasHistory && !this.wasAvailable) {
      this.scheduleProbes("state-available");
    }
    this.wasAvailable = available;
    if (wasHistory && !merged.isHistoryView) {
      this.zooming = false;
      this.dismiss("view-change");
    }
  }

  setItems(items: readonly HistoryItem[]): void {
    this.images = new Map();
    for (const item of items) if (item.itemKind === "image" && item.imageFilePath) this.images.set(item.id, item);
    if (!this.item) return;
    const fresh = this.images.get(this.item.id);
    if (!fresh || fresh.imageFilePath !== this.item.imageFilePath) this.dismiss("image-item-changed");
    else this.item = fresh;
  }

  onImageHoverStart(item: HistoryItem, anchor: Anchor, point: Point): void {
    if (!this.inputs.isHistoryView || !isHoverMode(this.mode)) return;
    if (this.isSuppressed(item.id) || this.dom.windowDragging()) return;
    if (this.awaitingMove !== null) {
      this.notePointer(point);
      return;
    }
    if (this.dom.overlayOpen()) return;
    if (item.itemKind !== "image" || !item.imageFilePath) return;
    this.lastPoint = point;
    this.scheduleOpen(item, anchor, this.mode === "delayed_hover" ? DELAY.delayed_hover : DELAY.instant_hover);
  }

  onImagePreviewRequest(item: HistoryItem, anchor: Anchor, point: Point): void {
    if (!this.inputs.isHistoryView || this.mode === "disabled" || this.dom.windowDragging()) return;
    if (item.itemKind !== "image" || !item.imageFilePath) return;
    if (this.suppressed?.itemId === item.id) this.suppressed = null;
    this.lastPoint = point;
    this.scheduleOpen(item, anchor, 0);
  }

  onImageHoverEnd(item: HistoryItem, point: Point): void {
    this.lastPoint = point;
    if (this.suppressed?.itemId === item.id) this.suppressed = null;
    this.scheduleClose();
  }

  private scheduleOpen(item: HistoryItem, anchor: Anchor, delay: number) {
    if (!item.imageFilePath || this.isSuppressed(item.id)) return;
    this.anchor = anchor;
    this.item = item;
    this.shown = null;
    this.overPopup = false;
    this.cancelClose();
    this.cancelOpen();
    this.cancelProbes();
    this.pendingOpenItem = item.id;
    this.openTimer = this.shell.setTimeout(() => {
      this.openTimer = null;
      this.pendingOpenItem = null;
      void this.runOpen(item, anchor);
    }, delay);
  }

  private async runOpen(item: HistoryItem, anchor: Anchor) {
    const rect = this.dom.visibleRect(anchor);
    const current = this.images.get(item.id) ?? item;
    if (!rect || !current.imageFilePath || this.isSuppressed(item.id) || this.mode === "disabled") return;
    if (this.dom.overlayOpen()) return;
    let requestId: number | null = null;
    this.openings++;
    const opened = await this.surface.open({
      imageFilePath: current.imageFilePath,
      cardRect: rect,
      imageWidth: current.imageWidth,
      imageHeight: current.imageHeight,
      preserveVisibleWindow: true,
      hoverSize: this.inputs.imagePreviewSize,
      onRequestId: (id) => (requestId = id),
    }).finally(() => this.openings--);
    if (opened === null || opened !== requestId || this.surface.currentRequest !== opened) return;
    if (this.anchor !== anchor || this.item?.id !== item.id) return;
    this.shown = opened;
    this.startPoll();
  }

  private cancelOpen() {
    if (this.openTimer !== null) this.shell.clearTimeout(this.openTimer);
    this.openTimer = null;
    this.pendingOpenItem = null;
  }

  private cancelClose() {
    if (this.closeTimer !== null) this.shell.clearTimeout(this.closeTimer);
    this.closeTimer = null;
  }

  private cancelProbes() {
    for (const cancel of this.probeCancels) cancel();
    this.probeCancels = [];
  }

  private pointerEngaged(): boolean {
    if (!this.anchor) return false;
    const rect = this.dom.visibleRect(this.anchor);
    if (!rect || !this.lastPoint) return false;
    if (this.overPopup || this.inBridge) return true;
    const p = this.lastPoint;
    return p.x >= rect.left && p.x < rect.left + rect.width && p.y >= rect.top && p.y < rect.top + rect.height;
  }

  scheduleClose(options: { restart?: boolean; duringScrollQuiet?: boolean } = {}): void {
    const restart = options.restart ?? true;
    this.cancelOpen();
    if (this.shown === null) {
      this.cancelClose();
      return;
    }
    if (this.now() < this.scrollQuietUntil && !options.duringScrollQuiet) return;
    if (!restart && this.closeTimer !== null) return;
    this.cancelClose();
    const shown = this.shown;
    this.closeTimer = this.shell.setTimeout(() => {
      this.closeTimer = null;
      if (this.shown !== shown || this.now() < this.scrollQuietUntil || this.pointerEngaged()) return;
      this.reset();
      void this.surface.hide(shown);
    }, CLOSE_MS);
  }

  // Pointer moves in the main window, seen before any other handler.
  onPointerMove(point: Point): void {
    if (this.awaitingMove !== null) {
      this.notePointer(point);
      return;
    }
    if (this.shown === null) {
      this.lastPoint = point;
      // A hand moving over an image card wants its preview, also when its
      // enter came while an open could not go through (a hide's quiet time,
      // the focus in the search, a popup window slow to come up).
      if (this.openTimer === null && this.openings === 0 && this.now() >= this.scrollQuietUntil
        && isHoverMode(this.mode) && this.dom.hitAt(point).kind === "image") this.probe("pointer-move");
      return;
    }
    this.lastPoint = point;
    this.overPopup = false;
    const rect = this.anchor ? this.dom.visibleRect(this.anchor) : null;
    const inside = rect && point.x >= rect.left && point.x < rect.left + rect.width && point.y >= rect.top && point.y < rect.top + rect.height;
    if (!inside) this.scheduleClose({ restart: false });
  }

  private notePointer(point: Point) {
    const waiting = this.awaitingMove;
    if (waiting === null) return;
    this.lastPoint = point;
    if (waiting.at === null) {
      waiting.at = point;
      return;
    }
    if (Math.abs(point.x - waiting.at.x) < MOVED_PX && Math.abs(point.y - waiting.at.y) < MOVED_PX) return;
    this.awaitingMove = null;
    // The pointer may already rest on an image card, whose enter was seen.
    this.scheduleProbes("pointer-moved");
  }

  private startPoll() {
    if (this.pollTimer !== null) return;
    const tick = () => {
      this.pollTimer = null;
      void this.poll().then((again) => {
        if (again && this.pollTimer === null && this.shown !== null) this.pollTimer = this.shell.setTimeout(tick, POLL_MS);
      });
    };
    this.pollTimer = this.shell.setTimeout(tick, POLL_MS);
  }

  private stopPoll() {
    if (this.pollTimer !== null) this.shell.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  // One look at the pointer; true while the preview should stay.
  private async poll(): Promise<boolean> {
    const shown = this.shown;
    if (shown === null) return false;
    const popup = await settled(this.shell.find(IMAGE_PREVIEW_LABEL));
    const popupPos = popup ? await settled(popup.outerPosition()) : null;
    const popupSize = popup ? await settled(popup.outerSize()) : null;
    const cursor = await settled(this.shell.cursorPosition());
    const self = await settled(this.shell.self());
    const own = self ? await settled(self.outerPosition()) : null;
    const scale = (self ? await settled(self.scaleFactor()) : null) || this.shell.devicePixelRatio() || 1;
    if (cursor && own) this.lastPoint = { x: (cursor.x - own.x) / scale, y: (cursor.y - own.y) / scale };
    if (this.shown !== shown) return false;
    if (cursor && popupPos && popupSize) {
      const inside = cursor.x >= popupPos.x && cursor.x < popupPos.x + popupSize.width
        && cursor.y >= popupPos.y && cursor.y < popupPos.y + popupSize.height;
      if (inside) {
        this.overPopup = true;
        return true;
      }
    }
    const rect = this.anchor ? this.dom.visibleRect(this.anchor) : null;
    if (rect && this.lastPoint) {
      const p = this.lastPoint;
      if (p.x >= rect.left && p.x < rect.left + rect.width && p.y >= rect.top && p.y < rect.top + rect.height) return true;
    }
    if (cursor && popupPos && popupSize && rect && own) {
      const anchorLeft = own.x + rect.left * scale;
      const anchorTop = own.y + rect.top * scale;
      const left = Math.min(anchorLeft, popupPos.x) - BRIDGE_PX;
      const top = Math.min(anchorTop, popupPos.y) - BRIDGE_PX;
      const right = Math.max(anchorLeft + rect.width * scale, popupPos.x + popupSize.width) + BRIDGE_PX;
      const bottom = Math.max(anchorTop + rect.height * scale, popupPos.y + popupSize.height) + BRIDGE_PX;
      if (cursor.x >= left && cursor.x < right && cursor.y >= top && cursor.y < bottom) {
        this.inBridge = true;
        return true;
      }
    }
    this.overPopup = false;
    this.inBridge = false;
    this.scheduleClose({ restart: false });
    return false;
  }

  private matches(payload: PopupMatch | null | undefined) {
    return Boolean(payload) && this.item !== null && payload!.imageFilePath === this.item.imageFilePath
      && payload!.requestId === this.shown && this.shown !== null;
  }

  onPopupPointerEnter(payload: PopupMatch): void {
    if (!this.matches(payload)) return;
    this.overPopup = true;
    this.cancelClose();
    this.startPoll();
  }

  async onPopupPointerLeave(payload: PopupMatch): Promise<void> {
    if (!this.matches(payload)) return;
    this.overPopup = false;
    const cursor = await settled(this.shell.cursorPosition());
    const self = await settled(this.shell.self());
    const own = self ? await settled(self.outerPosition()) : null;
    const scale = (self ? await settled(self.scaleFactor()) : null) || this.shell.devicePixelRatio() || 1;
    if (cursor && own) this.lastPoint = { x: (cursor.x - own.x) / scale, y: (cursor.y - own.y) / scale };
    this.scheduleClose();
  }

  onPopupRequestHide(payload: PopupMatch): void {
    if (!this.matches(payload)) return;
    this.suppressItem(this.item?.id);
    this.reset();
  }

  onScrollActivity(reason: string): void {
    if (!this.inputs.isHistoryView || !this.dom.pageVisible()) return;
    this.scrollQuietUntil = this.now() + SCROLL_QUIET_MS;
    this.cancelOpen();
    this.cancelClose();
    if (this.shown !== null) this.dismiss(reason);
  }

  private scheduleProbes(reason: string) {
    this.cancelProbes();
    this.probeCancels.push(this.dom.nextFrame(() => this.probe(`${reason}:raf`)));
    const late = this.shell.setTimeout(() => this.probe(`${reason}:180`), PROBE_LATE_MS);
    this.probeCancels.push(() => this.shell.clearTimeout(late));
  }

  private probe(_reason: string) {
    if (!this.inputs.isHistoryView || !isHoverMode(this.mode) || !this.dom.pageVisible()) return;
    if (this.allSuppressed() || this.dom.windowDragging() || this.zooming || this.inputs.isShortcutRecording) return;
    if (this.awaitingMove !== null || this.dom.probeBlocked()) return;
    const point = this.lastPoint;
    const hit: ProbeHit = point ? this.dom.hitAt(point) : { kind: "miss" };
    const item = hit.kind === "image" ? this.images.get(hit.itemId) : undefined;
    if (hit.kind === "image" && this.isSuppressed(hit.itemId)) {
      this.scheduleClose({ restart: true, duringScrollQuiet: true });
      return;
    }
    if (hit.kind !== "image" || !item) {
      this.scheduleClose({ restart: true, duringScrollQuiet: true });
      return;
    }
    if ((this.shown !== null && this.item?.id === item.id) || this.pendingOpenItem === item.id) return;
    const anchor = this.dom.anchorFor(item.id);
    if (anchor !== null) this.scheduleOpen(item, anchor, DELAY.probe);
  }

  // Keyboard zoom. `zoomKey` tells whether a key event is the configured key.
  onKeyDown(event: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; targetExcluded: boolean; pageBlocked: boolean }): boolean {
    if (!matchesZoomKey(this.inputs.imagePreviewKeyboardZoomKey, event)) return false;
    if (this.zooming) return true;
    if (!this.inputs.imagePreviewKeyboardZoomEnabled || !this.available || this.shown === null || !this.item || this.anchor === null) return false;
    if (event.targetExcluded || event.pageBlocked) return false;
    const item = this.item;
    this.zooming = true;
    this.suppressItem(item.id);
    if (item.imageFilePath) this.dom.openImageViewer(item.imageFilePath, item.id);
    this.dismiss("keyboard-open", { keepZoom: true });
    return true;
  }

  onKeyUp(event: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): boolean {
    if (!this.zooming || !matchesZoomKey(this.inputs.imagePreviewKeyboardZoomKey, event, true)) return false;
    this.zooming = false;
    return true;
  }

  endKeyboardZoom(): void {
    this.zooming = false;
  }

  dismiss(reason: string, options: { keepZoom?: boolean } = {}): void {
    if (reason === "window-blur") {
      this.cancelClose();
      return;
    }
    if (!options.keepZoom) this.zooming = false;
    this.cancelOpen();
    this.cancelClose();
    this.cancelProbes();
    this.stopPoll();
    if (reason === "window-drag-start") this.viewSuppressUntil = this.now() + VIEW_SUPPRESS_MS;
    this.suppressItem(this.item?.id);
    const shown = this.shown;
    const zoom = this.zooming;
    this.reset();
    this.zooming = zoom;
    if (shown !== null) void this.surface.hide(shown);
  }

  // The page has just come up, perhaps under a resting pointer: hover
  // waits for the pointer to move, as after a hide.
  awaitPointerMove(): void {
    this.awaitingMove = { at: null };
  }

  onSurfaceWillHide(): void {
    this.cancelOpen();
    this.cancelClose();
    this.cancelProbes();
    const shown = this.shown;
    this.reset();
    this.suppressAllUntil = this.now() + ITEM_SUPPRESS_MS;
    this.awaitingMove = { at: null };
    void this.surface.hide(shown ?? undefined);
  }

  private reset() {
    this.anchor = null;
    this.item = null;
    this.shown = null;
    this.overPopup = false;
    this.inBridge = false;
    this.scrollQuietUntil = 0;
    this.zooming = false;
    this.stopPoll();
  }

  destroy(): void {
    this.cancelOpen();
    this.cancelClose();
    this.cancelProbes();
    this.stopPoll();
  }
}

export function matchesZoomKey(
  key: string,
  event: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean },
  release = false,
): boolean {
  if (key === "z") return (event.key === "z" || event.key === "Z") && (release || (!event.altKey && !event.ctrlKey && !event.metaKey));
  if (key === "space") return event.key === " " && (release || (!event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey));
  if (key === "shift") return event.key === "Shift";
  return false;
}
