// The hover image preview in the main window's page: one surface and one
// controller for the page's life, fed by the page's pointer, wheel and key
// events and by the popup's own reports.
import { useEffect, useMemo, useRef } from "react";
import { isNativeDialogBusy } from "../app/dialogs";
import type { ImagePreviewHandlers } from "../history/ClipboardItemCard";
import { toAssetUrl } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import { ImagePreviewController, type PreviewDom, type PreviewInputs, type ProbeHit } from "./imagePreviewController";
import { ImagePreviewSurface, type SizeProbe } from "./imagePreviewSurface";
import { openImageViewer } from "./imageViewer";
import { hostShell, type PopupShell } from "./shell";

const OVERLAYS = ".history-action-menu, .preset-popover, .confirm-dialog-backdrop, [role='menu'], [role='dialog'], [role='listbox']";
const PROBE_BLOCKERS = ".confirm-dialog-backdrop, .history-action-menu, .preset-popover, .scope-dialog, [role='dialog'], [role='menu'], .clipboard-card-image-item.clipboard-card-dragging";
const NOT_AN_IMAGE = ".clipboard-card-actions, .history-action-menu, .floating-search-overlay, button, input, textarea, select, [contenteditable='true'], [role='dialog'], [role='menu']";
const ZOOM_EXCLUDED = "input, textarea, select, button, a, [contenteditable='true'], [role='textbox'], [role='dialog'], [role='menu'], [data-no-drag]";
const ZOOM_PAGE_BLOCKERS = "[role='dialog'], [role='menu'], .confirm-dialog-backdrop, .preset-popover";

export const naturalSize: SizeProbe = (path, timeoutMs) =>
  new Promise((resolve) => {
    const url = toAssetUrl(path);
    if (!url) return resolve(null);
    const img = new Image();
    const timer = window.setTimeout(() => resolve(null), timeoutMs);
    img.onload = () => {
      window.clearTimeout(timer);
      resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null);
    };
    img.onerror = () => {
      window.clearTimeout(timer);
      resolve(null);
    };
    img.src = url;
  });

function pageDom(shell: PopupShell): PreviewDom<HTMLElement> {
  return {
    visibleRect(anchor) {
      if (!anchor.isConnected) return null;
      const r = anchor.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) return null;
      if (r.right <= 0 || r.bottom <= 0 || r.left >= window.innerWidth || r.top >= window.innerHeight) return null;
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    },
    windowDragging: () => document.body.dataset.windowDragging === "true",
    overlayOpen: () => document.querySelector(OVERLAYS) !== null,
    pageVisible: () => document.visibilityState === "visible",
    probeBlocked() {
      if (document.querySelector(PROBE_BLOCKERS)) return true;
      const focused = document.activeElement;
      if (focused instanceof Element && (focused.closest(".floating-search-overlay") || focused.matches("input[type='search']"))) return true;
      return isNativeDialogBusy();
    },
    hitAt(point): ProbeHit {
      const el = document.elementFromPoint(point.x, point.y);
      const card = el?.closest<HTMLElement>("[data-history-item-id]");
      if (!el || !card || !card.isConnected) return { kind: "miss" };
      const id = Number(card.dataset.historyItemId);
      if (!Number.isFinite(id)) return { kind: "miss" };
      if (el.closest(NOT_AN_IMAGE)) return { kind: "other" };
      if (card.dataset.historyItemKind !== "image" || card.dataset.imagePreviewEnabled !== "true") return { kind: "other" };
      return { kind: "image", itemId: id };
    },
    anchorFor: (id) => document.querySelector<HTMLElement>(`[data-history-item-id="${id}"] .clipboard-card-image-frame`),
    nextFrame(callback) {
      const handle = requestAnimationFrame(callback);
      return () => cancelAnimationFrame(handle);
    },
    openImageViewer: (path, id) => void openImageViewer(shell, path, id),
  };
}

