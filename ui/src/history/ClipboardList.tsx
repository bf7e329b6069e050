// The history as a virtualised column of cards: row heights come from the
// display settings, only the rows near the viewport exist.
import { type CSSProperties, type RefObject, useEffect, useMemo, useRef, useState } from "react";
import { perfTrace } from "../app/perf";
import { ClipboardItemCard, type ClipboardItemCardProps, type ImagePreviewHandlers } from "./ClipboardItemCard";
import { imageFrameHeight, listMetrics, rowOffsets, visibleRange } from "./listLayout";
import type { HistoryItem } from "./types";

export interface ClipboardListProps {
  items: readonly HistoryItem[];
  disabledItemId: number | null;
  selectedItemId: number | null;
  pasteQueueBadgeById?: ReadonlyMap<number, { order: number; count: number }>;
  scrollRootRef: RefObject<HTMLElement | null>;
  imagePreviewSize: string;
  historyDisplayDensity: string;
  historyTextSize: string;
  technicalContentMonospaceEnabled: boolean;
  topSafeAreaPx?: number;
  imagePreviewHandlers?: ImagePreviewHandlers;
  imagePreviewTriggerMode?: string;
  onViewportChanged?(reason: "scroll" | "resize" | "items"): void;
  onTextPreviewRequest?: ClipboardItemCardProps["onTextPreviewRequest"];
  onTextPreviewDismiss?: ClipboardItemCardProps["onTextPreviewDismiss"];
}

interface Viewport {
  scrollTop: number;
  width: number;
  height: number;
}

export function ClipboardList(props: ClipboardListProps) {
  const { items, scrollRootRef, topSafeAreaPx = 0 } = props;
  const [viewport, setViewport] = useState<Viewport>({ scrollTop: 0, width: 0, height: 0 });
  const applied = useRef(viewport);
  const frame = useRef<number | null>(null);
  const reason = useRef<"scroll" | "resize" | "items">("items");
  const onViewportChanged = useRef(props.onViewportChanged);
  onViewportChanged.current = props.onViewportChanged;

  const metrics = useMemo(() => listMetrics(props.historyDisplayDensity, props.historyTextSize), [props.historyDisplayDensity, props.historyTextSize]);
  const frameHeight = imageFrameHeight(props.imagePreviewSize, viewport);
  const offsets = useMemo(() => rowOffsets(items.map((i) => i.itemKind), metrics, frameHeight), [items, metrics, frameHeight]);
  const range = visibleRange(offsets, items.length, viewport, topSafeAreaPx);

  useEffect(() => {
    const root = scrollRootRef.current;
    if (!root) return;
    const measure = () => {
      frame.current = null;
      const next = {
        scrollTop: Math.max(0, root.scrollTop),
        width: Math.max(0, root.clientWidth),
        height: Math.max(0, root.clientHeight),
      };
      const prev = applied.current;
      if (next.scrollTop === prev.scrollTop && next.width === prev.width && next.height === prev.height) return;
      applied.current = next;
      setViewport(next);
      perfTrace.mark("scroll viewport update", {
        scrollTop: Math.round(next.scrollTop),
        width: Math.round(next.width),
        height: Math.round(next.height),
        imageFrameHeight: imageFrameHeight(props.imagePreviewSize, next),
      });
      onViewportChanged.current?.(reason.current);
    };
    const request = (why: "scroll" | "resize" | "items") => {
      reason.current = why;
      if (frame.current === null) frame.current = requestAnimationFrame(measure);
    };
    const onScroll = () => request("scroll");
    const onResize = () => request("resize");
    request("items");
    root.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onResize);
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(onResize) : null;
    observer?.observe(root);
    return () => {
      root.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onResize);
      observer?.disconnect();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [scrollRootRef, props.imagePreviewSize]);

  useEffect(() => {
    const id = requestAnimationFrame(() => {
      const root = scrollRootRef.current;
      if (root) {
        const next = { scrollTop: Math.max(0, root.scrollTop), width: root.clientWidth, height: root.clientHeight };
        const prev = applied.current;
        if (next.scrollTop !== prev.scrollTop || next.width !== prev.width || next.height !== prev.height) {
          applied.current = next;
          setViewport(next);
        }
      }
      onViewportChanged.current?.("items");
    });
    return () => cancelAnimationFrame(id);
  }, [items, scrollRootRef]);

  perfTrace.mark("ClipboardList render", { itemCount: items.length, visibleItemCount: range.end - range.start });

  const style = {
    height: topSafeAreaPx + offsets[offsets.length - 1],
    "--clipboard-image-frame-height": `${frameHeight}px`,
    "--history-row-count": metrics.lines,
    "--history-card-text-lines": metrics.lines,
    "--history-text-font-size": `${metrics.fontRem}rem`,
    "--history-card-content-font-size": `${metrics.fontRem}rem`,
    "--history-text-line-height": metrics.lineHeight,
    "--history-card-content-line-height": metrics.lineHeight,
    "--history-card-padding-y": `${metrics.cardPaddingY}px`,
    "--history-card-text-vertical-padding": `${metrics.cardPaddingY}px`,
    "--history-card-min-height": `${metrics.textRowHeight}px`,
  } as CSSProperties;

  const disabled = props.disabledItemId !== null && props.disabledItemId !== undefined;
  const cardProps = (item: HistoryItem): ClipboardItemCardProps => ({
    item,
    isDisabled: disabled,
    isSelected: item.id === props.selectedItemId,
    pasteQueueBadge: props.pasteQueueBadgeById?.get(item.id) ?? null,
    technicalContentMonospaceEnabled: props.technicalContentMonospaceEnabled,
    historyDisplayLines: metrics.lines,
    imagePreviewHandlers: props.imagePreviewHandlers,
    imagePreviewTriggerMode: props.imagePreviewTriggerMode,
    onTextPreviewRequest: props.onTextPreviewRequest,
    onTextPreviewDismiss: props.onTextPreviewDismiss,
  });

  const rows = [];
  for (let i = range.start; i < range.end; i++) {
    const item = items[i];
    rows.push(
      <div key={item.id} className="clipboard-list-item" style={{ top: topSafeAreaPx + offsets[i] }}>
        <ClipboardItemCard {...cardProps(item)} />
      </div>,
    );
  }
  return (
    <div className="clipboard-list" style={style}>
      {rows}
    </div>
  );
}
