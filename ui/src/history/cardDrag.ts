// Dragging a history card: its text through the page's own drag and drop,
// or, where the desktop needs it, its image or its text through the back
// end's native drag. A press that barely moves stays a click.
import { type DragEvent, type PointerEvent, useRef, useState } from "react";
import { settleTextDropCaret, startImageDrag, startTextDrag } from "../app/commands";
import type { ImagePreviewHandlers } from "./CardImage";
import type { HistoryItemActions } from "./itemActionsContext";
import type { HistoryItem } from "./types";

const DRAG_THRESHOLD_PX = 10;
export const CLICK_SUPPRESSION_MS = 450;
const CARET_SETTLE_MS = 30;

export function clearSelection() {
  window.getSelection()?.removeAllRanges();
}

export interface CardDragInput {
  item: HistoryItem;
  isDisabled: boolean;
  isImage: boolean;
  isFile: boolean;
  secretLike: boolean;
  // The text goes through the back end's drag, not the page's.
  nativeTextDrag: boolean;
  link: string | null;
  menuOpen: boolean;
  closeMenu(): void;
  previewHandlers?: ImagePreviewHandlers;
  actionsRef: { readonly current: HistoryItemActions };
  // Clicks until then are what a drag or a menu left behind.
  suppressUntil: { current: number };
  paste(): void;
  // Each move of the pointer over the card, before it is looked at as a drag.
  onMove(): void;
}

export function useCardDrag(input: CardDragInput) {
  const { item, isDisabled, isImage, isFile, secretLike, nativeTextDrag, link, menuOpen, closeMenu, previewHandlers, actionsRef, suppressUntil } = input;
  const [dragging, setDragging] = useState(false);
  const down = useRef<{ x: number; y: number } | null>(null);
  const last = useRef<{ x: number; y: number } | null>(null);
  const moved = useRef(false);
  const dragCancelledAsClick = useRef(false);
  const imageDragRunning = useRef(false);
  const textDragRunning = useRef(false);

  const clearPoints = () => {
    down.current = null;
    last.current = null;
    moved.current = false;
    dragCancelledAsClick.current = false;
  };

  const runImageDrag = () => {
    if (imageDragRunning.current || isDisabled) return;
    imageDragRunning.current = true;
    setDragging(true);
    closeMenu();
    suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
    previewHandlers?.onImagePreviewDismiss("image-drag-start");
    void startImageDrag(item.id)
      .catch(() => undefined)
      .finally(() => {
        imageDragRunning.current = false;
        clearPoints();
        clearSelection();
        suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
        setDragging(false);
      });
  };

  const runTextDrag = () => {
    if (textDragRunning.current || isDisabled) return;
    textDragRunning.current = true;
    dragCancelledAsClick.current = false;
    setDragging(true);
    closeMenu();
    suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
    void startTextDrag(item.id)
      .then((dropped) => {
        if (dropped !== true) return;
        void actionsRef.current.onTextDragPaste?.(item);
        window.setTimeout(() => void settleTextDropCaret().catch(() => undefined), CARET_SETTLE_MS);
      })
      .catch(() => undefined)
      .finally(() => {
        textDragRunning.current = false;
        clearPoints();
        suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
        setDragging(false);
      });
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || isDisabled) return;
    down.current = { x: e.clientX, y: e.clientY };
    last.current = down.current;
    moved.current = false;
    dragCancelledAsClick.current = false;
    if (isImage) {
      clearSelection();
      previewHandlers?.onImagePreviewDismiss("image-card-pointerdown");
    }
  };

  const onPointerMove = (e: PointerEvent) => {
    if (isDisabled) return;
    input.onMove();
    last.current = { x: e.clientX, y: e.clientY };
    const start = down.current;
    if (!start || moved.current) return;
    if (Math.hypot(e.clientX - start.x, e.clientY - start.y) <= DRAG_THRESHOLD_PX) return;
    moved.current = true;
    if (isImage) {
      e.preventDefault();
      runImageDrag();
    } else if (nativeTextDrag) {
      e.preventDefault();
      runTextDrag();
    }
  };

  const onPointerUp = (e: PointerEvent) => {
    last.current = { x: e.clientX, y: e.clientY };
    if (dragCancelledAsClick.current && !isDisabled && !menuOpen && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      e.stopPropagation();
      suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
      input.paste();
    }
    clearPoints();
  };

  const onDragStart = (e: DragEvent) => {
    if (isDisabled || !e.dataTransfer || textDragRunning.current) {
      e.preventDefault();
      return;
    }
    const start = down.current;
    if (start && !moved.current) {
      const near = (p: { x: number; y: number } | null) => !p || Math.hypot(p.x - start.x, p.y - start.y) <= DRAG_THRESHOLD_PX;
      if (near({ x: e.clientX, y: e.clientY }) && near(last.current)) {
        e.preventDefault();
        dragCancelledAsClick.current = true;
        moved.current = false;
        suppressUntil.current = 0;
        return;
      }
    }
    if (nativeTextDrag) {
      e.preventDefault();
      runTextDrag();
      return;
    }
    setDragging(true);
    closeMenu();
    suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
    moved.current = true;
    if (isImage || isFile || secretLike) {
      e.preventDefault();
      return;
    }
    e.dataTransfer.clearData();
    e.dataTransfer.effectAllowed = "copy";
    if (link) e.dataTransfer.setData("text/uri-list", link);
    e.dataTransfer.setData("text/plain", item.content);
  };

  const onDragEnd = (e: DragEvent) => {
    setDragging(false);
    clearPoints();
    suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
    if (!isImage && !isFile && e.dataTransfer?.dropEffect !== "none") {
      void actionsRef.current.onTextDragPaste?.(item);
      window.setTimeout(() => void settleTextDropCaret().catch(() => undefined), CARET_SETTLE_MS);
    }
  };

  return {
    dragging,
    setDragging,
    // A click after a move is the drag's end, not a paste.
    moved,
    clearPoints,
    draggable: !isDisabled && !isImage && !isFile && !secretLike,
    handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel: clearPoints, onDragStart, onDragEnd },
  };
}