export interface ImagePreview {
  handlers: ImagePreviewHandlers;
  recordLaunchPoint(point: { x: number; y: number } | null | undefined): void;
  hide(): void;
  controller: ImagePreviewController<HTMLElement>;
}

export function useImagePreview(items: readonly HistoryItem[], inputs: PreviewInputs): ImagePreview {
  const value = useMemo<ImagePreview>(() => {
    const shell = hostShell();
    const surface = new ImagePreviewSurface(shell, naturalSize);
    const controller = new ImagePreviewController<HTMLElement>(surface, shell, pageDom(shell));
    controller.awaitPointerMove();
    return {
      controller,
      handlers: {
        onImageHoverStart: (item, frame, point) => controller.onImageHoverStart(item, frame, point),
        onImagePreviewRequest: (item, frame, point) => controller.onImagePreviewRequest(item, frame, point),
        onImageHoverEnd: (item, point) => controller.onImageHoverEnd(item, point),
        onImagePreviewDismiss: (reason) => controller.dismiss(reason),
      },
      recordLaunchPoint(point) {
        void surface.recordLaunchPoint(point).then(() => surface.hide());
      },
      hide: () => void surface.hide(),
    };
  }, []);
  const { controller } = value;

  const inputKey = JSON.stringify(inputs);
  useEffect(() => controller.update(inputs), [controller, inputKey]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => controller.setItems(items), [controller, items]);

  const shellRef = useRef<PopupShell | null>(null);
  useEffect(() => {
    const shell = (shellRef.current ??= hostShell());
    let live = true;
    const unlistens: (() => void)[] = [];
    const keep = (p: Promise<() => void>) => p.then((u) => (live ? unlistens.push(u) : u())).catch(() => undefined);
    keep(shell.listen("marlovent-image-preview-pointer-enter", (p: never) => controller.onPopupPointerEnter(p ?? {})));
    keep(shell.listen("marlovent-image-preview-pointer-leave", (p: never) => void controller.onPopupPointerLeave(p ?? {})));
    keep(shell.listen("marlovent-image-preview-request-hide", (p: never) => {
      controller.onPopupRequestHide(p ?? {});
      value.hide();
    }));
    keep(shell.listen<{ reason?: unknown }>("marlovent-image-preview-request-close-hover", (p) =>
      controller.dismiss(typeof p?.reason === "string" ? p.reason : "request-close-hover")));

    const onPointer = (e: PointerEvent) => controller.onPointerMove({ x: e.clientX, y: e.clientY });
    const onWheel = () => controller.onScrollActivity("wheel");
    const keyInfo = (e: KeyboardEvent) => ({ key: e.key, altKey: e.altKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey });
    const onKeyDown = (e: KeyboardEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      const swallow = controller.onKeyDown({
        ...keyInfo(e),
        targetExcluded: Boolean(target?.closest(ZOOM_EXCLUDED)),
        pageBlocked: Boolean(document.querySelector(ZOOM_PAGE_BLOCKERS)),
      });
      if (swallow) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (controller.onKeyUp(keyInfo(e))) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const onBlur = () => {
      controller.endKeyboardZoom();
      controller.dismiss("window-blur");
    };
    const onVisibility = () => {
      if (document.visibilityState !== "visible") controller.endKeyboardZoom();
    };
    const onSurfaceHide = () => controller.onSurfaceWillHide();
    window.addEventListener("pointermove", onPointer, true);
    window.addEventListener("pointerover", onPointer, true);
    window.addEventListener("wheel", onWheel, { capture: true, passive: true });
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("marlovent-surface-will-hide", onSurfaceHide);
    return () => {
      live = false;
      for (const u of unlistens) u();
      window.removeEventListener("pointermove", onPointer, true);
      window.removeEventListener("pointerover", onPointer, true);
      window.removeEventListener("wheel", onWheel, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("marlovent-surface-will-hide", onSurfaceHide);
      controller.destroy();
    };
  }, [controller, value]);

  return value;
}
