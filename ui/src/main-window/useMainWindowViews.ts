// The main window's views and how it opens them: the view shown and every
// change of it, the history search, the openings by a shortcut and quick
// paste, and what a hiding window resets.
import { type RefObject, useCallback, useRef, useState } from "react";
import { activateMainWindowForInteraction, hideMarloVentFromUi, restoreShortcutNoActivateMode } from "../app/commands";
import type { HistoryItem } from "../history/types";
import type { SettingsSectionId } from "../settings/catalog";
import type { useImagePreview } from "../windows/useImagePreview";
import type { RescueFilter } from "./HistoryListView";
import type { MainWindowModel } from "./mainWindowModel";
import type { AppView, ShortcutOpenPayload } from "./useMainWindowEvents";

const PULSE_MS = 620;

function afterTwoFrames(callback: () => void) {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

export interface SnippetHost {
  showHistory(): void;
  prepareForVariableDialog(): void;
}

export function useViewNavigation(model: MainWindowModel, snippetHostRef: { current: SnippetHost }) {
  const { search, actions, quickPaste, pins, panels, collections, background, editFlow, translation } = model;
  const flags = model.flags;
  const [appView, setAppView] = useState<AppView>("history");
  const [detailItemId, setDetailItemId] = useState<number | null>(null);
  const [rescueStart, setRescueStart] = useState<{ filter: RescueFilter; query: string }>({ filter: "recent", query: "" });
  // Read by the event handlers at the moment they run.
  const view = useRef<AppView>("history");

  // Every change of view goes through here.
  const setView = useCallback(
    (next: AppView) => {
      panels.closeTransform();
      if (next !== "history") {
        panels.tray.close();
        collections.close();
        editFlow.close();
        translation.close();
      }
      if (next !== "detail") setDetailItemId(null);
      if (next !== "quickPaste") quickPaste.clear();
      const body = document.body;
      if (next === "quickPaste") body.dataset.marloventSurface = "quick-paste";
      else if (body.dataset.marloventSurface === "quick-paste") delete body.dataset.marloventSurface;
      const wasHistory = view.current === "history";
      view.current = next;
      setAppView(next);
      search.setHistoryViewShown(next === "history");
      if (next === "history" && !wasHistory && search.loadedOnce) void pins.load();
    },
    [collections, editFlow, panels, pins, quickPaste, search, translation],
  );

  // The section settings open on; none opens them at their first category.
  const [settingsSection, setSettingsSection] = useState<SettingsSectionId | null>(null);
  const openSettings = useCallback(
    (section: SettingsSectionId | null = null) => {
      model.leaveOpening();
      model.closeSearchIfUsed();
      void activateMainWindowForInteraction().catch(() => undefined);
      setSettingsSection(section);
      setView("settings");
    },
    [search, setView],
  );

  const openHistory = useCallback(() => {
    model.stopCycling();
    search.activeSourceAppKey = null;
    setView("history");
    if (search.loadedOnce) search.loading = false;
  }, [search, setView]);

  const openWorkRescue = useCallback(
    (filter: RescueFilter, query: string) => {
      model.leaveOpening();
      model.closeSearchIfUsed();
      void activateMainWindowForInteraction().catch(() => undefined);
      setRescueStart({ filter, query });
      setView("workRescue");
      void background.refreshLikelyLost();
    },
    [background, search, setView],
  );

  const showDetail = useCallback(
    (item: HistoryItem) => {
      if (actions.isRunning()) return;
      flags.repeatCycling = false;
      actions.clearMessages();
      setDetailItemId(item.id);
      setView("detail");
    },
    [actions, setView],
  );

  const detailBack = useCallback(() => {
    flags.repeatCycling = false;
    setView("history");
    if (search.loadedOnce) search.loading = false;
  }, [search, setView]);

  snippetHostRef.current = {
    showHistory: () => {
      if (view.current !== "history") {
        setView("history");
        if (search.loadedOnce) search.loading = false;
      }
    },
    prepareForVariableDialog: () => {
      setView("history");
      model.closeSearchIfUsed();
      panels.tray.close();
      collections.close();
    },
  };


  return { view, appView, detailItemId, rescueStart, settingsSection, setView, openSettings, openHistory, openWorkRescue, showDetail, detailBack };
}

export interface OpeningRefs {
  searchInputRef: RefObject<HTMLInputElement | null>;
  regionRef: RefObject<HTMLElement | null>;
  quickPasteInputRef: RefObject<HTMLInputElement | null>;
  quickPasteSearchPressedRef: { current: boolean };
}

export function useShortcutOpenings(
  model: MainWindowModel,
  nav: { view: { readonly current: AppView }; setView(next: AppView): void },
  refs: OpeningRefs,
  imagePreview: ReturnType<typeof useImagePreview>,
) {
  const { search, actions, quickPaste, panels, collections, snippets, editFlow, preview } = model;
  const flags = model.flags;
  const { view, setView } = nav;
  const { searchInputRef, regionRef, quickPasteInputRef, quickPasteSearchPressedRef } = refs;
  const [pulse, setPulse] = useState(false);
  const pulseTimer = useRef<number | null>(null);

  const focusSearchInput = useCallback((selectText: boolean) => {
    afterTwoFrames(() => {
      const input = searchInputRef.current;
      if (!input) return;
      // Focusing must not scroll the shell: a scroll closes the filter pop-over.
      input.focus({ preventScroll: true });
      if (selectText) input.select();
      else input.setSelectionRange(input.value.length, input.value.length);
    });
  }, []);

  const openHistorySearch = useCallback(
    (options: { selectText?: boolean; pulseIfEmpty?: boolean } = {}) => {
      const wasOpen = search.searchOpen;
      const withPulse = Boolean(options.pulseIfEmpty) && wasOpen && search.searchText === "";
      if (view.current !== "history") setView("history");
      actions.clearMessages();
      if (!wasOpen) search.openSearch();
      void activateMainWindowForInteraction()
        .catch(() => undefined)
        .finally(() => focusSearchInput(options.selectText ?? true));
      if (withPulse) {
        setPulse(false);
        requestAnimationFrame(() => setPulse(true));
        if (pulseTimer.current !== null) window.clearTimeout(pulseTimer.current);
        pulseTimer.current = window.setTimeout(() => setPulse(false), PULSE_MS);
      }
    },
    [actions, focusSearchInput, search, setView],
  );

  const closeHistorySearch = useCallback(() => {
    search.closeSearch();
    setPulse(false);
    if (flags.openedByShortcut) void restoreShortcutNoActivateMode().catch(() => undefined);
  }, [search]);

  const surfaceHideReset = useCallback(
    (reason: string) => {
      model.forgetOpening();
      window.dispatchEvent(new CustomEvent("marlovent-surface-will-hide", { detail: { reason } }));
      model.closeSearchIfUsed();
      setPulse(false);
      search.clearListError();
      actions.setActionError(null);
      panels.tray.close();
      collections.close();
      panels.closeTransform();
      quickPaste.clear();
      snippets.clearErrors();
      preview.close();
      editFlow.close();
    },
    [actions, collections, editFlow, panels, preview, quickPaste, search, snippets],
  );

  const launchOpen = useCallback(
    (payload: ShortcutOpenPayload | null) => {
      setView("history");
      model.openedByLaunchShortcut(payload);
      imagePreview.recordLaunchPoint(payload?.launchPoint);
      setPulse(false);
      preview.close();
      actions.onShortcutOpen();
      void search.launchOpen(payload?.pasteTargetAppKey ?? null).finally(() =>
        afterTwoFrames(() => {
          if (regionRef.current) regionRef.current.scrollTop = 0;
        }),
      );
    },
    [actions, imagePreview, preview, search, setView],
  );

  const quickPasteOpen = useCallback(
    (payload: ShortcutOpenPayload | null) => {
      setView("quickPaste");
      model.openedByQuickPaste();
      search.activeSourceAppKey = payload?.pasteTargetAppKey ?? null;
      model.closeSearchIfUsed();
      setPulse(false);
      actions.onShortcutOpen();
      quickPaste.open();
      quickPasteSearchPressedRef.current = false;
      afterTwoFrames(() => quickPasteInputRef.current?.focus({ preventScroll: true }));
    },
    [actions, quickPaste, search, setView],
  );

  const closeQuickPaste = useCallback(() => {
    search.activeSourceAppKey = null;
    setView("history");
    void hideMarloVentFromUi().catch(() => undefined);
  }, [search, setView]);

  const pasteQuickPasteItem = useCallback(
    async (item: HistoryItem) => {
      if (await actions.paste(item)) setView("history");
    },
    [actions, setView],
  );

  return { pulse, focusSearchInput, openHistorySearch, closeHistorySearch, surfaceHideReset, launchOpen, quickPasteOpen, closeQuickPaste, pasteQuickPasteItem };
}
