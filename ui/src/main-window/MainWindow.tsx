// The root of the main window's page: it owns the history list and its
// search, the selection and keys, the item actions and the status line, and
// turns the back end's events into state changes and commands.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  activateMainWindowForInteraction,
  getSettings,
  hideMarloVentFromUi,
  restoreShortcutNoActivateMode,
} from "../app/commands";
import { isNativeDialogBusy } from "../app/dialogs";
import { useI18n } from "../i18n/I18nProvider";
import { listenOnCurrentWindow, type Unlisten } from "../app/events";
import { currentWindow, type HostWindow, type ResizeDirection } from "../app/window";
import { ClipboardList } from "../history/ClipboardList";
import { type HistoryItemActions, HistoryItemActionsContext } from "../history/itemActionsContext";
import { FloatingSearchOverlay } from "../history/FloatingSearchOverlay";
import { HistoryEmptyState } from "../history/HistoryEmptyState";
import { HistoryHeader } from "../history/HistoryHeader";
import { isRecentMenuPress } from "../history/menuPress";
import type { HistoryItem } from "../history/types";
import type { HistoryDataChange } from "../settings/settingsModel";
import type { SettingsSectionId } from "../settings/catalog";
import { scheduleStartupUpdateCheck } from "../updates/startupCheck";
import type { UpdateInfo } from "../updates/updateFlow";
import { UpdateBanner } from "./UpdateBanner";
import { useDocumentTheme } from "../theme/theme";
import { PasteQueuePanel } from "../panels/PasteQueuePanel";
import { searchCommands } from "./commandBindings";
import type { TextExpansionMatch } from "./snippets";
import { defaultFilter, includesClipboard } from "../history/historyFilter";
import { HistorySearch, type SearchCommands } from "./historySearch";
import { browserTimers } from "../app/timers";
import { hostShell } from "../windows/shell";
import type { PopupEditRequest } from "./textPreview";
import { textPreviewPopup } from "./textPreviewPopup";
import { documentVisibility, repeatWhileVisible } from "../app/visibleRhythm";
import { PointerMotion } from "../app/pointerMotion";
import { openLibraryWindow } from "./libraryWindow";
import { belongsToHistoryList, isDialogOrMenuOpen, isTextEntry } from "./pageGuards";
import { PinSuggestionsBar } from "./PinSuggestionsBar";
import type { PinSuggestion } from "./pinSuggestions";
import { handleQuickPasteKey, ownQuickPasteKey } from "./quickPasteKeys";
import { QuickPastePanel } from "./QuickPastePanel";
import { isApplePlatform, matchesShortcut } from "./selection";
import { clickCandidatePoints, hitTestCard } from "./surfaceClick";
import { useStores } from "../app/useStore";
import { MainWindowModel } from "./mainWindowModel";
import { useWindowGeometry } from "./useWindowGeometry";
import { WorkRescueSearchResults } from "./WorkRescueSearchResults";
import { useImagePreview } from "../windows/useImagePreview";
import { lazyPart, PartSlot, preloadWhenIdle } from "../app/lazyPart";
import { useSnippetCandidates } from "../windows/useSnippetCandidates";
import "../windows/workRescue.css";

// Views and panels the user opens: each loads with its own script, after the
// first list is painted or when it is first shown.
const settingsPart = lazyPart(() => import("../settings/SettingsView"), "SettingsView");
const detailPart = lazyPart(() => import("../history/HistoryDetailView"), "HistoryDetailView");
const rescuePart = lazyPart(() => import("../windows/WorkRescueView"), "WorkRescueView");
const collectionPart = lazyPart(() => import("../panels/CollectionPanel"), "CollectionPanel");
const transformPart = lazyPart(() => import("../panels/PasteTransformPanel"), "PasteTransformPanel");
const snippetSavePart = lazyPart(() => import("../panels/SnippetDialogs"), "SnippetSaveDialog");
const snippetVariablePart = lazyPart(() => import("../panels/SnippetDialogs"), "SnippetVariableDialog");
const translationPart = lazyPart(() => import("../panels/LocalAiTranslationPanel"), "LocalAiTranslationPanel");
const editPart = lazyPart(() => import("../panels/TextEditDialog"), "TextEditDialog");
const quickPreviewPart = lazyPart(() => import("../panels/TextEditDialog"), "TextQuickPreview");
const LAZY_PARTS = [
  settingsPart, detailPart, rescuePart, collectionPart, transformPart, snippetSavePart,
  snippetVariablePart, translationPart, editPart, quickPreviewPart,
];
const SettingsView = settingsPart.Component;
const HistoryDetailView = detailPart.Component;
const WorkRescueView = rescuePart.Component;
const CollectionPanel = collectionPart.Component;
const PasteTransformPanel = transformPart.Component;
const SnippetSaveDialog = snippetSavePart.Component;
const SnippetVariableDialog = snippetVariablePart.Component;
const LocalAiTranslationPanel = translationPart.Component;
const TextEditDialog = editPart.Component;
const TextQuickPreview = quickPreviewPart.Component;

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

