// One history item in the list: a click, Enter or Space pastes it; dragging
// drops its text or image elsewhere; its menu holds the other actions.
import { type CSSProperties, type KeyboardEvent, memo, type MouseEvent, type PointerEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { openUrlInBrowser, settleTextDropCaret, startImageDrag, startTextDrag } from "../app/commands";
import { perfTrace } from "../app/perf";
import { useI18n } from "../i18n/I18nProvider";
import { cardText, contentBadge, fileSummary, isTextClipped, isWindowsPlatform, pasteQueueBadgeText } from "./cardModel";
import { HistoryActionMenu } from "./HistoryActionMenu";
import { EyeIcon, FileKindIcon } from "./icons";
import { detectOpenableUrl, detectTechnicalContent, isSecretLikeItem, itemDisplayText, toAssetUrl } from "./itemContent";
import { type ItemCallback, useHistoryItemActions } from "./itemActionsContext";
import type { HistoryItem } from "./types";

// The hover image preview's callbacks; points are page coordinates.
export interface ImagePreviewHandlers {
  onImageHoverStart(item: HistoryItem, frame: HTMLElement, point: { x: number; y: number }): void;
  onImagePreviewRequest(item: HistoryItem, frame: HTMLElement, point: { x: number; y: number }): void;
  onImageHoverEnd(item: HistoryItem, point: { x: number; y: number }): void;
  onImagePreviewDismiss(reason: string): void;
}

export interface ClipboardItemCardProps {
  item: HistoryItem;
  isDisabled: boolean;
  isSelected: boolean;
  pasteQueueBadge?: { order: number; count: number } | null;
  technicalContentMonospaceEnabled: boolean;
  historyDisplayLines: number;
  imagePreviewHandlers?: ImagePreviewHandlers;
  imagePreviewTriggerMode?: string;
  // The full text beside a clipped card (the main window's text preview).
  // False: not yet, the pointer rests; the card asks again when it moves.
  onTextPreviewRequest?(request: {
    itemId: number;
    content: string;
    isRichText: boolean;
    monospace: boolean;
    anchorRect: { left: number; top: number; right: number; width: number; height: number };
  }): boolean | void;
  onTextPreviewDismiss?(itemId: number, reason: string): void;
}

const DRAG_THRESHOLD_PX = 10;
const CLICK_SUPPRESSION_MS = 450;
const MENU_CLOSE_DELAY_MS = 240;
const MENU_BUTTON_GUARD_MS = 700;
const CARET_SETTLE_MS = 30;

let renderCount = 0;
let imageRenderCount = 0;

const platformName = () => (typeof navigator !== "undefined" ? navigator.platform ?? "" : "");
const userAgent = () => (typeof navigator !== "undefined" ? navigator.userAgent ?? "" : "");

function accessibleName(kind: string): string {
  if (kind === "image") return "画像履歴を貼り付け";
  if (kind === "file") return "ファイル履歴を貼り付け";
  if (kind === "rich_text") return "書式付きテキスト履歴を貼り付け";
  return "この履歴を貼り付け";
}

function clearSelection() {
  window.getSelection()?.removeAllRanges();
}

function ClipboardItemCardImpl(props: ClipboardItemCardProps) {
  const { item, isDisabled, isSelected } = props;
  const { t } = useI18n();
  const isImage = item.itemKind === "image";
  const isFile = item.itemKind === "file";
  const isRich = item.itemKind === "rich_text";
  const secretLike = isSecretLikeItem(item);
  const nativeTextDrag = isWindowsPlatform(platformName(), userAgent()) && !isImage && !isFile && !secretLike;
  const displayText = itemDisplayText(item);
  const pinned = item.pinnedAt !== null && item.pinnedAt !== undefined;
  const hasOcr = isImage && (item.ocrText ?? "").trim() !== "";

  const link = useMemo(
    () => (isImage || isFile || item.privacyMasked ? null : detectOpenableUrl(item.content)),
    [isImage, isFile, item.privacyMasked, item.content],
  );
  const technical = useMemo(() => (isImage || isFile ? null : detectTechnicalContent(displayText)), [isImage, isFile, displayText]);
  const badge = useMemo(() => contentBadge(item, technical), [item, technical]);
  const files = useMemo(() => (isFile ? fileSummary(item.fileItems) : null), [isFile, item.fileItems]);
  const thumbUrl = useMemo(
    () => (isImage ? toAssetUrl(item.imageThumbnailFilePath || item.imageFilePath) : null),
    [isImage, item.imageThumbnailFilePath, item.imageFilePath],
  );
  const imageStyle = useMemo<CSSProperties | undefined>(() => {
    if (!isImage || !(Number(item.imageWidth) > 0) || !(Number(item.imageHeight) > 0)) return undefined;
    return {
      ["--clipboard-image-max-width" as string]: `${Math.round(Number(item.imageWidth) * 3)}px`,
      ["--clipboard-image-max-height" as string]: `${Math.round(Number(item.imageHeight) * 3)}px`,
    };
  }, [isImage, item.imageWidth, item.imageHeight]);
  const previewHandlers = props.imagePreviewHandlers;
  const clipped = !isImage && !isFile && displayText.trim() !== "" && isTextClipped(displayText, props.historyDisplayLines);
  const monospace = props.technicalContentMonospaceEnabled && Boolean(technical?.monospace);

  const [opening, setOpening] = useState(false);
  const [cardError, setCardError] = useState<string | null>(null);
  const [thumbFailed, setThumbFailed] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const previewAvailable = isImage && Boolean(thumbUrl) && !thumbFailed;
  const previewEnabled = previewAvailable && props.imagePreviewTriggerMode !== "disabled";
  const previewLive = previewEnabled && !isDisabled && !dragging && !menuOpen && Boolean(item.imageFilePath);

  const cardRef = useRef<HTMLElement | null>(null);
  const menuButtonRef = useRef<HTMLButtonElement | null>(null);
  const down = useRef<{ x: number; y: number } | null>(null);
  const last = useRef<{ x: number; y: number } | null>(null);
  const moved = useRef(false);
  const dragCancelledAsClick = useRef(false);
  const suppressUntil = useRef(0);
  const menuButtonUntil = useRef(0);
  const menuCloseTimer = useRef<number | null>(null);
  const imageDragRunning = useRef(false);
  const textDragRunning = useRef(false);
  const propsRef = useRef(props);
  propsRef.current = props;
  const actions = useHistoryItemActions();
  const actionsRef = useRef(actions);
  actionsRef.current = actions;

  renderCount += 1;
  if (isImage) imageRenderCount += 1;
  perfTrace.mark("ClipboardItemCard render", { renderCount, imageRenderCount, isImageItem: isImage, itemKind: item.itemKind });

  const cancelMenuTimer = () => {
    if (menuCloseTimer.current !== null) window.clearTimeout(menuCloseTimer.current);
    menuCloseTimer.current = null;
  };
  const clearPoints = () => {
    down.current = null;
    last.current = null;
    moved.current = false;
    dragCancelledAsClick.current = false;
  };
  const closeMenu = useCallback(() => {
    cancelMenuTimer();
    setMenuOpen((open) => {
      if (open) suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
      return false;
    });
  }, []);

  useEffect(() => setCardError(null), [item.content]);
  useEffect(() => {
    cancelMenuTimer();
    setMenuOpen(false);
    setThumbFailed(false);
    if (isImage) propsRef.current.imagePreviewHandlers?.onImagePreviewDismiss("image-item-changed");
  }, [item.id, item.imageFilePath]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (isImage && !(previewAvailable && !isDisabled && !dragging && !menuOpen)) {
      propsRef.current.imagePreviewHandlers?.onImagePreviewDismiss("image-preview-disabled");
    }
  }, [isImage, previewAvailable, isDisabled, dragging, menuOpen]);
  useEffect(() => () => {
    if (isImage) propsRef.current.imagePreviewHandlers?.onImagePreviewDismiss("image-card-unmount");
  }, [isImage]);
  // The popup is a window above the page: a menu opened under it would be hidden.
  useEffect(() => {
    if (menuOpen) propsRef.current.imagePreviewHandlers?.onImagePreviewDismiss("action-menu-open");
  }, [menuOpen]);
  useEffect(() => {
    if (isDisabled || dragging) setMenuOpen(false);
  }, [isDisabled, dragging]);
  useEffect(() => () => cancelMenuTimer(), []);

  useEffect(() => {
    const onReset = () => {
      cancelMenuTimer();
      clearPoints();
      menuButtonUntil.current = 0;
      suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
      if (isImage) clearSelection();
      setDragging(false);
      setMenuOpen(false);
    };
    window.addEventListener("marlovent-surface-will-hide", onReset);
    return () => window.removeEventListener("marlovent-surface-will-hide", onReset);
  }, [isImage]);

  // Keep the selected card in view, below whatever overlays the region's top.
  useEffect(() => {
    if (!isSelected || menuOpen) return;
    const frame = requestAnimationFrame(() => {
      const card = cardRef.current;
      if (!card) return;
      const region = card.closest(".history-region");
      if (region) {
        const r = region.getBoundingClientRect();
        const c = card.getBoundingClientRect();
        const padTop = parseFloat(getComputedStyle(region).scrollPaddingTop) || 0;
        if (c.top >= r.top + padTop && c.bottom <= r.bottom) return;
      }
      card.scrollIntoView({ block: "nearest", inline: "nearest" });
    });
    return () => cancelAnimationFrame(frame);
  }, [isSelected, menuOpen]);

  const paste = () => void actionsRef.current.onPaste(item);

  const onClick = (e: MouseEvent) => {
    if (isDisabled) return;
    if (menuOpen) {
      e.preventDefault();
      closeMenu();
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      e.preventDefault();
      e.stopPropagation();
      void actionsRef.current.onAddToPasteQueue?.(item);
      return;
    }
    if (moved.current || performance.now() < suppressUntil.current) {
      e.preventDefault();
      moved.current = false;
      return;
    }
    paste();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (isDisabled || e.target !== e.currentTarget) return;
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    if (menuOpen) closeMenu();
    else paste();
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
  const textPreviewWaiting = useRef(false);
  const askTextPreview = () => {
    textPreviewWaiting.current = false;
    const rect = cardRef.current?.getBoundingClientRect();
    if (!clipped || !rect || isDisabled || dragging || menuOpen) return;
    const answer = props.onTextPreviewRequest?.({
      itemId: item.id,
      content: displayText,
      isRichText: item.itemKind === "rich_text",
      monospace,
      anchorRect: { left: rect.left, top: rect.top, right: rect.right, width: rect.width, height: rect.height },
    });
    textPreviewWaiting.current = answer === false;
  };

  const onPointerMove = (e: PointerEvent) => {
    if (isDisabled) return;
    if (textPreviewWaiting.current) askTextPreview();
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
      paste();
    }
    clearPoints();
  };

  const draggableText = !isDisabled && !isImage && !isFile && !secretLike;
  const onDragStart = (e: React.DragEvent) => {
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
  const onDragEnd = (e: React.DragEvent) => {
    setDragging(false);
    clearPoints();
    suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
    if (!isImage && !isFile && e.dataTransfer?.dropEffect !== "none") {
      void actionsRef.current.onTextDragPaste?.(item);
      window.setTimeout(() => void settleTextDropCaret().catch(() => undefined), CARET_SETTLE_MS);
    }
  };

  const toggleMenu = () => {
    cancelMenuTimer();
    setMenuOpen((open) => !open);
  };

  const openLink = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (!link || opening || isDisabled) return;
    setOpening(true);
    setCardError(null);
    void openUrlInBrowser(link)
      .catch((error: unknown) => setCardError(typeof error === "string" && error ? error : "このリンクを開けませんでした"))
      .finally(() => setOpening(false));
  };

  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const startMenuCloseDelay = () => {
    if (!menuOpen) return;
    cancelMenuTimer();
    menuCloseTimer.current = window.setTimeout(closeMenu, MENU_CLOSE_DELAY_MS);
  };

  const classes = [
    "clipboard-card",
    link && "clipboard-card-openable",
    !isImage && !isFile && !isRich && "clipboard-card-text-item",
    isImage && "clipboard-card-image-item",
    isFile && "clipboard-card-file-item",
    isRich && "clipboard-card-rich-text-item",
    dragging && "clipboard-card-dragging",
    pinned && "clipboard-card-pinned",
    isSelected && "clipboard-card-selected",
    props.pasteQueueBadge && "clipboard-card-paste-queue",
    badge && "clipboard-card-has-content-badge",
    menuOpen && "clipboard-card-menu-open",
  ].filter(Boolean).join(" ");

  const title = isImage ? "Drag image to paste" : isFile ? "Click to paste files" : secretLike ? "Click to paste after confirmation" : "Drag to paste";
  const queue = props.pasteQueueBadge ? pasteQueueBadgeText(props.pasteQueueBadge) : null;
  const call = (cb?: ItemCallback) => (cb ? () => cb(item) : undefined);
  const content = (
    <div className={`clipboard-card-content${monospace ? " technical-content" : ""}`}>{cardText(displayText)}</div>
  );

  return (
    <article
      ref={cardRef}
      className={classes}
      role="button"
      tabIndex={isDisabled ? -1 : 0}
      aria-disabled={isDisabled}
      aria-selected={isSelected}
      aria-label={accessibleName(item.itemKind)}
      title={title}
      data-no-drag=""
      data-history-item-id={String(item.id)}
      data-history-item-kind={item.itemKind}
      data-text-preview-enabled={clipped ? "true" : undefined}
      data-image-preview-enabled={previewEnabled ? "true" : undefined}
      data-image-preview-item-id={previewEnabled ? String(item.id) : undefined}
      draggable={draggableText}
      onClick={onClick}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={clearPoints}
      onPointerLeave={() => {
        textPreviewWaiting.current = false;
        startMenuCloseDelay();
        if (clipped) props.onTextPreviewDismiss?.(item.id, "text-card-pointer-leave");
      }}
      onPointerEnter={() => {
        cancelMenuTimer();
        if (!clipped) {
          props.onTextPreviewDismiss?.(item.id, "other-card-pointer-enter");
          return;
        }
        askTextPreview();
      }}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
    >
      {pinned && (
        <span className="clipboard-card-pin-indicator" role="img" aria-label="ピン留め済み" title="ピン留め済み"
          data-tooltip="ピン留め済み" data-tooltip-placement="right" />
      )}
      {queue && (
        <span className="clipboard-card-paste-queue-badge" aria-label={queue.title} title={queue.title} data-tooltip={queue.title}>
          {queue.text}
        </span>
      )}
      {hasOcr && <span className="ocr-card-badge" title="OCRテキストあり" aria-label="OCRテキストあり">OCR</span>}
      {badge && (
        <span className={`content-type-badge content-type-badge-${badge.kind}`} title={badge.title} data-tooltip={badge.title}
          data-tooltip-placement="left" data-no-drag="">
          {badge.kind === "color" && <span className="content-type-color-swatch" style={{ background: badge.color }} />}
          {badge.label}
        </span>
      )}
      {isImage ? (
        <div
          className="clipboard-card-image-frame"
          data-no-drag=""
          onPointerEnter={(e) => {
            if (previewLive) previewHandlers?.onImageHoverStart(item, e.currentTarget, { x: e.clientX, y: e.clientY });
          }}
          onPointerLeave={(e) => previewHandlers?.onImageHoverEnd(item, { x: e.clientX, y: e.clientY })}
        >
          {thumbUrl && !thumbFailed ? (
            <img className="clipboard-card-image-foreground" src={thumbUrl} alt="" draggable={false} loading="lazy"
              decoding="async" style={imageStyle} onError={() => {
                setThumbFailed(true);
                previewHandlers?.onImagePreviewDismiss("image-load-error");
              }} />
          ) : (
            <div className="clipboard-card-image-placeholder" aria-hidden="true" />
          )}
          {previewEnabled && (
            <button
              type="button"
              className="clipboard-card-image-preview-button"
              aria-label="画像プレビュー"
              title="画像プレビュー"
              data-tooltip="画像プレビュー"
              data-tooltip-placement="left"
              data-no-drag=""
              draggable={false}
              onPointerDown={(e) => {
                e.preventDefault();
                e.stopPropagation();
                clearPoints();
              }}
              onClick={(e) => {
                e.preventDefault();
                e.stopPropagation();
                const frame = e.currentTarget.parentElement;
                if (previewLive && frame) previewHandlers?.onImagePreviewRequest(item, frame, { x: e.clientX, y: e.clientY });
              }}
            >
              <EyeIcon />
            </button>
          )}
        </div>
      ) : isFile && files ? (
        <div className="clipboard-card-file-summary">
          <div className="clipboard-card-file-title">
            <span className="clipboard-card-file-icon" aria-hidden="true" data-icon={files.icon}><FileKindIcon icon={files.icon} /></span>
            <span className="clipboard-card-file-name">{files.title}</span>
          </div>
          <div className="clipboard-card-file-detail">{files.detail}</div>
          {files.warning && <div className="clipboard-card-file-warning">{files.warning}</div>}
        </div>
      ) : isRich ? (
        <div className="clipboard-card-rich-text-content">{content}</div>
      ) : (
        content
      )}
      {isRich && (
        <span className="rich-text-format-mark" title="書式付きテキスト" data-tooltip="書式付きテキスト" data-tooltip-placement="left" aria-hidden="true">
          Aa
        </span>
      )}
      <div className="clipboard-card-actions" data-no-drag="">
        {link && (
          <button type="button" className="open-url-button" aria-label={t("history.actions.openInBrowser")}
            title={t("history.actions.openInBrowser")} data-tooltip={t("history.actions.openInBrowser")} data-tooltip-placement="left"
            data-no-drag="" disabled={isDisabled || opening} onPointerDown={stop} onMouseDown={stop} onKeyDown={stop} onClick={openLink}>
            ↗
          </button>
        )}
        <button
          ref={menuButtonRef}
          type="button"
          className="clipboard-card-action-button"
          aria-label={t("history.actions.openMenu")}
          title={t("history.actions.itemActions")}
          data-tooltip={t("history.actions.itemActions")}
          data-tooltip-placement="left"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          data-no-drag=""
          disabled={isDisabled}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.stopPropagation();
            clearPoints();
            suppressUntil.current = 0;
            cancelMenuTimer();
            menuButtonUntil.current = performance.now() + MENU_BUTTON_GUARD_MS;
            if (!isDisabled) toggleMenu();
          }}
          onMouseDown={stop}
          onKeyDown={stop}
          onClick={(e) => {
            e.preventDefault();
            e.stopPropagation();
            if (performance.now() < menuButtonUntil.current) {
              menuButtonUntil.current = 0;
              return;
            }
            if (!isDisabled) toggleMenu();
          }}
        >
          …
        </button>
      </div>
      <HistoryActionMenu
        anchorRef={menuButtonRef}
        isOpen={menuOpen}
        isPinned={pinned}
        isInPasteQueue={Boolean(props.pasteQueueBadge)}
        itemKind={item.itemKind}
        fileItemCount={item.fileItems?.length ?? 0}
        onClose={closeMenu}
        onCopy={() => actions.onCopy(item)}
        onShowDetail={call(actions.onShowDetail)}
        onAddToPasteQueue={call(actions.onAddToPasteQueue)}
        onSaveToCollection={call(actions.onSaveToCollection)}
        onTogglePin={() => actions.onTogglePin(item)}
        onDelete={() => actions.onDelete(item)}
        onCopyPlainText={isRich ? call(actions.onCopyPlainText) : undefined}
        onPastePlainText={isRich ? call(actions.onPastePlainText) : undefined}
        onSaveAsSnippet={!isImage && !isFile ? call(actions.onSaveAsSnippet) : undefined}
        onTransform={!isImage && !isFile ? call(actions.onTransform) : undefined}
        onTranslate={!isImage && !isFile ? call(actions.onTranslateItem) : undefined}
        onRunImageOcr={isImage ? call(actions.onRunImageOcr) : undefined}
        onCopyImageOcrText={hasOcr ? call(actions.onCopyImageOcrText) : undefined}
        onSaveImageOcrText={hasOcr ? call(actions.onSaveImageOcrText) : undefined}
        onCopyPaths={isFile ? call(actions.onCopyFilePaths) : undefined}
        onOpenLocation={isFile ? call(actions.onOpenFileLocation) : undefined}
        onPointerEnter={cancelMenuTimer}
        onPointerLeave={startMenuCloseDelay}
      />
      {cardError && <div className="clipboard-card-error" role="status" aria-live="polite">{cardError}</div>}
    </article>
  );
}

export const ClipboardItemCard = memo(ClipboardItemCardImpl);
