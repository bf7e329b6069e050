// The root of the main window's page: it owns the history list and its
// search, the selection and keys, the item actions and the status line, and
// turns the back end's events into state changes and commands.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  hideMarloVentFromUi,
} from "../app/commands";
import { useI18n } from "../i18n/I18nProvider";
import type { HostWindow, ResizeDirection } from "../app/window";
import { HistoryHeader } from "../history/HistoryHeader";
import type { HistoryDataChange } from "../settings/settingsModel";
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
import { HistoryListView, SnippetSavePart } from "./HistoryListView";
import { DetailPart, TextOverlays, TransformPart } from "./MainWindowOverlays";
import { QuickPastePanel } from "./QuickPastePanel";
import { useStores } from "../app/useStore";
import { MainWindowModel } from "./mainWindowModel";
import { useWindowGeometry } from "./useWindowGeometry";
import { INITIAL_SETTINGS, mirrorSettings, type MirroredSettings } from "./mirroredSettings";
import { useShortcutOpenings, useViewNavigation } from "./useMainWindowViews";
import { useMainWindowEvents, type AppView } from "./useMainWindowEvents";
import { useImagePreview } from "../windows/useImagePreview";
import { PartSlot, preloadWhenIdle } from "../app/lazyPart";
import { LAZY_PARTS, SettingsView, WorkRescueView } from "./mainWindowParts";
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


export type { AppView };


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
  const { search, actions, quickPaste, pins, rescueResults, panels, snippets, background, editFlow, preview } = model;
  useStores(model.stores);

  // Hover needs a hand on the mouse: under a resting pointer a card's text
  // preview waits for the pointer to move, and so do the tooltips.
  const [pointerMotion] = useState(() => new PointerMotion());
  const quickPasteInputRef = useRef<HTMLInputElement | null>(null);
  // The user pressed into quick paste's search field since it opened.
  const quickPasteSearchPressedRef = useRef(false);
  const [settings, setSettings] = useState<MirroredSettings>(INITIAL_SETTINGS);
  const regionRef = useRef<HTMLElement | null>(null);
  const searchInputRef = useRef<HTMLInputElement | null>(null);

  const { view, appView, detailItemId, rescueStart, settingsSection, setView, openSettings, openHistory, openWorkRescue, showDetail, detailBack } =
    useViewNavigation(model, snippetHostRef);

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

  const flags = model.flags;


  const applySettings = useCallback(
    (s: Record<string, unknown>) => {
      if (typeof s.semanticSearchDefaultMode === "string") search.setDefaultMode(s.semanticSearchDefaultMode);
      search.applyRetention(s.historyRetentionLimit);
      setSettings((old) => mirrorSettings(old, s));
      if (typeof s.pinSuggestionsEnabled === "boolean") pins.setEnabled(s.pinSuggestionsEnabled);
    },
    [pins, search],
  );




  const { pulse, focusSearchInput, openHistorySearch, closeHistorySearch, surfaceHideReset, launchOpen, quickPasteOpen, closeQuickPaste, pasteQuickPasteItem } =
    useShortcutOpenings(model, { view, setView }, { searchInputRef, regionRef, quickPasteInputRef, quickPasteSearchPressedRef }, imagePreview);
  surfaceHideResetRef.current = surfaceHideReset;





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
    // The preview takes the Escape: the window stays.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      preview.close("escape");
    };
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
          <DetailPart model={model} itemId={detailItemId} localAiEnabled={settings.localAiEnabled} onBack={detailBack} />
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
      <TextOverlays model={model} openSettings={openSettings} />
      {startupUpdate && appView === "history" && (
        <UpdateBanner version={startupUpdate.version} onReview={() => openSettings()} onLater={() => setStartupUpdate(null)} />
      )}
      <TransformPart transform={panels.transform} onClose={() => panels.closeTransform()} />
    </div>
  );
}
