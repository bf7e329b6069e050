// The image viewer: zoom, pan, rotate, reset, copy to the clipboard, close.
// Its size and place outlive the window in local storage.
import { type PointerEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { setImageToClipboard } from "../app/commands";
import { listenOnCurrentWindow, type Unlisten } from "../app/events";
import { currentWindow } from "../app/window";
import { toAssetUrl } from "../history/itemContent";
import { useI18n } from "../i18n/I18nProvider";
import { useStoredDocumentTheme } from "../theme/theme";
import { CloseIcon, CopyIcon, MinusIcon, PlusIcon, ResetIcon, RotateIcon } from "./icons";
import { IMAGE_VIEWER_UPDATE, restoreViewerGeometry, saveViewerGeometry, type ViewerPayload, viewerPayloadFromUrl } from "./imageViewer";
import { type LoadState, useLoadStage } from "./loadState";
import { closeOwnWindow, useBodyClass } from "./ownWindow";
import { boundOffsets, IDENTITY, percent, VIEWER_LIMITS, VIEWER_STEP, type ViewTransform, zoomAbout } from "./viewTransform";

const SAVE_EVERY_MS = 1200;
const MESSAGE_MS = 2200;

interface Pan { pointerId: number; startX: number; startY: number; x: number; y: number }

export function ImageViewerWindow() {
  const { t } = useI18n();
  useBodyClass("image-viewer-body");
  useStoredDocumentTheme();
  const [payload, setPayload] = useState<ViewerPayload | null>(() => viewerPayloadFromUrl(window.location.search));
  const [reload, setReload] = useState(0);
  const [state, setState] = useState<LoadState>("loading");
  const [transform, setTransform] = useState<ViewTransform>(IDENTITY);
  const [panning, setPanning] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const stageRef = useRef<HTMLElement | null>(null);
  const pan = useRef<Pan | null>(null);
  const messageTimer = useRef<number | null>(null);
  const refs = useRef({ payload, transform, state });
  refs.current = { payload, transform, state };

  const url = useMemo(() => (payload ? toAssetUrl(payload.imageFilePath) : null), [payload]);
  const loadKey = `${payload?.imageFilePath ?? ""}:${reload}`;
  useEffect(() => {
    setState(url ? "loading" : "failed");
    setTransform(IDENTITY);
    pan.current = null;
    setPanning(false);
  }, [loadKey, url]);
  const stage = useLoadStage(state, loadKey, () => setState((s) => (s === "loading" ? "failed" : s)));

  // Updates, the geometry restore once, and the geometry saves.
  useEffect(() => {
    let live = true;
    let unlisten: Unlisten | null = null;
    listenOnCurrentWindow<ViewerPayload>(IMAGE_VIEWER_UPDATE, (e) => {
      const p = e.payload;
      if (!p || typeof p.imageFilePath !== "string" || p.imageFilePath.trim() === "") return;
      setPayload({ imageFilePath: p.imageFilePath, itemId: typeof p.itemId === "number" ? p.itemId : null });
      setReload((r) => r + 1);
    })
      .then((u) => (live ? (unlisten = u) : u()))
      .catch(() => undefined);
    let interval: number | null = null;
    let save: (() => void) | null = null;
    currentWindow()
      .then(async (w) => {
        if (!live) return;
        await restoreViewerGeometry(w, window.localStorage);
        save = () => void saveViewerGeometry(w, window.localStorage);
        if (live) interval = window.setInterval(save, SAVE_EVERY_MS);
      })
      .catch(() => undefined);
    return () => {
      live = false;
      unlisten?.();
      if (interval !== null) window.clearInterval(interval);
      save?.();
      if (messageTimer.current !== null) window.clearTimeout(messageTimer.current);
    };
  }, []);

  const bounds = () => ({ width: window.innerWidth, height: window.innerHeight });
  const centre = () => {
    const box = stageRef.current?.getBoundingClientRect();
    return box ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : { x: window.innerWidth / 2, y: window.innerHeight / 2 };
  };
  const zoom = useCallback((factor: number, cx?: number, cy?: number) => {
    const c = centre();
    const dx = (cx ?? c.x) - c.x;
    const dy = (cy ?? c.y) - c.y;
    setTransform((t) => zoomAbout(t, factor, dx, dy, bounds(), VIEWER_LIMITS));
  }, []);
  const reset = useCallback(() => setTransform(IDENTITY), []);
  const rotate = useCallback(() => setTransform((t) => ({ ...t, rotation: (t.rotation + 90) % 360 })), []);

  const say = useCallback((text: string) => {
    setMessage(text);
    if (messageTimer.current !== null) window.clearTimeout(messageTimer.current);
    messageTimer.current = window.setTimeout(() => setMessage(null), MESSAGE_MS);
  }, []);

  const copy = useCallback(async () => {
    const id = refs.current.payload?.itemId;
    if (typeof id !== "number") return;
    try {
      await setImageToClipboard(id);
      say(t("imageViewer.copySuccess"));
    } catch {
      say(t("imageViewer.copyFailed"));
    }
  }, [say, t]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        void closeOwnWindow();
      } else if ((e.ctrlKey || e.metaKey) && (e.key === "c" || e.key === "C")) {
        e.preventDefault();
        e.stopPropagation();
        void copy();
      } else if (e.key === "+" || e.key === "=") {
        e.preventDefault();
        zoom(VIEWER_STEP);
      } else if (e.key === "-") {
        e.preventDefault();
        zoom(1 / VIEWER_STEP);
      } else if (e.key === "0") {
        e.preventDefault();
        reset();
      } else if (e.key === "r" || e.key === "R") {
        e.preventDefault();
        rotate();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [copy, reset, rotate, zoom]);

  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (refs.current.state !== "ready") return;
      e.preventDefault();
      zoom(e.deltaY < 0 ? VIEWER_STEP : 1 / VIEWER_STEP, e.clientX, e.clientY);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [zoom]);

  const onPointerDown = (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || refs.current.transform.scale <= 1) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const t0 = refs.current.transform;
    pan.current = { pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, x: t0.x, y: t0.y };
    setPanning(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLElement>) => {
    const p = pan.current;
    if (!p || p.pointerId !== e.pointerId) return;
    const b = bounds();
    setTransform((t) => boundOffsets({ ...t, x: p.x + e.clientX - p.startX, y: p.y + e.clientY - p.startY }, b.width, b.height));
  };
  const endPan = (e: PointerEvent<HTMLElement>) => {
    if (pan.current?.pointerId !== e.pointerId) return;
    pan.current = null;
    setPanning(false);
  };

  const canCopy = typeof payload?.itemId === "number";
  const button = (label: string, onClick: () => void, icon: React.ReactNode, disabled = false) => (
    <button type="button" className="image-viewer-button" aria-label={label} title={label} data-tooltip={label} disabled={disabled} onClick={onClick}>
      {icon}
    </button>
  );

  return (
    <div className="image-viewer-window" data-ready={state === "ready" ? "true" : undefined}>
      <header className="image-viewer-toolbar" data-no-drag="">
        <div className="image-viewer-title">
          <span>Marlovent</span>
          <strong>{t("imageViewer.title")}</strong>
        </div>
        <div className="image-viewer-actions" data-no-drag="">
          {button(t("imageViewer.zoomOut"), () => zoom(1 / VIEWER_STEP), <MinusIcon />)}
          <span className="image-viewer-scale" aria-hidden="true">{percent(transform.scale)}</span>
          {button(t("imageViewer.zoomIn"), () => zoom(VIEWER_STEP), <PlusIcon />)}
          {button(t("imageViewer.resetView"), reset, <ResetIcon />)}
          {button(t("imageViewer.rotate"), rotate, <RotateIcon />)}
          {button(t("actions.copyImage"), () => void copy(), <CopyIcon />, !canCopy)}
          {button(t("actions.close"), () => void closeOwnWindow(), <CloseIcon />)}
        </div>
      </header>
      <main
        ref={stageRef}
        className="image-viewer-stage"
        data-can-pan={transform.scale > 1 ? "true" : "false"}
        data-panning={panning ? "true" : "false"}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endPan}
        onPointerCancel={endPan}
        onDoubleClick={reset}
      >
        {url && (
          <img
            key={loadKey}
            className="image-viewer-image"
            src={url}
            alt=""
            draggable={false}
            style={{ transform: `translate3d(${transform.x}px, ${transform.y}px, 0) scale(${transform.scale}) rotate(${transform.rotation}deg)` }}
            onLoad={(e) => {
              const path = payload?.imageFilePath;
              const img = e.currentTarget;
              (typeof img.decode === "function" ? img.decode() : Promise.resolve()).then(
                () => refs.current.payload?.imageFilePath === path && setState("ready"),
                () => setState("failed"),
              );
            }}
            onError={() => setState("failed")}
          />
        )}
        {state === "loading" && stage !== "quiet" && (
          <div className="image-viewer-state" role="status">
            <strong>{stage === "long" ? t("imageViewer.loading") : t("common.loading")}</strong>
          </div>
        )}
        {state === "failed" && (
          <div className="image-viewer-state image-viewer-state-error" role="status">
            <strong>{t("imageViewer.failed")}</strong>
            <button type="button" onClick={() => setReload((r) => r + 1)}>{t("actions.retry")}</button>
          </div>
        )}
      </main>
      {message && <div className="image-viewer-message" role="status">{message}</div>}
    </div>
  );
}
