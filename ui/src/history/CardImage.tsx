// An image card's body and its hover preview: the thumbnail, the button
// that asks for the preview, and the reasons the preview goes away.
import { type CSSProperties, useEffect, useMemo, useState } from "react";
import { EyeIcon } from "./icons";
import { toAssetUrl } from "./itemContent";
import type { HistoryItem } from "./types";

// The hover image preview's callbacks; points are page coordinates.
export interface ImagePreviewHandlers {
  onImageHoverStart(item: HistoryItem, frame: HTMLElement, point: { x: number; y: number }): void;
  onImagePreviewRequest(item: HistoryItem, frame: HTMLElement, point: { x: number; y: number }): void;
  onImageHoverEnd(item: HistoryItem, point: { x: number; y: number }): void;
  onImagePreviewDismiss(reason: string): void;
}

export interface CardImagePreviewInput {
  item: HistoryItem;
  isDisabled: boolean;
  dragging: boolean;
  menuOpen: boolean;
  triggerMode?: string;
  // The handlers as the card's latest props hold them.
  handlers: { readonly current: ImagePreviewHandlers | undefined };
}

export function useCardImagePreview({ item, isDisabled, dragging, menuOpen, triggerMode, handlers }: CardImagePreviewInput) {
  const isImage = item.itemKind === "image";
  const [thumbFailed, setThumbFailed] = useState(false);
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
  const previewAvailable = isImage && Boolean(thumbUrl) && !thumbFailed;
  const previewEnabled = previewAvailable && triggerMode !== "disabled";
  const previewLive = previewEnabled && !isDisabled && !dragging && !menuOpen && Boolean(item.imageFilePath);

  // Another item or image in the same card starts afresh.
  useEffect(() => {
    setThumbFailed(false);
    if (isImage) handlers.current?.onImagePreviewDismiss("image-item-changed");
  }, [item.id, item.imageFilePath]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (isImage && !(previewAvailable && !isDisabled && !dragging && !menuOpen)) {
      handlers.current?.onImagePreviewDismiss("image-preview-disabled");
    }
  }, [isImage, previewAvailable, isDisabled, dragging, menuOpen]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => {
    if (isImage) handlers.current?.onImagePreviewDismiss("image-card-unmount");
  }, [isImage]); // eslint-disable-line react-hooks/exhaustive-deps
  // The popup is a window above the page: a menu opened under it would be hidden.
  useEffect(() => {
    if (menuOpen) handlers.current?.onImagePreviewDismiss("action-menu-open");
  }, [menuOpen]); // eslint-disable-line react-hooks/exhaustive-deps

  return { thumbUrl, thumbFailed, setThumbFailed, imageStyle, previewEnabled, previewLive };
}

export type CardImagePreview = ReturnType<typeof useCardImagePreview>;

export function ImageCardBody(props: {
  item: HistoryItem;
  preview: CardImagePreview;
  handlers?: ImagePreviewHandlers;
  clearPoints(): void;
}) {
  const { item, preview, handlers, clearPoints } = props;
  const { thumbUrl, thumbFailed, setThumbFailed, imageStyle, previewEnabled, previewLive } = preview;
  return (
    <div
      className="clipboard-card-image-frame"
      data-no-drag=""
      onPointerEnter={(e) => {
        if (previewLive) handlers?.onImageHoverStart(item, e.currentTarget, { x: e.clientX, y: e.clientY });
      }}
      onPointerLeave={(e) => handlers?.onImageHoverEnd(item, { x: e.clientX, y: e.clientY })}
    >
      {thumbUrl && !thumbFailed ? (
        <img className="clipboard-card-image-foreground" src={thumbUrl} alt="" draggable={false} loading="lazy"
          decoding="async" style={imageStyle} onError={() => {
            setThumbFailed(true);
            handlers?.onImagePreviewDismiss("image-load-error");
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
            if (previewLive && frame) handlers?.onImagePreviewRequest(item, frame, { x: e.clientX, y: e.clientY });
          }}
        >
          <EyeIcon />
        </button>
      )}
    </div>
  );
}
