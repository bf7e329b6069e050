// The main window's wiring to the world outside its components: the back
// end's events, the host window's, and the page-wide listeners (scrolling,
// tooltips, input method composition, the keys of the history list and of
// quick paste). Each handler reads the view and the flags when it runs.
import { useEffect, useRef } from "react";
import { activateMainWindowForInteraction, getSettings, hideMarloVentFromUi } from "../app/commands";
import { isNativeDialogBusy } from "../app/dialogs";
import { listenOnCurrentWindow, type Unlisten } from "../app/events";
import type { PointerMotion } from "../app/pointerMotion";
import { browserTimers } from "../app/timers";
import { documentVisibility, onceDrawnOrHidden, repeatWhileVisible } from "../app/visibleRhythm";
import type { HostWindow } from "../app/window";
import { currentWindow } from "../app/window";
import { isRecentMenuPress } from "../history/menuPress";
import type { HistoryItem } from "../history/types";
import type { ResolvedLanguage } from "../i18n/translate";
import { historyEscapeHides, historyListKeyAction } from "./historyListKeys";
import type { MainWindowModel } from "./mainWindowModel";
import { belongsToHistoryList, isDialogOrMenuOpen, isTextEntry } from "./pageGuards";
import { handleQuickPasteKey, ownQuickPasteKey } from "./quickPasteKeys";
import { isApplePlatform } from "./selection";
import { clickCandidatePoints, hitTestCard } from "./surfaceClick";
import type { TextExpansionMatch } from "./snippets";
import type { PopupEditRequest } from "./textPreview";

export type AppView = "history" | "detail" | "settings" | "quickPaste" | "workRescue";

export interface ShortcutOpenPayload {
  pasteTargetLabel?: string | null;
  pasteTargetAppKey?: string | null;
  shortcutKeyRepeatSelectEnabled?: boolean | null;
  launchShortcut?: string | null;
  launchPoint?: { x: number; y: number } | null;
}

export interface MainWindowEventHost {
  view: { readonly current: AppView };
  hostWindow: { current: HostWindow | null };
  // The language the back end's notices are worded in when they arrive.
  language: { readonly current: ResolvedLanguage };
  surfaceHideReset: { readonly current: (reason: string) => void };
  quickPasteInput: { readonly current: HTMLInputElement | null };
  // The user pressed into quick paste's search field since it opened.
  quickPasteSearchPressed: { current: boolean };
  pointerMotion: PointerMotion;
  applySettings(settings: Record<string, unknown>): void;
  setView(next: AppView): void;
  launchOpen(payload: ShortcutOpenPayload | null): void;
  quickPasteOpen(payload: ShortcutOpenPayload | null): void;
  openHistorySearch(options?: { selectText?: boolean; pulseIfEmpty?: boolean }): void;
  closeQuickPaste(): void;
  pasteQuickPasteItem(item: HistoryItem): Promise<void>;
}

const IDLE_REFRESH_MS = 60_000;