export type AppView = "history" | "detail" | "settings" | "quickPaste" | "workRescue";
type RescueFilter = "recent" | "lost" | "search";

interface ShortcutOpenPayload {
  pasteTargetLabel?: string | null;
  pasteTargetAppKey?: string | null;
  shortcutKeyRepeatSelectEnabled?: boolean | null;
  launchShortcut?: string | null;
  launchPoint?: { x: number; y: number } | null;
}

interface MirroredSettings {
  appTheme: string;
  historyDisplayDensity: string;
  historyTextSize: string;
  technicalContentMonospaceEnabled: boolean;
  imagePreviewSize: string;
  imagePreviewTriggerMode: string;
  imagePreviewKeyboardZoomEnabled: boolean;
  imagePreviewKeyboardZoomKey: string;
  launchShortcutKnown: boolean;
  launchShortcut: string | null;
  pinSuggestionsEnabled: boolean;
  localAiEnabled: boolean;
}

const INITIAL_SETTINGS: MirroredSettings = {
  appTheme: "standard",
  historyDisplayDensity: "standard",
  historyTextSize: "medium",
  technicalContentMonospaceEnabled: true,
  imagePreviewSize: "medium",
  imagePreviewTriggerMode: "instant_hover",
  imagePreviewKeyboardZoomEnabled: true,
  imagePreviewKeyboardZoomKey: "z",
  launchShortcutKnown: false,
  launchShortcut: null,
  pinSuggestionsEnabled: true,
  localAiEnabled: false,
};

const IDLE_REFRESH_MS = 60_000;
const PULSE_MS = 620;
const SEARCH_TOP_SAFE_AREA_PX = 54;
const PIN_SUGGESTIONS_SAFE_AREA_PX = 88;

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

