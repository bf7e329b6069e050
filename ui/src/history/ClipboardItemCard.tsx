// One history item in the list: a click, Enter or Space pastes it; dragging
// drops its text or image elsewhere; its menu holds the other actions.
import { type KeyboardEvent, memo, type MouseEvent, useEffect, useMemo, useRef } from "react";
import { perfTrace } from "../app/perf";
import { CardMarks, FileCardBody, RichTextCardBody, RichTextMark, TextCardBody } from "./CardBodies";
import { ImageCardBody, type ImagePreviewHandlers, useCardImagePreview } from "./CardImage";
import { CardActionMenu, CardActions, useCardMenu, useLinkOpening } from "./CardMenu";
import { CLICK_SUPPRESSION_MS, clearSelection, useCardDrag } from "./cardDrag";
import { contentBadge, fileSummary, isTextClipped, isWindowsPlatform } from "./cardModel";
import { detectOpenableUrl, detectTechnicalContent, isSecretLikeItem, itemDisplayText } from "./itemContent";
import { useHistoryItemActions } from "./itemActionsContext";
import type { HistoryItem } from "./types";

export type { ImagePreviewHandlers };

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


function ClipboardItemCardImpl(props: ClipboardItemCardProps) {
  const { item, isDisabled, isSelected } = props;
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
  const previewHandlers = props.imagePreviewHandlers;
  const clipped = !isImage && !isFile && displayText.trim() !== "" && isTextClipped(displayText, props.historyDisplayLines);
  const monospace = props.technicalContentMonospaceEnabled && Boolean(technical?.monospace);

  const cardRef = useRef<HTMLElement | null>(null);
  const menuButtonRef = useRef<HTMLButtonElement | null>(null);
  // Clicks until then are what a drag or a menu left behind.
  const suppressUntil = useRef(0);
  const handlersRef = useRef(previewHandlers);
  handlersRef.current = previewHandlers;
  const actions = useHistoryItemActions();
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  const paste = () => void actionsRef.current.onPaste(item);

  const { opening, cardError, openLink } = useLinkOpening(link, isDisabled, item.content);
  const menu = useCardMenu(suppressUntil);
  const { menuOpen, setMenuOpen, cancelMenuTimer, closeMenu, startMenuCloseDelay, menuButtonUntil } = menu;
  const textPreviewWaiting = useRef(false);
  const drag = useCardDrag({
    item, isDisabled, isImage, isFile, secretLike, nativeTextDrag, link, menuOpen, closeMenu, previewHandlers, actionsRef, suppressUntil, paste,
    onMove: () => {
      if (textPreviewWaiting.current) askTextPreview();
    },
  });
  const { dragging, setDragging, clearPoints } = drag;
  const image = useCardImagePreview({
    item, isDisabled, dragging, menuOpen, triggerMode: props.imagePreviewTriggerMode, handlers: handlersRef,
  });

  renderCount += 1;
  if (isImage) imageRenderCount += 1;
  perfTrace.mark("ClipboardItemCard render", { renderCount, imageRenderCount, isImageItem: isImage, itemKind: item.itemKind });

  useEffect(() => {
    cancelMenuTimer();
    setMenuOpen(false);
  }, [item.id, item.imageFilePath]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (isDisabled || dragging) setMenuOpen(false);
  }, [isDisabled, dragging]); // eslint-disable-line react-hooks/exhaustive-deps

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
  }, [isImage]); // eslint-disable-line react-hooks/exhaustive-deps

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
    if (drag.moved.current || performance.now() < suppressUntil.current) {
      e.preventDefault();
      drag.moved.current = false;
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
      data-image-preview-enabled={image.previewEnabled ? "true" : undefined}
      data-image-preview-item-id={image.previewEnabled ? String(item.id) : undefined}
      draggable={drag.draggable}
      onClick={onClick}
      onKeyDown={onKeyDown}
      {...drag.handlers}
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
    >
      <CardMarks pinned={pinned} pasteQueueBadge={props.pasteQueueBadge} hasOcr={hasOcr} badge={badge} />
      {isImage ? (
        <ImageCardBody item={item} preview={image} handlers={previewHandlers} clearPoints={clearPoints} />
      ) : isFile && files ? (
        <FileCardBody files={files} />
      ) : isRich ? (
        <RichTextCardBody text={displayText} monospace={monospace} />
      ) : (
        <TextCardBody text={displayText} monospace={monospace} />
      )}
      {isRich && <RichTextMark />}
      <CardActions
        link={link}
        opening={opening}
        isDisabled={isDisabled}
        menu={menu}
        menuButtonRef={menuButtonRef}
        suppressUntil={suppressUntil}
        clearPoints={clearPoints}
        openLink={openLink}
      />
      <CardActionMenu
        item={item}
        actions={actions}
        menu={menu}
        anchorRef={menuButtonRef}
        isPinned={pinned}
        isInPasteQueue={Boolean(props.pasteQueueBadge)}
        hasOcr={hasOcr}
      />
      {cardError && <div className="clipboard-card-error" role="status" aria-live="polite">{cardError}</div>}
    </article>
  );
}

export const ClipboardItemCard = memo(ClipboardItemCardImpl);
