// The root of the main window's page: it owns the history list and its
// search, the selection and keys, the item actions and the status line, and
// turns the back end's events into state changes and commands.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  activateMainWindowForInteraction,
  hideMarloVentFromUi,
  restoreShortcutNoActivateMode,
} from "../app/commands";
import { useI18n } from "../i18n/I18nProvider";
import type { HostWindow, ResizeDirection } from "../app/window";
import { HistoryHeader } from "../history/HistoryHeader";
import type { HistoryItem } from "../history/types";
import type { HistoryDataChange } from "../settings/settingsModel";
import type { SettingsSectionId } from "../settings/catalog";
import { scheduleStartupUpdateCheck } from "../updates/startupCheck";
import type { UpdateInfo } from "../updates/updateFlow";
import { UpdateBanner } from "./UpdateBanner";
import { useDocumentTheme } from "../theme/theme";
import { searchCommands } from "./commandBindings";
import { HistorySearch, type SearchCommands } from "./historySearch";
import { browserTimers } from "../app/timers";
import { hostShell } from "../windows/shell";
import { textPreviewPopup } from "./textPreviewPopup";
import { documentVisibility } from "../app/visibleRhythm";
import { PointerMotion } from "../app/pointerMotion";
import { openLibraryWindow } from "./libraryWindow";
import { HistoryListView, type RescueFilter, SnippetSavePart } from "./HistoryListView";
import { QuickPastePanel } from "./QuickPastePanel";
import { useStores } from "../app/useStore";
import { MainWindowModel } from "./mainWindowModel";
import { useWindowGeometry } from "./useWindowGeometry";
import { INITIAL_SETTINGS, mirrorSettings, type MirroredSettings } from "./mirroredSettings";
import { useMainWindowEvents, type AppView, type ShortcutOpenPayload } from "./useMainWindowEvents";
import { useImagePreview } from "../windows/useImagePreview";
import { PartSlot, preloadWhenIdle } from "../app/lazyPart";
import {
  HistoryDetailView, LAZY_PARTS, LocalAiTranslationPanel, PasteTransformPanel, SettingsView, TextEditDialog,
  TextQuickPreview, WorkRescueView,
} from "./mainWindowParts";
import { useSnippetCandidates } from "../windows/useSnippetCandidates";
import "../windows/workRescue.css";

// The main window's first list, asked for as soon as the page's script runs,
// so the call overlaps the first render instead of waiting for its effects.
// The page's search takes the answer with its first query when that query
// is the same; otherwise, and for every later query, it asks afresh.
let firstList: { request: string; answer: ReturnType<SearchCommands["queryHistoryItems"]> } | null = null;

export function askForFirstList(): void {
  // A search in its start state builds the request the window's own will.
  const start = new HistorySearch(
    {
      queryHistoryItems(request) {
        const answer = searchCommands.queryHistoryItems(request);
        answer.catch(() => undefined);
        firstList = { request: JSON.stringify(request), answer };
        return new Promise(() => undefined);
      },
      getHistoryRevision: () => new Promise(() => undefined),
    },
    browserTimers,
  );
  start.evaluateQueryTrigger();
}

const mainSearchCommands: SearchCommands = {
  queryHistoryItems(request) {
    const early = firstList;
    firstList = null;
    return early?.request === JSON.stringify(request) ? early.answer : searchCommands.queryHistoryItems(request);
  },
  getHistoryRevision: () => searchCommands.getHistoryRevision(),
};

// True from the first render where `shown` is, for good: a panel that keeps
// its own state between openings is mounted once it has been opened.
function useOpenedOnce(shown: boolean): boolean {
  const [opened, setOpened] = useState(shown);
  if (shown && !opened) setOpened(true);
  return opened || shown;
}

export type { AppView };

const PULSE_MS = 620;

const RESIZE_HANDLES: [string, ResizeDirection][] = [
  ["top", "North"], ["right", "East"], ["bottom", "South"], ["left", "West"],
  ["top-right", "NorthEast"], ["bottom-right", "SouthEast"], ["bottom-left", "SouthWest"], ["top-left", "NorthWest"],
];

function afterTwoFrames(callback: () => void) {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

function WindowResizeHandles({ windowRef }: { windowRef: { current: HostWindow | null } }) {
  return (
    <div className="resize-handles" aria-hidden="true">
      {RESIZE_HANDLES.map(([edge, direction]) => (
        <div
          key={edge}
          className={`resize-handle resize-handle-${edge}`}
          data-no-drag=""
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.stopPropagation();
            void windowRef.current?.startResizeDragging(direction).catch(() => undefined);
          }}
        />
      ))}
    </div>
  );
}