function afterTwoFrames(callback: () => void) {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

// A click the back end saw on the surface while the window floats without
// the focus, after a shortcut opened it: the card under it is pasted.
async function pasteCardUnderClick(
  model: MainWindowModel,
  view: AppView,
  w: HostWindow | null,
  payload: { screen_x?: number; screen_y?: number } | null,
): Promise<void> {
  const f = model.flags;
  if (f.recording || !f.openedByShortcut || !f.repeatCycling || !f.cardClick || view !== "history") return;
  const x = Number(payload?.screen_x);
  const y = Number(payload?.screen_y);
  if (!Number.isFinite(x) || !Number.isFinite(y) || isRecentMenuPress(x, y)) return;
  const read = async <T,>(get: (() => Promise<T>) | undefined, fallback: T) => {
    try {
      return get ? await get() : fallback;
    } catch {
      return fallback;
    }
  };
  const geometry = {
    innerPosition: await read(w ? () => w.innerPosition() : undefined, null),
    outerPosition: await read(w ? () => w.outerPosition() : undefined, null),
    innerSize: await read(w ? () => w.innerSize() : undefined, null),
    outerSize: await read(w ? () => w.outerSize() : undefined, null),
    scaleFactor: await read(w ? () => w.scaleFactor() : undefined, window.devicePixelRatio || 1),
  };
  const id = hitTestCard(
    clickCandidatePoints(x, y, geometry),
    { width: window.innerWidth, height: window.innerHeight },
    (px, py) => document.elementFromPoint(px, py),
  );
  const item = id === null ? undefined : model.search.visible.find((i) => i.id === id);
  if (item) void model.actions.paste(item);
}

export function useMainWindowEvents(model: MainWindowModel, host: MainWindowEventHost): void {
  const { search, actions, preview, snippets, panels, quickPaste, flags } = model;
  const { view, hostWindow, language, surfaceHideReset, quickPasteInput, quickPasteSearchPressed, pointerMotion } = host;
  const { applySettings, setView, launchOpen, quickPasteOpen, openHistorySearch, closeQuickPaste, pasteQuickPasteItem } = host;
  const quickPasteKeyRef = useRef<(key: string) => void>(() => undefined);

  // Start: settings, the back end's events, the first query, the timers.
  // What the first frame does not show waits until it is on the screen.
  useEffect(() => {
    let live = true;
    // The warm fetch proves the first list current; a hidden start fetches it
    // at once, or a summon would read the list for it.
    const cancelWarmRelease = onceDrawnOrHidden(documentVisibility, afterTwoFrames, search.holdWarmFetch());
    const unlistens: Unlisten[] = [];
    const keep = (p: Promise<Unlisten>) =>
      p.then((u) => (live ? unlistens.push(u) : u())).catch(() => undefined);

    getSettings()
      .then((s) => live && s && applySettings(s))
      .catch(() => undefined);
    search.evaluateQueryTrigger();

    keep(listenOnCurrentWindow("clipboard-history-changed", () => search.scheduleHistoryRefresh()));
    keep(listenOnCurrentWindow("clipboard-save-status", (e) => actions.onSaveStatus(e.payload)));
    keep(listenOnCurrentWindow("clipboard-copy-too-large", (e) => actions.onCopyTooLarge(e.payload, language.current)));
    keep(listenOnCurrentWindow("clipboard-source-paused", (e) => actions.onSourcePaused(e.payload, language.current)));
    keep(listenOnCurrentWindow<{ requestId?: unknown }>("marlovent-text-preview-pointer-enter", (e) => preview.popupPointerEnter(e.payload?.requestId)));
    keep(listenOnCurrentWindow<{ requestId?: unknown }>("marlovent-text-preview-pointer-leave", (e) => preview.popupPointerLeave(e.payload?.requestId)));
    keep(listenOnCurrentWindow<PopupEditRequest>("marlovent-text-preview-edit-request", (e) => e.payload && preview.popupEdit(e.payload)));
    // While a shortcut is being recorded, the back end's shortcut events are
    // the very keys being recorded.
    // Summoned by its shortcut, the window shows under a pointer that has
    // not moved over it: the point the hidden window last saw (the press on
    // its ×) is no place the pointer came from, so no tooltip shows yet.
    const summoned = (payload: ShortcutOpenPayload | null) => {
      pointerMotion.rest();
      document.body.dataset.tooltipSuppressed = "true";
      launchOpen(payload);
    };
    keep(listenOnCurrentWindow<ShortcutOpenPayload>("shortcut-open-history", (e) => !flags.recording && summoned(e.payload)));
    keep(
      listenOnCurrentWindow<ShortcutOpenPayload>("shortcut-repeat-select-next", (e) => {
        const f = flags;
        if (f.recording || isDialogOrMenuOpen()) return;
        if (f.repeatCycling && f.repeatSelect && view.current === "history") search.moveSelection("next", true);
        else summoned(e.payload);
      }),
    );
    keep(listenOnCurrentWindow<ShortcutOpenPayload>("shortcut-open-quick-paste", (e) => !flags.recording && quickPasteOpen(e.payload)));
    keep(listenOnCurrentWindow<{ screen_x?: number; screen_y?: number }>("shortcut-surface-card-click", (e) => void pasteCardUnderClick(model, view.current, hostWindow.current, e.payload)));
    keep(listenOnCurrentWindow("shortcut-open-search", () => openHistorySearch({ pulseIfEmpty: true, selectText: true })));
    keep(
      listenOnCurrentWindow<{ key?: unknown }>("quick-paste-key", (e) => {
        if (typeof e.payload?.key === "string") quickPasteKeyRef.current(e.payload.key);
      }),
    );
    keep(
      listenOnCurrentWindow("marlovent-surface-will-hide", () => {
        surfaceHideReset.current("native-hide");
        if (view.current === "quickPaste") setView("history");
      }),
    );
    keep(
      listenOnCurrentWindow<TextExpansionMatch>("text-expansion-variable-request", (e) => {
        flags.cardClick = true;
        void snippets.onVariableRequest(e.payload);
      }),
    );
    keep(
      listenOnCurrentWindow<{ reason?: unknown }>("text-expansion-failed", (e) =>
        actions.setStatus({
          text: e.payload?.reason === "clipboard_restore_unavailable" ? "元のクリップボードを復元できないため展開を中止しました" : "スニペット展開に失敗しました",
          tone: "error",
          deferClearUntilNextShortcutOpen: true,
        }),
      ),
    );

    currentWindow()
      .then((w) => {
        if (!live) return;
        hostWindow.current = w;
        keep(w.onFocusChanged((focused) => !focused && snippets.onWindowBlur()));
        keep(
          w.onCloseRequested((e) => {
            e.preventDefault();
            if (isNativeDialogBusy()) return;
            surfaceHideReset.current("window-close-request");
            actions.commitAllDeletions();
            void hideMarloVentFromUi().catch(() => undefined);
          }),
        );
      })
      .catch(() => undefined);

    const idleRefresh = () => void search.refreshIfChanged(() => document.visibilityState === "visible");
    // A hidden window is not woken for it; showing refreshes anyway.
    const stopIdleRefresh = repeatWhileVisible(browserTimers, documentVisibility, IDLE_REFRESH_MS, idleRefresh);
    const onPageHide = () => actions.commitAllDeletions();
    window.addEventListener("focus", idleRefresh);
    document.addEventListener("visibilitychange", idleRefresh);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      live = false;
      cancelWarmRelease();
      for (const u of unlistens) u();
      stopIdleRefresh();
      window.removeEventListener("focus", idleRefresh);
      document.removeEventListener("visibilitychange", idleRefresh);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [actions, applySettings, launchOpen, model, openHistorySearch, pointerMotion, quickPasteOpen, search, setView, snippets]);

  // The page comes up under a pointer that may rest on a card or a button.
  useEffect(() => {
    pointerMotion.rest();
    document.body.dataset.tooltipSuppressed = "true";
  }, [pointerMotion]);

  // Page-wide behaviour: no document scroll, tooltip suppression, IME
  // composition, and the keys of the history view.
  useEffect(() => {
    const apple = isApplePlatform(navigator.platform ?? "", navigator.userAgent ?? "");
    const body = document.body;
    const suppressTooltips = () => {
      body.dataset.tooltipSuppressed = "true";
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && focused.closest("[data-tooltip]")) focused.blur();
    };
    const allowTooltips = () => delete body.dataset.tooltipSuppressed;
    // A pressed button keeps the pointer over it: its tooltip, or the one of
    // the button it opened, would cover its neighbours until the pointer
    // leaves it.
    // The press point counts too: the button may give way to another one
    // in its place (the gear turns into the way back).
    let pressed: { element: Element; x: number; y: number } | null = null;
    const onPointerMotion = (e: PointerEvent) => {
      if (!pointerMotion.see(e.screenX, e.screenY)) return;
      if (pressed) {
        const within = e.target instanceof Node && pressed.element.contains(e.target);
        if (within || (Math.abs(e.screenX - pressed.x) < 3 && Math.abs(e.screenY - pressed.y) < 3)) return;
        pressed = null;
      }
      allowTooltips();
    };
    // Focus the keyboard moved shows the tooltips again; focus a click gave
    // leaves them to the pointer.
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof Element && e.target.matches(":focus-visible")) allowTooltips();
    };
    const restPointer = () => {
      pointerMotion.rest();
      suppressTooltips();
    };
    const onScroll = () => window.scrollTo(0, 0);
    const onCompositionStart = () => (flags.composing = true);
    const onCompositionEnd = () => window.setTimeout(() => (flags.composing = false), 0);
    const onPointerDown = (e: PointerEvent) => {
      flags.repeatCycling = false;
      const target = e.target;
      const tooltip = target instanceof Element ? target.closest("[data-tooltip]") : null;
      if (tooltip) {
        pressed = { element: tooltip, x: e.screenX, y: e.screenY };
        body.dataset.tooltipSuppressed = "true";
      }
      if (isTextEntry(target)) void activateMainWindowForInteraction().catch(() => undefined);
      if (target instanceof Element && target.closest(".quick-paste-search-input")) quickPasteSearchPressed.current = true;
      if (!(target instanceof Element)) preview.close("app-pointerdown");
      else if (!target.closest(".clipboard-card, .history-action-menu, .text-quick-preview")) {
        preview.close(target.closest(".panel-header") ? "header-pointerdown" : "app-pointerdown");
      }
    };
    const onWheel = (e: WheelEvent) => {
      if (!(e.target instanceof Element && e.target.closest(".text-quick-preview"))) preview.close("app-wheel");
    };
    const quickPasteKeyHost = {
      quickPaste,
      close: closeQuickPaste,
      paste: (item: HistoryItem) => void pasteQuickPasteItem(item),
      focusInput: () => requestAnimationFrame(() => quickPasteInput.current?.focus({ preventScroll: true })),
    };
    // The keys the back end takes from the application in front while the
    // view floats without the focus: no element of ours is their target.
    quickPasteKeyRef.current = (key: string) => {
      const f = flags;
      if (view.current !== "quickPaste" || f.recording || isDialogOrMenuOpen() || f.composing) return;
      handleQuickPasteKey(
        { key, code: "", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, target: null },
        quickPasteKeyHost,
      );
    };
    const onKeyDown = (e: KeyboardEvent) => {
      const f = flags;
      if (e.key === "Escape") suppressTooltips();
      if (!f.recording && (e.key === "f" || e.key === "F") && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
        e.preventDefault();
        e.stopPropagation();
        openHistorySearch({ pulseIfEmpty: true, selectText: true });
        return;
      }
      if (view.current === "quickPaste") {
        if (e.defaultPrevented || f.recording || isDialogOrMenuOpen() || f.composing) return;
        const handled = handleQuickPasteKey(ownQuickPasteKey(e, quickPasteSearchPressed.current), quickPasteKeyHost);
        if (handled) {
          e.preventDefault();
          e.stopPropagation();
        }
        return;
      }
      if (view.current !== "history") return;
      const action = historyListKeyAction(e, {
        flags: f,
        apple,
        dialogOpen: isDialogOrMenuOpen(),
        onList: belongsToHistoryList(e.target),
        queuedEntries: panels.tray.entries.length,
      });
      const handled = action !== "none";
      if (action === "cycleNext") search.moveSelection("next", true);
      else if (action === "pasteNext") void panels.pasteNext();
      else if (action === "moveNext") search.moveSelection("next", false);
      else if (action === "movePrevious") search.moveSelection("previous", false);
      else if (action === "pasteSelected") {
        const item = search.visible.find((i) => i.id === search.selectedId);
        if (item) void actions.paste(item);
        else {
          search.applySelection(false);
          search.select(search.selectedId);
        }
      }
      if (handled) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    // In the bubbling phase: the page's own Escapes come first.
    const onEscape = (e: KeyboardEvent) => {
      if (view.current !== "history") return;
      if (!historyEscapeHides(e, { flags, dialogOpen: isDialogOrMenuOpen() })) return;
      e.preventDefault();
      void hideMarloVentFromUi().catch(() => undefined);
    };
    window.scrollTo(0, 0);
    window.addEventListener("scroll", onScroll, { passive: true });
    // A hidden window keeps its hover and focus: shown again, the tooltip of
    // the last button pointed at would show before the pointer moves.
    window.addEventListener("marlovent-surface-will-hide", restPointer);
    window.addEventListener("scroll", suppressTooltips, { capture: true, passive: true });
    window.addEventListener("wheel", suppressTooltips, { capture: true, passive: true });
    window.addEventListener("wheel", onWheel, { capture: true, passive: true });
    window.addEventListener("pointermove", onPointerMotion, { capture: true, passive: true });
    window.addEventListener("pointerover", onPointerMotion, { capture: true, passive: true });
    window.addEventListener("focusin", onFocusIn, true);
    window.addEventListener("compositionstart", onCompositionStart, true);
    window.addEventListener("compositionend", onCompositionEnd, true);
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keydown", onEscape);
    return () => {
      window.removeEventListener("scroll", onScroll);
      window.removeEventListener("marlovent-surface-will-hide", restPointer);
      window.removeEventListener("scroll", suppressTooltips, true);
      window.removeEventListener("wheel", suppressTooltips, true);
      window.removeEventListener("wheel", onWheel, true);
      window.removeEventListener("pointermove", onPointerMotion, true);
      window.removeEventListener("pointerover", onPointerMotion, true);
      window.removeEventListener("focusin", onFocusIn, true);
      window.removeEventListener("compositionstart", onCompositionStart, true);
      window.removeEventListener("compositionend", onCompositionEnd, true);
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keydown", onEscape);
      allowTooltips();
    };
  }, [actions, closeQuickPaste, openHistorySearch, panels, pasteQuickPasteItem, pointerMotion, preview, quickPaste, search]);
}
