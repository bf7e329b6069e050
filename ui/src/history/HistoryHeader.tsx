// The main window's title bar: the mark and name (a drag handle for the
// frameless window) and the window's buttons.
import { type PointerEvent as ReactPointerEvent, type ReactNode, useCallback, useEffect, useRef } from "react";
import { finishMainWindowDrag, hideMarloVentFromUi, startMainWindowDrag } from "../app/commands";
import { useI18n } from "../i18n/I18nProvider";
import appMark from "./app-mark.svg";
import { CrossIcon, DocumentIcon, FolderIcon, GearIcon, ListIcon, MagnifierIcon, TrayIcon } from "./icons";

export type HeaderView = "history" | "detail" | "settings" | "workRescue";

export interface HistoryHeaderProps {
  view: HeaderView;
  isSearchOpen: boolean;
  hasActiveHistoryFilter: boolean;
  trayCount: number;
  workRescueCandidateCount: number;
  onHoverPreviewDismiss(reason: string): void;
  onToggleSearch(): void;
  onOpenLibrary(): void;
  onOpenTray(): void;
  onOpenWorkRescue(): void;
  onOpenSettings(): void;
  onOpenHistory(): void;
  // Hides the image preview surface before the window hides.
  onHideImagePreview?(): void;
}

const DRAG_LIMIT_MS = 8000;
const NO_DRAG = '[data-no-drag], button, input, textarea, select, a, [role="button"]';
const DRAG_REGION = { "data-window-drag-region": "" };

interface ButtonProps {
  className: string;
  label: string;
  title?: string;
  pressed?: boolean;
  onAction(): void;
  children: ReactNode;
}

function HeaderButton({ className, label, title, pressed, onAction, children }: ButtonProps) {
  const pointerDown = useRef(false);
  return (
    <button
      type="button"
      className={`window-action-button ${className}`}
      aria-label={label}
      aria-pressed={pressed}
      title={title ?? label}
      data-tooltip={label}
      data-tooltip-placement="left"
      data-no-drag=""
      onPointerDown={(e) => {
        if (e.button === 0) pointerDown.current = true;
      }}
      onPointerCancel={() => (pointerDown.current = false)}
      onClick={(e) => {
        const byPointer = pointerDown.current;
        pointerDown.current = false;
        if (byPointer) e.currentTarget.blur();
        onAction();
      }}
    >
      {children}
    </button>
  );
}

export function HistoryHeader(props: HistoryHeaderProps) {
  const { t } = useI18n();
  const closing = useRef(false);
  const endDrag = useRef<(() => void) | null>(null);

  const startDragWatch = useCallback(() => {
    endDrag.current?.();
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      if (endDrag.current === end) endDrag.current = null;
      window.removeEventListener("pointerup", end, true);
      window.removeEventListener("pointercancel", end, true);
      window.removeEventListener("mouseup", end, true);
      window.removeEventListener("blur", end);
      document.removeEventListener("visibilitychange", onHidden);
      window.clearTimeout(timer);
      delete document.body.dataset.windowDragging;
      void finishMainWindowDrag().catch(() => undefined);
    };
    const onHidden = () => document.hidden && end();
    const timer = window.setTimeout(end, DRAG_LIMIT_MS);
    window.addEventListener("pointerup", end, true);
    window.addEventListener("pointercancel", end, true);
    window.addEventListener("mouseup", end, true);
    window.addEventListener("blur", end);
    document.addEventListener("visibilitychange", onHidden);
    document.body.dataset.windowDragging = "true";
    endDrag.current = end;
    return end;
  }, []);

  useEffect(() => () => endDrag.current?.(), []);

  const onHeaderPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    if (e.target instanceof Element && e.target.closest(NO_DRAG)) return;
    e.preventDefault();
    props.onHoverPreviewDismiss("window-drag-start");
    const end = startDragWatch();
    void startMainWindowDrag().catch(() => end());
  };

  const close = (e: { preventDefault(): void; stopPropagation(): void }) => {
    e.preventDefault();
    e.stopPropagation();
    if (closing.current) return;
    closing.current = true;
    props.onHoverPreviewDismiss("header-close");
    try {
      props.onHideImagePreview?.();
    } catch {
      // The surface may be gone already.
    }
    void hideMarloVentFromUi()
      .catch(() => undefined)
      .finally(() => window.setTimeout(() => (closing.current = false), 200));
  };

  const { view } = props;
  const searchLabel = props.isSearchOpen ? t("app.header.closeSearch") : t("app.header.search");
  return (
    <header className="panel-header" onPointerDownCapture={onHeaderPointerDown}>
      <div className="panel-drag-region" {...DRAG_REGION}>
        <span className="app-mark" aria-hidden="true" {...DRAG_REGION}>
          <img className="app-mark-icon" src={appMark} alt="" draggable={false} {...DRAG_REGION} />
        </span>
        <div className="app-title-group" {...DRAG_REGION}>
          <h1 id="app-title" {...DRAG_REGION}>
            <span className="app-title-marlo">Marlo</span>
            <span className="app-title-vent">vent</span>
          </h1>
        </div>
      </div>
      <div className="window-actions" data-no-drag="">
        {view === "history" && (
          <>
            <HeaderButton
              className={`window-search-button${props.isSearchOpen ? " window-search-button-active" : ""}`}
              label={searchLabel}
              title={props.isSearchOpen ? t("app.header.closeSearch") : t("app.header.openSearch")}
              pressed={props.isSearchOpen}
              onAction={props.onToggleSearch}
            >
              <MagnifierIcon />
              {props.hasActiveHistoryFilter && <span className="window-search-filter-badge" aria-hidden="true" />}
            </HeaderButton>
            <HeaderButton className="window-library-button" label={t("app.header.library")} onAction={props.onOpenLibrary}>
              <FolderIcon />
              <span className="window-action-text">{t("app.header.library")}</span>
            </HeaderButton>
            {props.trayCount > 0 && (
              <HeaderButton className="window-tray-button" label={t("app.header.tray", { count: props.trayCount })} onAction={props.onOpenTray}>
                <TrayIcon />
                <span className="window-action-text">{props.trayCount}</span>
              </HeaderButton>
            )}
            {props.workRescueCandidateCount > 0 && (
              <HeaderButton
                className="window-rescue-button"
                label={t("app.header.rescue", { count: props.workRescueCandidateCount })}
                onAction={props.onOpenWorkRescue}
              >
                <DocumentIcon />
                <span className="window-action-text">{props.workRescueCandidateCount}</span>
              </HeaderButton>
            )}
          </>
        )}
        {view === "settings" ? (
          <HeaderButton className="window-settings-button" label={t("app.header.backToHistory")} onAction={props.onOpenHistory}>
            <ListIcon />
          </HeaderButton>
        ) : (
          <HeaderButton className="window-settings-button" label={t("app.header.settings")} onAction={props.onOpenSettings}>
            <GearIcon />
          </HeaderButton>
        )}
        <button
          type="button"
          className="window-action-button window-close-button"
          aria-label={t("app.header.closeWindow")}
          title={t("app.header.closeWindow")}
          data-tooltip={t("app.header.closeWindow")}
          data-tooltip-placement="left"
          data-no-drag=""
          onPointerDown={(e) => e.button === 0 && close(e)}
          onClick={close}
        >
          <CrossIcon />
        </button>
      </div>
    </header>
  );
}