export function MainWindow() {
  const hostWindow = useRef<HostWindow | null>(null);
  const surfaceHideResetRef = useRef<(reason: string) => void>(() => undefined);
  const hideImagePreviewRef = useRef<(reason?: string) => void>(() => undefined);

  const settingsRef = useRef<MirroredSettings>(INITIAL_SETTINGS);
  // The back end's notices are worded when they arrive, in the language the
  // window shows then.
  const { resolvedLanguage } = useI18n();
  const languageRef = useRef(resolvedLanguage);
  languageRef.current = resolvedLanguage;
  const snippetHostRef = useRef<{ showHistory(): void; prepareForVariableDialog(): void }>({
    showHistory: () => undefined,
    prepareForVariableDialog: () => undefined,
  });
  const [likelyLostCount, setLikelyLostCount] = useState(0);
  const [startupUpdate, setStartupUpdate] = useState<UpdateInfo | null>(null);
  const [model] = useState(
    () =>
      new MainWindowModel(mainSearchCommands, browserTimers, {
        isWindowVisible: async () => (hostWindow.current ? hostWindow.current.isVisible() : true),
        confirm: (message) => window.confirm(message),
        surfaceHideReset: (reason) => surfaceHideResetRef.current(reason),
        hideImagePreview: (reason) => hideImagePreviewRef.current(reason),
        localAiEnabled: () => settingsRef.current.localAiEnabled,
        showHistory: () => snippetHostRef.current.showHistory(),
        prepareForVariableDialog: () => snippetHostRef.current.prepareForVariableDialog(),
        likelyLostCountChanged: (n) => setLikelyLostCount(n),
        viewport: () => ({ width: window.innerWidth, height: window.innerHeight }),
      }, textPreviewPopup(hostShell())),
  );
  const { search, actions, quickPaste, pins, rescueResults, panels, collections, snippets, background, editFlow, preview, translation } = model;
  useStores(model.stores);
  const editOpened = useOpenedOnce(editFlow.source !== null);
  const translationOpened = useOpenedOnce(translation.item !== null);
  const transformOpened = useOpenedOnce(panels.transform.source !== null);

  const [appView, setAppView] = useState<AppView>("history");
  const [detailItemId, setDetailItemId] = useState<number | null>(null);
  const [rescueStart, setRescueStart] = useState<{ filter: RescueFilter; query: string }>({ filter: "recent", query: "" });
  // Hover needs a hand on the mouse: under a resting pointer a card's text
  // preview waits for the pointer to move, and so do the tooltips.
  const [pointerMotion] = useState(() => new PointerMotion());
  const quickPasteInputRef = useRef<HTMLInputElement | null>(null);
  // The user pressed into quick paste's search field since it opened.
  const quickPasteSearchPressedRef = useRef(false);
  const [settings, setSettings] = useState<MirroredSettings>(INITIAL_SETTINGS);
  const [pulse, setPulse] = useState(false);
  const regionRef = useRef<HTMLElement | null>(null);
  const searchInputRef = useRef<HTMLInputElement | null>(null);
  const pulseTimer = useRef<number | null>(null);

  useDocumentTheme(settings.appTheme);
  const imagePreview = useImagePreview(search.visible, {
    isHistoryView: appView === "history",
    isSearchOpen: search.searchOpen,
    appView: appView === "history" ? "history" : "settings",
    imagePreviewKeyboardZoomEnabled: settings.imagePreviewKeyboardZoomEnabled,
    imagePreviewKeyboardZoomKey: settings.imagePreviewKeyboardZoomKey,
    imagePreviewTriggerMode: settings.imagePreviewTriggerMode,
    imagePreviewSize: settings.imagePreviewSize,
  });
  // A reason means a panel or dialog opens over the list: both hover
  // previews go, not only the popup window.
  hideImagePreviewRef.current = (reason) => {
    if (reason !== undefined) {
      imagePreview.controller.dismiss(reason);
      preview.close(reason);
    }
    imagePreview.hide();
  };
  useSnippetCandidates();
  useWindowGeometry();
  settingsRef.current = settings;

  // Values the event handlers read at the moment they run.
  const view = useRef<AppView>("history");
  const flags = model.flags;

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

  const applySettings = useCallback(
    (s: Record<string, unknown>) => {
      if (typeof s.semanticSearchDefaultMode === "string") search.setDefaultMode(s.semanticSearchDefaultMode);
      search.applyRetention(s.historyRetentionLimit);
      setSettings((old) => mirrorSettings(old, s));
      if (typeof s.pinSuggestionsEnabled === "boolean") pins.setEnabled(s.pinSuggestionsEnabled);
    },
    [pins, search],
  );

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
  surfaceHideResetRef.current = surfaceHideReset;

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

  useMainWindowEvents(model, {
    view,
    hostWindow,
    language: languageRef,
    surfaceHideReset: surfaceHideResetRef,
    quickPasteInput: quickPasteInputRef,
    quickPasteSearchPressed: quickPasteSearchPressedRef,
    pointerMotion,
    applySettings,
    setView,
    launchOpen,
    quickPasteOpen,
    openHistorySearch,
    closeQuickPaste,
    pasteQuickPasteItem,
  });


  // History changed from the settings view: deletions, imports and the like.
  const historyDataChanged = useCallback(
    (change: HistoryDataChange) => {
      actions.busyId = null;
      preview.close();
      actions.clearMessages();
      panels.tray.clear();
      editFlow.close();
      search.loading = false;
      if (change.reason === "delete") {
        const scope = change.scope;
        search.removeItems((i) =>
          scope === "all" ? true : scope === "text" ? i.itemKind === "text" || i.itemKind === "rich_text" : i.itemKind === scope,
        );
        search.loadedOnce = true;
      }
      search.scheduleHistoryRefresh(0);
    },
    [actions, editFlow, panels, preview, search],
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




  const openLibrary = useCallback(() => {
    model.leaveOpening();
    imagePreview.controller.dismiss("library-open");
    openLibraryWindow()
      .then(() => hideMarloVentFromUi())
      .catch(() => actions.setStatus({ text: "ライブラリを開けませんでした", tone: "error" }));
  }, [actions, imagePreview, search]);


  // Background work: the likely-lost count from the start, the local-AI
  // chains while local AI is on and the list is not empty.
  useEffect(() => {
    let live = true;
    afterTwoFrames(() => live && background.startLikelyLost(documentVisibility));
    return () => {
      live = false;
      background.dispose();
    };
  }, [background]);
  useEffect(() => scheduleStartupUpdateCheck(browserTimers, setStartupUpdate), []);
  const visibleCount = search.visible.length;
  useEffect(() => {
    background.updateConditions(settings.localAiEnabled, search.loadedOnce, visibleCount);
  }, [background, settings.localAiEnabled, search.loadedOnce, visibleCount]);

  // The text preview closes when the history is not what the user sees.
  const previewBlocked = appView !== "history" || search.searchOpen || actions.busyId !== null;
  useEffect(() => {
    if (previewBlocked) preview.close("state-change");
  }, [preview, previewBlocked]);
  const previewShown = preview.current !== null;
  useEffect(() => {
    if (!previewShown) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && preview.close("escape");
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [preview, previewShown]);

  // The first load, then every return to the history, loads the suggestions.
  const loadedOnce = search.loadedOnce;
  useEffect(() => {
    if (loadedOnce) void pins.load();
  }, [loadedOnce, pins]);
  useEffect(() => {
    if (!loadedOnce) return undefined;
    let stop: (() => void) | null = null;
    let live = true;
    afterTwoFrames(() => {
      if (live) stop = preloadWhenIdle(LAZY_PARTS);
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [loadedOnce]);

  // Input-rescue results follow the view, the source and the debounced query.
  const rescueQualifies = appView === "history" && (search.filter.source === "work_rescue" || search.filter.source === "all");
  const debouncedQuery = search.debouncedEffectiveQuery();
  useEffect(() => {
    rescueResults.update(rescueQualifies, debouncedQuery);
  }, [debouncedQuery, rescueQualifies, rescueResults]);

  const filterActive = search.isFilterActive();

  return (
    <div className={`app-shell${appView === "quickPaste" ? " app-shell-quick-paste" : ""}`} data-view="MainWindow">
      <WindowResizeHandles windowRef={hostWindow} />
      <HistoryHeader
        view={appView === "quickPaste" ? "history" : appView}
        isSearchOpen={search.searchOpen}
        hasActiveHistoryFilter={filterActive}
        trayCount={panels.tray.entries.length}
        workRescueCandidateCount={likelyLostCount}
        onHoverPreviewDismiss={(reason) => imagePreview.controller.dismiss(reason)}
        onToggleSearch={() => (search.searchOpen ? closeHistorySearch() : openHistorySearch({ selectText: true }))}
        onOpenLibrary={openLibrary}
        onOpenTray={() => panels.openTray()}
        onOpenWorkRescue={() => openWorkRescue("lost", "")}
        onOpenSettings={() => openSettings()}
        onOpenHistory={openHistory}
      />
      <main className="panel-body" aria-labelledby="app-title">
        {appView === "quickPaste" ? (
          <QuickPastePanel
            items={quickPaste.candidates}
            selectedItemId={quickPaste.selectedId}
            query={quickPaste.text}
            isLoading={quickPaste.loading}
            error={quickPaste.error ?? actions.actionError}
            searchInputRef={quickPasteInputRef}
            onQueryChange={(text) => quickPaste.setText(text)}
            onPasteItem={(item) => void pasteQuickPasteItem(item)}
            onClose={closeQuickPaste}
          />
        ) : appView === "history" ? (
          <HistoryListView
            model={model}
            settings={settings}
            pulse={pulse}
            searchInputRef={searchInputRef}
            regionRef={regionRef}
            pointerMotion={pointerMotion}
            imagePreviewHandlers={imagePreview.handlers}
            rescueQualifies={rescueQualifies}
            debouncedQuery={debouncedQuery}
            focusSearchInput={focusSearchInput}
            closeHistorySearch={closeHistorySearch}
            openWorkRescue={openWorkRescue}
            openSettings={openSettings}
            showDetail={showDetail}
          />
        ) : appView === "workRescue" ? (
          <>
            <PartSlot>
              <WorkRescueView
                key={`${rescueStart.filter}:${rescueStart.query}`}
                initialFilter={rescueStart.filter}
                initialQuery={rescueStart.query}
                onBack={openHistory}
                onSaveAsSnippet={(source) => snippets.openFromRescue(source)}
              />
            </PartSlot>
            <SnippetSavePart snippets={snippets} />
          </>
        ) : appView === "detail" && detailItemId !== null ? (
          <PartSlot>
            <HistoryDetailView
              itemId={detailItemId}
              disabledItemId={actions.disabledItemId}
              actionMessage={actions.status}
              onBack={detailBack}
              onCopyItem={(item) => actions.copy(item)}
              onPasteItem={(item) => actions.paste(item)}
              onCopyItemAsPlainText={(item) => actions.copyPlainText(item)}
              onPasteItemAsPlainText={(item) => actions.pastePlainText(item)}
              onTransformItem={(item) => panels.openTransform(item)}
              onCopyFilePaths={(item) => actions.copyFilePaths(item)}
              onOpenFileLocation={(item) => actions.openFileLocation(item)}
              onRunImageOcr={(item) => actions.runImageOcr(item)}
              onCopyImageOcrText={(item) => actions.copyImageOcrText(item)}
              onSaveImageOcrText={(item) => actions.saveImageOcrText(item)}
              onTogglePinItem={(item) => actions.togglePin(item)}
              onDeleteItem={(item) => actions.deleteNow(item)}
              onQueueLocalAiAnalysis={settings.localAiEnabled ? (item, options) => actions.queueLocalAiAnalysis(item, options) : undefined}
            />
          </PartSlot>
        ) : (
          <PartSlot>
            <SettingsView
              initialUpdateInfo={startupUpdate}
              initialSection={settingsSection}
              onDismissStartupUpdate={() => setStartupUpdate(null)}
              onSettingsChange={applySettings}
              onRecordingChange={(recording) => (flags.recording = recording)}
              onHistoryDataChanged={historyDataChanged}
            />
          </PartSlot>
        )}
      </main>
      {preview.current?.renderInline && (
        <PartSlot>
          <TextQuickPreview
            content={preview.current.content}
            isRichText={preview.current.isRichText}
            monospace={preview.current.monospace}
            placement={preview.current.placement}
            onPointerEnter={() => preview.pointerEnter()}
            onPointerLeave={() => preview.pointerLeave()}
            onEdit={() => preview.edit()}
          />
        </PartSlot>
      )}
      {editOpened && (
        <PartSlot>
          <TextEditDialog
            source={editFlow.source}
            isBusy={editFlow.busy}
            message={editFlow.message}
            onClose={() => editFlow.close()}
            onCopy={(text) => void editFlow.copy(text)}
            onPaste={(text) => void editFlow.paste(text)}
            onSave={(text) => void editFlow.save(text)}
          />
        </PartSlot>
      )}
      {translationOpened && (
        <PartSlot>
          <LocalAiTranslationPanel
            isOpen={translation.item !== null}
            item={translation.item}
            job={translation.job}
            isStarting={translation.starting}
            isActionBusy={translation.actionBusy}
            message={translation.message}
            onClose={() => translation.close()}
            onStart={(language) => void translation.start(language)}
            onCopy={() => void translation.copy()}
            onPaste={() => void translation.paste()}
            onSave={() => void translation.save()}
            onOpenLocalAiSettings={() => {
              translation.close();
              openSettings("localAi");
            }}
          />
        </PartSlot>
      )}
      {startupUpdate && appView === "history" && (
        <UpdateBanner version={startupUpdate.version} onReview={() => openSettings()} onLater={() => setStartupUpdate(null)} />
      )}
      {transformOpened && (
        <PartSlot>
          <PasteTransformPanel
            source={panels.transform.source}
            isBusy={panels.transform.busy}
            message={panels.transform.message}
            onClose={() => panels.closeTransform()}
            onCopy={(text) => void panels.transform.copy(text)}
            onPaste={(text) => void panels.transform.paste(text)}
            onSave={(text) => void panels.transform.save(text)}
          />
        </PartSlot>
      )}
    </div>
  );
}
