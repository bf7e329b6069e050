// The hover image popup's page: one image at the size the main window
// chose, wheel zoom and pan, the viewer and close buttons, and the pointer
// reports the main window needs to keep it open.
import { type PointerEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { emitTo, listenOnCurrentWindow, type Unlisten } from "../app/events";
import { currentWindow } from "../app/window";
import { toAssetUrl } from "../history/itemContent";
import { useStoredDocumentTheme } from "../theme/theme";
import { CloseIcon, ExpandIcon } from "./icons";
import { IMAGE_PREVIEW_UPDATE, type ImagePreviewPayload } from "./imagePreviewSurface";
import { payloadFromUrl, samePayload, validPayload } from "./imagePreviewPayload";
import { openImageViewer } from "./imageViewer";
import { type LoadState, useLoadStage } from "./loadState";
import { useBodyClass } from "./ownWindow";
import { hostShell } from "./shell";
import { boundOffsets, IDENTITY, percent, POPUP_LIMITS, POPUP_STEP, type ViewTransform, zoomAbout } from "./viewTransform";

const BADGE_MS = 900;

interface Pan { pointerId: number; startX: number; startY: number; x: number; y: number }

const toMain = (event: string, payload: unknown) => void emitTo("main", event, payload).catch(() => undefined);

export function ImagePreviewWindow() {
  useBodyClass("image-preview-body");
  useStoredDocumentTheme();
  const [payload, setPayload] = useState<ImagePreviewPayload | null>(() => payloadFromUrl(window.location.search));
  const [readyId, setReadyId] = useState<number | null>(null);
  const [retry, setRetry] = useState(0);
  const [state, setState] = useState<LoadState>("idle");
  const [transform, setTransform] = useState<ViewTransform>(IDENTITY);
  const [panning, setPanning] = useState(false);
  const [badgeUntil, setBadgeUntil] = useState(0);
  const [, setTick] = useState(0);
  const frameRef = useRef<HTMLDivElement | null>(null);
  const pan = useRef<Pan | null>(null);
  const payloadRef = useRef(payload);
  payloadRef.current = payload;
  const transformRef = useRef(transform);
  transformRef.current = transform;
  const badgeTimer = useRef<number | null>(null);

  const url = useMemo(() => (payload ? toAssetUrl(payload.imageFilePath) : null), [payload]);
  const loadKey = `${payload?.requestId ?? 0}:${payload?.imageFilePath ?? ""}:${url ?? ""}:${retry}`;

  useEffect(() => {
    setState(payload && url ? "loading" : "idle");
  }, [loadKey]); // eslint-disable-line react-hooks/exhaustive-deps

  const stage = useLoadStage(state, loadKey, () => setState((s) => (s === "loading" ? "failed" : s)));

  useEffect(() => {
    let live = true;
    let unlisten: Unlisten | null = null;
    listenOnCurrentWindow<unknown>(IMAGE_PREVIEW_UPDATE, (e) => {
      const next = validPayload(e.payload);
      if (samePayload(payloadRef.current, next)) return;
      setPayload(next);
      setReadyId(null);
      setTransform(IDENTITY);
      pan.current = null;
      setPanning(false);
    })
      .then((u) => (live ? (unlisten = u) : u()))
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
      if (badgeTimer.current !== null) window.clearTimeout(badgeTimer.current);
    };
  }, []);

  const showBadge = useCallback(() => {
    setBadgeUntil(Date.now() + BADGE_MS);
    if (badgeTimer.current !== null) window.clearTimeout(badgeTimer.current);
    badgeTimer.current = window.setTimeout(() => setTick((t) => t + 1), BADGE_MS + 10);
  }, []);

  const ready = payload !== null && readyId === payload.requestId && state === "ready";

  // Wheel zoom needs a listener that is not passive, to keep the page still.
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return;
    const onWheel = (e: WheelEvent) => {
      const current = payloadRef.current;
      if (!current || !frameRef.current) return;
      e.preventDefault();
      if (!(readyRef.current)) return;
      const box = frameRef.current.getBoundingClientRect();
      const dx = e.clientX - (box.left + box.width / 2);
      const dy = e.clientY - (box.top + box.height / 2);
      const factor = e.deltaY < 0 ? POPUP_STEP : 1 / POPUP_STEP;
      setTransform((t) => zoomAbout(t, factor, dx, dy, box, POPUP_LIMITS));
      showBadge();
    };
    frame.addEventListener("wheel", onWheel, { passive: false });
    return () => frame.removeEventListener("wheel", onWheel);
  }, [payload, showBadge]);
  const readyRef = useRef(ready);
  readyRef.current = ready;

  const close = useCallback(async () => {
    const current = payloadRef.current;
    if (current) toMain("marlovent-image-preview-request-hide", { requestId: current.requestId, imageFilePath: current.imageFilePath });
    setPayload(null);
    setReadyId(null);
    setTransform(IDENTITY);
    try {
      const w = await currentWindow();
      await w.setFocusable(false).catch(() => undefined);
      await w.hide().catch(() => undefined);
    } catch {
      // Nothing to hide without the host.
    }
  }, []);

  const expand = useCallback(() => {
    const current = payloadRef.current;
    if (current) void openImageViewer(hostShell(), current.imageFilePath ?? "", null);
    void close();
  }, [close]);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || transformRef.current.scale <= 1) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    pan.current = { pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, x: transformRef.current.x, y: transformRef.current.y };
    setPanning(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const p = pan.current;
    if (!p || p.pointerId !== e.pointerId || !frameRef.current) return;
    const box = frameRef.current.getBoundingClientRect();
    setTransform((t) => boundOffsets({ ...t, x: p.x + e.clientX - p.startX, y: p.y + e.clientY - p.startY }, box.width, box.height));
  };
  const endPan = (e: PointerEvent<HTMLDivElement>) => {
    const p = pan.current;
    if (!p || p.pointerId !== e.pointerId) return;
    pan.current = null;
    setPanning(false);
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    showBadge();
  };

  const badgeVisible = Date.now() < badgeUntil || Math.abs(transform.scale - 1) > 0.01;
  const report = (event: string) => {
    const current = payloadRef.current;
    if (current) toMain(event, { requestId: current.requestId, imageFilePath: current.imageFilePath });
  };

  return (
    <div
      className="image-preview-window"
      aria-label="Image preview"
      data-no-drag=""
      data-mode="hover"
      // A path the asset route cannot take shows its failed state, never a file: URL.
      data-ready={payload ? "true" : "false"}
      onPointerEnter={() => report("marlovent-image-preview-pointer-enter")}
      onPointerLeave={() => {
        if (!pan.current) report("marlovent-image-preview-pointer-leave");
      }}
    >
      {payload && (
        <div
          ref={frameRef}
          className="image-preview-window-frame"
          data-can-pan={transform.scale > 1 ? "true" : "false"}
          data-panning={panning ? "true" : "false"}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endPan}
          onPointerCancel={endPan}
          onDoubleClick={() => {
            setTransform(IDENTITY);
            showBadge();
          }}
        >
          {url && (
            <img
              key={loadKey}
              className="image-preview-window-image"
              src={url}
              alt=""
              width={payload.width}
              height={payload.height}
              draggable={false}
              style={{ transform: `translate3d(${transform.x}px, ${transform.y}px, 0) scale(${transform.scale})` }}
              onLoad={(e) => {
                const img = e.currentTarget;
                const id = payload.requestId;
                const decoded = typeof img.decode === "function" ? img.decode() : Promise.resolve();
                decoded.then(
                  () => requestAnimationFrame(() => {
                    if (payloadRef.current?.requestId !== id) return;
                    setReadyId(id);
                    setState("ready");
                  }),
                  () => setState("failed"),
                );
              }}
              onError={() => setState("failed")}
            />
          )}
          <button
            type="button"
            className="image-preview-window-control image-preview-window-expand"
            aria-label="大きく表示"
            title="大きく表示"
            data-tooltip="大きく表示"
            data-tooltip-placement="left"
            data-no-drag=""
            draggable={false}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={expand}
          >
            <ExpandIcon />
          </button>
          <button
            type="button"
            className="image-preview-window-control image-preview-window-close"
            aria-label="閉じる"
            title="閉じる"
            data-tooltip="閉じる"
            data-tooltip-placement="left"
            data-no-drag=""
            draggable={false}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => void close()}
          >
            <CloseIcon />
          </button>
          {state === "loading" && stage !== "quiet" && (
            <div className="image-preview-window-state" role="status">
              {stage === "long" ? "画像を読み込んでいます" : "読み込み中"}
            </div>
          )}
          {(state === "failed" || (payload && !url)) && (
            <div className="image-preview-window-state image-preview-window-state-error" role="status">
              <span>画像を表示できませんでした</span>
              <button
                type="button"
                className="image-preview-window-retry"
                onClick={() => {
                  setReadyId(null);
                  setRetry((r) => r + 1);
                }}
              >
                再試行
              </button>
            </div>
          )}
          <div className="image-preview-window-zoom-badge" aria-hidden="true" hidden={!badgeVisible}>
            {percent(transform.scale)}
          </div>
        </div>
      )}
    </div>
  );
}