function HistorySkeleton() {
  return (
    <div className="history-skeleton" role="status" aria-label="コピー履歴を読み込み中">
      <span className="visually-hidden">コピー履歴を読み込み中</span>
      <div className="history-skeleton-card" />
      <div className="history-skeleton-card" />
      <div className="history-skeleton-card" />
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
  const quickPasteKeyRef = useRef<(key: string) => void>(() => undefined);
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
      setSettings((old) => ({
        appTheme: typeof s.appTheme === "string" ? s.appTheme : old.appTheme,
        historyDisplayDensity: typeof s.historyDisplayDensity === "string" ? s.historyDisplayDensity : old.historyDisplayDensity,
        historyTextSize: typeof s.historyTextSize === "string" ? s.historyTextSize : old.historyTextSize,
        technicalContentMonospaceEnabled:
          typeof s.technicalContentMonospaceEnabled === "boolean" ? s.technicalContentMonospaceEnabled : old.technicalContentMonospaceEnabled,
        imagePreviewSize: typeof s.imagePreviewSize === "string" ? s.imagePreviewSize : old.imagePreviewSize,
        imagePreviewTriggerMode: typeof s.imagePreviewTriggerMode === "string" ? s.imagePreviewTriggerMode : old.imagePreviewTriggerMode,
        imagePreviewKeyboardZoomEnabled:
          typeof s.imagePreviewKeyboardZoomEnabled === "boolean" ? s.imagePreviewKeyboardZoomEnabled : old.imagePreviewKeyboardZoomEnabled,
        imagePreviewKeyboardZoomKey:
          typeof s.imagePreviewKeyboardZoomKey === "string" ? s.imagePreviewKeyboardZoomKey : old.imagePreviewKeyboardZoomKey,
        launchShortcutKnown: "launchShortcut" in s,
        launchShortcut: typeof s.launchShortcut === "string" ? s.launchShortcut : null,
        pinSuggestionsEnabled: typeof s.pinSuggestionsEnabled === "boolean" ? s.pinSuggestionsEnabled : old.pinSuggestionsEnabled,
        localAiEnabled: typeof s.localAiEnabled === "boolean" ? s.localAiEnabled : old.localAiEnabled,
      }));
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

  const pasteItem = useCallback((item: HistoryItem) => actions.paste(item), [actions]);

  const onSurfaceCardClick = useCallback(
    async (payload: { screen_x?: number; screen_y?: number } | null) => {
      const f = flags;
      if (f.recording || !f.openedByShortcut || !f.repeatCycling || !f.cardClick || view.current !== "history") return;
      const x = Number(payload?.screen_x);
      const y = Number(payload?.screen_y);
      if (!Number.isFinite(x) || !Number.isFinite(y) || isRecentMenuPress(x, y)) return;
      const w = hostWindow.current;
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
      const item = id === null ? undefined : search.visible.find((i) => i.id === id);
      if (item) void actions.paste(item);
    },
    [actions, search],
  );

  // Start: settings, the back end's events, the first query, the timers.
  // What the first frame does not show waits until it is on the screen.
  useEffect(() => {
    let live = true;
    const releaseWarm = search.holdWarmFetch();
    afterTwoFrames(() => live && releaseWarm());
    const unlistens: Unlisten[] = [];
    const keep = (p: Promise<Unlisten>) =>
      p.then((u) => (live ? unlistens.push(u) : u())).catch(() => undefined);

    getSettings()
      .then((s) => live && s && applySettings(s))
      .catch(() => undefined);
    search.evaluateQueryTrigger();

    keep(listenOnCurrentWindow("clipboard-history-changed", () => search.scheduleHistoryRefresh()));
    keep(listenOnCurrentWindow("clipboard-save-status", (e) => actions.onSaveStatus(e.payload)));
    keep(listenOnCurrentWindow("clipboard-copy-too-large", (e) => actions.onCopyTooLarge(e.payload, languageRef.current)));
    keep(listenOnCurrentWindow<{ requestId?: unknown }>("marlovent-text-preview-pointer-enter", (e) => preview.popupPointerEnter(e.payload?.requestId)));
    keep(listenOnCurrentWindow<{ requestId?: unknown }>("marlovent-text-preview-pointer-leave", (e) => preview.popupPointerLeave(e.payload?.requestId)));
    keep(listenOnCurrentWindow<PopupEditRequest>("marlovent-text-preview-edit-request", (e) => e.payload && preview.popupEdit(e.payload)));
    // While a shortcut is being recorded, the back end's shortcut events are
    // the very keys being recorded.
    keep(listenOnCurrentWindow<ShortcutOpenPayload>("shortcut-open-history", (e) => !flags.recording && launchOpen(e.payload)));
    keep(
      listenOnCurrentWindow<ShortcutOpenPayload>("shortcut-repeat-select-next", (e) => {
        const f = flags;
        if (f.recording || isDialogOrMenuOpen()) return;
        if (f.repeatCycling && f.repeatSelect && view.current === "history") search.moveSelection("next", true);
        else launchOpen(e.payload);
      }),
    );
    keep(listenOnCurrentWindow<ShortcutOpenPayload>("shortcut-open-quick-paste", (e) => !flags.recording && quickPasteOpen(e.payload)));
    keep(listenOnCurrentWindow("shortcut-surface-card-click", (e) => void onSurfaceCardClick(e.payload)));
    keep(listenOnCurrentWindow("shortcut-open-search", () => openHistorySearch({ pulseIfEmpty: true, selectText: true })));
    keep(
      listenOnCurrentWindow("quick-paste-key", (e) => {
        if (typeof e.payload?.key === "string") quickPasteKeyRef.current(e.payload.key);
      }),
    );
    keep(
      listenOnCurrentWindow("marlovent-surface-will-hide", () => {
        surfaceHideResetRef.current("native-hide");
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
      listenOnCurrentWindow("text-expansion-failed", (e) =>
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
            surfaceHideResetRef.current("window-close-request");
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
      for (const u of unlistens) u();
      stopIdleRefresh();
      window.removeEventListener("focus", idleRefresh);
      document.removeEventListener("visibilitychange", idleRefresh);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [actions, applySettings, launchOpen, onSurfaceCardClick, openHistorySearch, quickPasteOpen, search, setView, snippets]);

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
      if (target instanceof Element && target.closest(".quick-paste-search-input")) quickPasteSearchPressedRef.current = true;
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
      focusInput: () => requestAnimationFrame(() => quickPasteInputRef.current?.focus({ preventScroll: true })),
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
        const handled = handleQuickPasteKey(ownQuickPasteKey(e, quickPasteSearchPressedRef.current), quickPasteKeyHost);
        if (handled) {
          e.preventDefault();
          e.stopPropagation();
        }
        return;
      }
      if (e.defaultPrevented || view.current !== "history" || f.recording || isDialogOrMenuOpen() || f.composing || e.isComposing) return;
      let handled = false;
      if (f.repeatCycling && f.repeatSelect && matchesShortcut(e, f.launchShortcut, apple)) {
        search.moveSelection("next", true);
        handled = true;
      } else if (belongsToHistoryList(e.target)) {
        const plain = !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
        if (e.key === "Enter" && e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey && panels.tray.entries.length > 0) {
          void panels.pasteNext();
          handled = true;
        } else if (e.key === "ArrowDown") {
          search.moveSelection("next", false);
          handled = true;
        } else if (e.key === "ArrowUp") {
          search.moveSelection("previous", false);
          handled = true;
        } else if (e.key === "Enter" && plain) {
          const item = search.visible.find((i) => i.id === search.selectedId);
          if (item) void actions.paste(item);
          else {
            search.applySelection(false);
            search.select(search.selectedId);
          }
          handled = true;
        }
      }
      if (handled) {
        e.preventDefault();
        e.stopPropagation();
      }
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
      allowTooltips();
    };
  }, [actions, closeQuickPaste, openHistorySearch, panels, pasteQuickPasteItem, pointerMotion, preview, quickPaste, search]);

  const onRegionScroll = useCallback(() => {
    preview.close("history-scroll");
    const r = regionRef.current;
    if (r) search.checkLoadMore(r.scrollHeight - r.scrollTop - r.clientHeight);
  }, [preview, search]);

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

  const snippetSaveDialog = snippets.draft && (
    <PartSlot>
      <SnippetSaveDialog
        draft={snippets.draft}
        isBusy={snippets.busy}
        isAiBusy={snippets.aiBusy}
        error={snippets.error}
        canGenerateWithAi={snippets.canGenerateWithAi()}
        onChange={(draft) => snippets.edit(draft)}
        onCancel={() => snippets.cancel()}
        onSave={() => void snippets.save()}
        onGenerateWithAi={() => void snippets.generateWithAi()}
      />
    </PartSlot>
  );

  const pinSuggestion = useCallback(
    async (s: PinSuggestion) => {
      if (await actions.togglePin(s.item)) {
        pins.remove(s.item.id);
        void pins.load();
      }
    },
    [actions, pins],
  );

  const dismissSuggestion = useCallback(
    async (s: PinSuggestion) => {
      if (actions.isRunning()) return;
      actions.busyId = s.item.id;
      actions.clearMessages();
      try {
        await pins.dismiss(s.item.id);
        pins.remove(s.item.id);
        actions.setStatus({ text: "候補から外しました", tone: "success" });
        void pins.load();
      } catch (error) {
        actions.setStatus({ text: typeof error === "string" && error ? error : "候補を更新できませんでした", tone: "error" });
      } finally {
        actions.busyId = null;
        actions.setActionError(actions.actionError);
      }
    },
    [actions, pins],
  );

  const openLibrary = useCallback(() => {
    model.leaveOpening();
    imagePreview.controller.dismiss("library-open");
    openLibraryWindow()
      .then(() => hideMarloVentFromUi())
      .catch(() => actions.setStatus({ text: "ライブラリを開けませんでした", tone: "error" }));
  }, [actions, imagePreview, search]);

  const itemActions = useMemo(
    (): HistoryItemActions => ({
      onPaste: pasteItem,
      onCopy: (item: HistoryItem) => actions.copy(item),
      onCopyPlainText: (item: HistoryItem) => actions.copyPlainText(item),
      onPastePlainText: (item: HistoryItem) => actions.pastePlainText(item),
      onCopyFilePaths: (item: HistoryItem) => actions.copyFilePaths(item),
      onTextDragPaste: (item: HistoryItem) => actions.recordTextDragPaste(item),
      onOpenFileLocation: (item: HistoryItem) => actions.openFileLocation(item),
      onRunImageOcr: (item: HistoryItem) => actions.runImageOcr(item),
      onCopyImageOcrText: (item: HistoryItem) => actions.copyImageOcrText(item),
      onSaveImageOcrText: (item: HistoryItem) => actions.saveImageOcrText(item),
      onTogglePin: (item: HistoryItem) => actions.togglePin(item),
      onDelete: (item: HistoryItem) => actions.deleteWithUndo(item),
      onShowDetail: showDetail,
      onAddToPasteQueue: (item: HistoryItem) => panels.addToTray(item),
      onTransform: (item: HistoryItem) => panels.openTransform(item),
      onSaveToCollection: (item: HistoryItem) => collections.openForSave(item),
      onSaveAsSnippet: (item: HistoryItem) => void snippets.openFromHistoryItem(item),
      onTranslateItem: (item: HistoryItem) => translation.open(item),
    }),
    [actions, collections, panels, pasteItem, showDetail, snippets, translation],
  );
  const trayEntries = panels.tray.entries;
  const trayBadges = useMemo(() => panels.tray.badges(), [panels, trayEntries]);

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
  const hasQuery = search.searchOpen && search.searchText.trim() !== "";
  const errorLine = search.listError ?? actions.actionError;
  const status = actions.status;
  const showPinBar =
    settings.pinSuggestionsEnabled &&
    !search.searchOpen &&
    !filterActive &&
    errorLine === null &&
    pins.list.length > 0 &&
    search.visible.length > 0;
  // The room the search overlay or the pin bar covers goes above whatever
  // the region shows first: the rescue results when they show, else the list.
  const topSafeAreaPx = search.searchOpen ? SEARCH_TOP_SAFE_AREA_PX : showPinBar ? PIN_SUGGESTIONS_SAFE_AREA_PX : 0;
  const statusLine = status && (
    <div className={`history-action-status history-action-status-${status.tone}`} role="status" aria-live="polite">
      <span className="history-action-status-text">{status.text}</span>
      {status.action && (
        <button type="button" className="history-action-status-action" data-no-drag="" onClick={status.action.onClick}>
          {status.action.label}
        </button>
      )}
    </div>
  );

  return (
    <div className={`app-shell${appView === "quickPaste" ? " app-shell-quick-paste" : ""}`} data-view="MainWindow">
      <WindowResizeHandles windowRef={hostWindow} />
      <HistoryHeader
        view={appView === "quickPaste" ? "history" : appView}
        isSearchOpen={search.searchOpen}
        hasActiveHistoryFilter={filterActive}
        trayCount={trayEntries.length}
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
          <>
            {search.searchOpen && (
              <FloatingSearchOverlay
                value={search.searchText}
                inputRef={searchInputRef}
                pulse={pulse}
                filter={search.filter}
                defaultSearchMode={search.defaultMode}
                isFilterActive={filterActive}
                onChange={(text) => search.setSearchText(text)}
                onClearOrClose={() => {
                  if (search.searchText !== "") {
                    search.setSearchText("");
                    search.clearListError();
                    search.loading = false;
                    focusSearchInput(true);
                    if (!search.loadedOnce) void search.runHistoryQuery("", { showLoading: true });
                  } else closeHistorySearch();
                }}
                onFilterChange={(filter) => search.setFilter(filter)}
                onFilterClear={() => search.setFilter(defaultFilter(search.defaultMode))}
              />
            )}
            {errorLine && <div className="error-message">{errorLine}</div>}
            {showPinBar && (
              <PinSuggestionsBar
                suggestions={pins.list}
                disabled={actions.isRunning()}
                onPin={(s) => void pinSuggestion(s)}
                onDismiss={(s) => void dismissSuggestion(s)}
              />
            )}
            <section
              ref={regionRef}
              className={`history-region${search.searchOpen ? " history-region-search-open" : ""}${showPinBar ? " history-region-pin-suggestions-open" : ""}`}
              aria-label="コピー履歴"
              onScrollCapture={onRegionScroll}
            >
              {rescueQualifies && (
                <WorkRescueSearchResults
                  topSafeAreaPx={topSafeAreaPx}
                  groups={rescueResults.groups}
                  query={debouncedQuery}
                  isLoading={rescueResults.loading}
                  error={rescueResults.error}
                  onOpenRescue={() => {
                    const q = search.searchText.trim();
                    openWorkRescue(q !== "" ? "search" : "lost", q);
                  }}
                />
              )}
              {includesClipboard(search.filter) &&
                (search.loading && !search.loadedOnce ? (
                  <HistorySkeleton />
                ) : search.visible.length > 0 ? (
                  <>
                    <HistoryItemActionsContext.Provider value={itemActions}>
                      <ClipboardList
                        items={search.visible}
                        disabledItemId={actions.disabledItemId}
                        selectedItemId={search.selectedId}
                        pasteQueueBadgeById={trayBadges}
                        scrollRootRef={regionRef}
                        imagePreviewSize={settings.imagePreviewSize}
                        historyDisplayDensity={settings.historyDisplayDensity}
                        historyTextSize={settings.historyTextSize}
                        technicalContentMonospaceEnabled={settings.technicalContentMonospaceEnabled}
                        topSafeAreaPx={rescueQualifies ? 0 : topSafeAreaPx}
                        onViewportChanged={onRegionScroll}
                        imagePreviewHandlers={imagePreview.handlers}
                        imagePreviewTriggerMode={settings.imagePreviewTriggerMode}
                        onTextPreviewRequest={(r) => {
                          if (pointerMotion.isResting) return false;
                          void preview.open(r);
                          return true;
                        }}
                        onTextPreviewDismiss={(id, reason) => preview.dismissFromCard(id, reason)}
                      />
                    </HistoryItemActionsContext.Provider>
                    {search.loadingMore && search.hasMore && search.visible.length < search.cap && (
                      <div className="history-load-more-status" role="status">履歴を追加読み込み中</div>
                    )}
                  </>
                ) : (
                  <HistoryEmptyState
                    hasQuery={hasQuery}
                    hasFilter={filterActive}
                    query={search.searchText}
                    isShortcutUnset={settings.launchShortcutKnown && settings.launchShortcut === null}
                    onClearFilter={() => search.setFilter(defaultFilter(search.defaultMode))}
                    onOpenSettings={() => openSettings("launchShortcut")}
                  />
                ))}
            </section>
            <PasteQueuePanel
              entries={trayEntries}
              isOpen={panels.tray.isOpen}
              disabled={actions.isRunning()}
              onClose={() => panels.tray.close()}
              onPasteNext={() => void panels.pasteNext()}
              onCopyAllText={(separator) => void panels.copyAll(separator)}
              onMoveEntry={(id, direction) => panels.tray.move(id, direction)}
              onRemoveEntry={(id) => panels.tray.remove(id)}
              onClear={() => panels.clearTray()}
            />
            {statusLine}
            {snippetSaveDialog}
            {snippets.variableRequest && (
              <PartSlot>
                <SnippetVariableDialog
                  key={`${snippets.variableRequest.snippet.id}:${snippets.variableRequest.action}`}
                  snippet={snippets.variableRequest.snippet}
                  action={snippets.variableRequest.action}
                  isBusy={snippets.variableBusy}
                  error={snippets.variableError}
                  onCancel={() => snippets.cancelVariables()}
                  onConfirm={(values) => void snippets.confirmVariables(values)}
                />
              </PartSlot>
            )}
            {collections.isOpen && (
              <PartSlot>
                <CollectionPanel
                  boards={collections.boards}
                  items={collections.items}
                  selectedBoardId={collections.selectedBoardId}
                  query={collections.query}
                  saveSource={collections.saveSource}
                  isLoadingBoards={collections.loadingBoards}
                  isLoadingItems={collections.loadingItems}
                  busyItemId={collections.busyItemId}
                  error={collections.error}
                  onClose={() => collections.close()}
                  onSelectBoard={(id) => collections.selectBoard(id)}
                  onQueryChange={(text) => collections.setQuery(text)}
                  onCreateBoard={(name) => collections.createBoard(name)}
                  onRenameBoard={(board, name) => collections.renameBoard(board, name)}
                  onDeleteBoard={(board) => collections.deleteBoard(board)}
                  onMoveBoard={(board, direction) => collections.moveBoard(board, direction)}
                  onSaveHistoryItem={(item, boardId, title, note, tags) => collections.saveHistoryItem(item, boardId, title, note, tags)}
                  onClearSaveSource={() => collections.clearSaveSource()}
                  onUpdateItem={(item, boardId, title, note, tags) => collections.updateItem(item, boardId, title, note, tags)}
                  onCopyItem={(item) => void collections.copyItem(item)}
                  onPasteItem={(item) => void collections.pasteItem(item)}
                  onDeleteItem={(item) => void collections.deleteItem(item)}
                />
              </PartSlot>
            )}
          </>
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
            {snippetSaveDialog}
          </>
        ) : appView === "detail" && detailItemId !== null ? (
          <PartSlot>
            <HistoryDetailView
              itemId={detailItemId}
              disabledItemId={actions.disabledItemId}
              actionMessage={status}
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
