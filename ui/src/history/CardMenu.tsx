// A history card's actions: the button that opens its link, the button of
// its menu and the menu itself, which closes a moment after the pointer
// leaves both.
import { type MouseEvent, type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { openUrlInBrowser } from "../app/commands";
import { useI18n } from "../i18n/I18nProvider";
import { CLICK_SUPPRESSION_MS } from "./cardDrag";
import { HistoryActionMenu } from "./HistoryActionMenu";
import type { HistoryItemActions, ItemCallback } from "./itemActionsContext";
import type { HistoryItem } from "./types";

const MENU_CLOSE_DELAY_MS = 240;
const MENU_BUTTON_GUARD_MS = 700;

export function useCardMenu(suppressUntil: { current: number }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const menuCloseTimer = useRef<number | null>(null);
  // A press on the menu button toggled the menu; its click must not again.
  const menuButtonUntil = useRef(0);
  const cancelMenuTimer = () => {
    if (menuCloseTimer.current !== null) window.clearTimeout(menuCloseTimer.current);
    menuCloseTimer.current = null;
  };
  const closeMenu = useCallback(() => {
    cancelMenuTimer();
    setMenuOpen((open) => {
      if (open) suppressUntil.current = performance.now() + CLICK_SUPPRESSION_MS;
      return false;
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => cancelMenuTimer(), []);
  const toggleMenu = () => {
    cancelMenuTimer();
    setMenuOpen((open) => !open);
  };
  const startMenuCloseDelay = () => {
    if (!menuOpen) return;
    cancelMenuTimer();
    menuCloseTimer.current = window.setTimeout(closeMenu, MENU_CLOSE_DELAY_MS);
  };
  return { menuOpen, setMenuOpen, cancelMenuTimer, closeMenu, toggleMenu, startMenuCloseDelay, menuButtonUntil };
}

export type CardMenu = ReturnType<typeof useCardMenu>;

// Opening the card's link in the browser, and the error it may leave on the
// card until its content changes.
export function useLinkOpening(link: string | null, isDisabled: boolean, content: string) {
  const [opening, setOpening] = useState(false);
  const [cardError, setCardError] = useState<string | null>(null);
  useEffect(() => setCardError(null), [content]);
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
  return { opening, cardError, openLink };
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function CardActions(props: {
  link: string | null;
  opening: boolean;
  isDisabled: boolean;
  menu: CardMenu;
  menuButtonRef: RefObject<HTMLButtonElement | null>;
  suppressUntil: { current: number };
  clearPoints(): void;
  openLink(e: MouseEvent): void;
}) {
  const { link, opening, isDisabled, menu, menuButtonRef, suppressUntil, clearPoints, openLink } = props;
  const { t } = useI18n();
  return (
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
        aria-expanded={menu.menuOpen}
        data-no-drag=""
        disabled={isDisabled}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          e.stopPropagation();
          clearPoints();
          suppressUntil.current = 0;
          menu.cancelMenuTimer();
          menu.menuButtonUntil.current = performance.now() + MENU_BUTTON_GUARD_MS;
          if (!isDisabled) menu.toggleMenu();
        }}
        onMouseDown={stop}
        onKeyDown={stop}
        onClick={(e) => {
          e.preventDefault();
          e.stopPropagation();
          if (performance.now() < menu.menuButtonUntil.current) {
            menu.menuButtonUntil.current = 0;
            return;
          }
          if (!isDisabled) menu.toggleMenu();
        }}
      >
        …
      </button>
    </div>
  );
}

// The menu offers what the item's kind allows.
export function CardActionMenu(props: {
  item: HistoryItem;
  actions: HistoryItemActions;
  menu: CardMenu;
  anchorRef: RefObject<HTMLButtonElement | null>;
  isPinned: boolean;
  isInPasteQueue: boolean;
  hasOcr: boolean;
}) {
  const { item, actions, menu, anchorRef, isPinned, isInPasteQueue, hasOcr } = props;
  const isImage = item.itemKind === "image";
  const isFile = item.itemKind === "file";
  const isRich = item.itemKind === "rich_text";
  const call = (cb?: ItemCallback) => (cb ? () => cb(item) : undefined);
  return (
    <HistoryActionMenu
      anchorRef={anchorRef}
      isOpen={menu.menuOpen}
      isPinned={isPinned}
      isInPasteQueue={isInPasteQueue}
      itemKind={item.itemKind}
      fileItemCount={item.fileItems?.length ?? 0}
      onClose={menu.closeMenu}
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
      onPointerEnter={menu.cancelMenuTimer}
      onPointerLeave={menu.startMenuCloseDelay}
    />
  );
}
