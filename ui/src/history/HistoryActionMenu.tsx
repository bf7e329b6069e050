// A card's pop-up menu: the actions for the item's kind, placed beside its
// button inside the window, closed after any action.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { activateMainWindowForInteraction } from "../app/commands";
import { useI18n } from "../i18n/I18nProvider";
import { estimatedMenuHeight, type MenuCallbacks, type MenuEntryId, menuGroups, menuKeyTarget, placeMenu } from "./menuEntries";
import { recordMenuPress } from "./menuPress";

type Callback = () => unknown;

export interface HistoryActionMenuProps {
  anchorRef: RefObject<HTMLElement | null>;
  isOpen: boolean;
  isPinned: boolean;
  isInPasteQueue?: boolean;
  itemKind?: string;
  fileItemCount?: number;
  onClose(): void;
  onCopy: Callback;
  onCopyPlainText?: Callback;
  onPastePlainText?: Callback;
  onShowDetail?: Callback;
  onAddToPasteQueue?: Callback;
  onSaveToCollection?: Callback;
  onSaveAsSnippet?: Callback;
  onTransform?: Callback;
  onRunImageOcr?: Callback;
  onCopyImageOcrText?: Callback;
  onSaveImageOcrText?: Callback;
  onTranslate?: Callback;
  onCopyPaths?: Callback;
  onOpenLocation?: Callback;
  onTogglePin: Callback;
  onDelete: Callback;
  onPointerEnter?(): void;
  onPointerLeave?(): void;
}

const CLOSE_REMOVAL_MS = 130;

function callbackFor(props: HistoryActionMenuProps, id: MenuEntryId): Callback | undefined {
  switch (id) {
    case "copy": return props.onCopy;
    case "copy-plain": return props.onCopyPlainText;
    case "paste-plain": return props.onPastePlainText;
    case "detail": return props.onShowDetail;
    case "tray": return props.onAddToPasteQueue;
    case "library": return props.onSaveAsSnippet ?? props.onSaveToCollection;
    case "transform": return props.onTransform;
    case "ocr-run": return props.onRunImageOcr;
    case "ocr-copy": return props.onCopyImageOcrText;
    case "ocr-save": return props.onSaveImageOcrText;
    case "translate": return props.onTranslate;
    case "open-location": return props.onOpenLocation;
    case "copy-paths": return props.onCopyPaths;
    case "pin": return props.onTogglePin;
    case "delete": return props.onDelete;
  }
}

export function HistoryActionMenu(props: HistoryActionMenuProps) {
  const { t } = useI18n();
  const { isOpen, anchorRef, onClose } = props;
  const [mounted, setMounted] = useState(isOpen);
  const [phase, setPhase] = useState<"open" | "closing">("open");
  const [position, setPosition] = useState({ left: 8, top: 8, placement: "bottom" as "bottom" | "top" });
  const menuRef = useRef<HTMLDivElement | null>(null);
  const busy = useRef(false);
  const pressedByPointer = useRef(false);
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    if (isOpen) {
      setMounted(true);
      setPhase("open");
      return;
    }
    if (!mounted) return;
    setPhase("closing");
    const timer = window.setTimeout(() => setMounted(false), CLOSE_REMOVAL_MS);
    return () => window.clearTimeout(timer);
  }, [isOpen, mounted]);

  const place = useCallback(() => {
    const anchor = anchorRef.current?.getBoundingClientRect();
    if (!anchor) return;
    const menu = menuRef.current;
    const p = propsRef.current;
    const laidOut = menu && menu.offsetHeight > 0;
    const size = laidOut
      ? { width: menu.offsetWidth, height: menu.offsetHeight }
      : { width: Math.min(188, window.innerWidth - 16), height: estimatedMenuHeight(p.itemKind ?? "text", p as MenuCallbacks) };
    setPosition(placeMenu(anchor, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [anchorRef]);

  useLayoutEffect(() => {
    if (!mounted) return;
    place();
    const frame = requestAnimationFrame(place);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [mounted, place]);

  // The first entry takes the keyboard once the menu is in the page: on its
  // first opening that is a render after `isOpen`, so the focus waits for it.
  // A window summoned without the focus gets no keys of its own, so an open
  // menu asks the desktop for them, as a press on a text field does.
  useEffect(() => {
    if (!isOpen || !mounted) return;
    void activateMainWindowForInteraction().catch(() => undefined);
    const frame = requestAnimationFrame(() => menuRef.current?.querySelector<HTMLButtonElement>("button")?.focus({ preventScroll: true }));
    return () => cancelAnimationFrame(frame);
  }, [isOpen, mounted]);

  useEffect(() => {
    if (!isOpen) return;
    const onPointerDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (menuRef.current?.contains(target) || anchorRef.current?.contains(target)) return;
      onClose();
    };
    // A menu taller than the window scrolls within itself without closing.
    const onScroll = (e: Event) => {
      if (e.target instanceof Node && menuRef.current?.contains(e.target)) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        onClose();
        anchorRef.current?.focus();
        return;
      }
      const entries = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
      const at = entries.indexOf(document.activeElement as HTMLButtonElement);
      const next = menuKeyTarget(e.key, at, entries.length);
      if (next === null || at < 0) return;
      e.preventDefault();
      e.stopPropagation();
      entries[next].focus();
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [isOpen, anchorRef, onClose]);

  if (!mounted) return null;

  const run = (id: MenuEntryId) => {
    const callback = callbackFor(propsRef.current, id);
    if (!callback) return;
    busy.current = true;
    let result: unknown;
    try {
      result = callback();
    } catch (error) {
      busy.current = false;
      onClose();
      throw error;
    }
    if (result instanceof Promise) {
      void result.finally(() => {
        busy.current = false;
        onClose();
      }).catch(() => undefined);
    } else {
      busy.current = false;
      onClose();
    }
  };

  const groups = menuGroups({ ...props, itemKind: props.itemKind ?? "text" });
  return createPortal(
    <div
      ref={menuRef}
      className="history-action-menu"
      role="menu"
      aria-label={t("history.actions.menuLabel")}
      data-state={phase}
      data-placement={position.placement}
      data-no-drag=""
      style={{ left: position.left, top: position.top }}
      onPointerEnter={props.onPointerEnter}
      onPointerLeave={props.onPointerLeave}
    >
      {groups.map((group, index) => (
        <div key={group[0].id} className="history-action-menu-group" role="none">
          {index > 0 && <div className="history-action-menu-separator" role="separator" aria-hidden="true" />}
          {group.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="menuitem"
              draggable={false}
              data-no-drag=""
              data-menu-entry={entry.id}
              className={`history-action-menu-option${entry.danger ? " history-action-menu-option-danger" : ""}`}
              onPointerDown={(e) => {
                if (e.button !== 0 || busy.current) return;
                e.preventDefault();
                e.stopPropagation();
                pressedByPointer.current = true;
                // The back end reports surface clicks in physical pixels.
                const scale = window.devicePixelRatio || 1;
                recordMenuPress(e.screenX * scale, e.screenY * scale);
                run(entry.id);
              }}
              onClick={(e) => {
                e.preventDefault();
                e.stopPropagation();
                if (pressedByPointer.current) {
                  pressedByPointer.current = false;
                  return;
                }
                if (!busy.current) run(entry.id);
              }}
            >
              {t(entry.labelKey)}
            </button>
          ))}
        </div>
      ))}
    </div>,
    document.body,
  );
}
