// The history view of the main window: the search overlay, the pin
// suggestions, the input-rescue results, the list and its empty state, the
// paste queue, the status line and the dialogs over the list.
import { type RefObject, useCallback, useMemo } from "react";
import { PartSlot } from "../app/lazyPart";
import type { PointerMotion } from "../app/pointerMotion";
import { ClipboardList, type ClipboardListProps } from "../history/ClipboardList";
import { FloatingSearchOverlay } from "../history/FloatingSearchOverlay";
import { HistoryEmptyState } from "../history/HistoryEmptyState";
import { defaultFilter, includesClipboard } from "../history/historyFilter";
import { type HistoryItemActions, HistoryItemActionsContext } from "../history/itemActionsContext";
import type { HistoryItem } from "../history/types";
import type { SettingsSectionId } from "../settings/catalog";
import { PasteQueuePanel } from "../panels/PasteQueuePanel";
import type { MainWindowModel } from "./mainWindowModel";
import { useRecorderBindsKeys } from "./desktopRecorder";
import { CollectionPanel, SnippetSaveDialog, SnippetVariableDialog } from "./mainWindowParts";
import type { MirroredSettings } from "./mirroredSettings";
import { PinSuggestionsBar } from "./PinSuggestionsBar";
import type { PinSuggestion } from "./pinSuggestions";
import { WorkRescueSearchResults } from "./WorkRescueSearchResults";

const SEARCH_TOP_SAFE_AREA_PX = 54;
const PIN_SUGGESTIONS_SAFE_AREA_PX = 88;

export type RescueFilter = "recent" | "lost" | "search";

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

export function StatusLine({ status }: { status: MainWindowModel["actions"]["status"] }) {
  if (!status) return null;
  return (
    <div className={`history-action-status history-action-status-${status.tone}`} role="status" aria-live="polite">
      <span className="history-action-status-text">{status.text}</span>
      {status.action && (
        <button type="button" className="history-action-status-action" data-no-drag="" onClick={status.action.onClick}>
          {status.action.label}
        </button>
      )}
    </div>
  );
}

export function SnippetSavePart({ snippets }: { snippets: MainWindowModel["snippets"] }) {
  if (!snippets.draft) return null;
  return (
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
}

function SnippetVariablePart({ snippets }: { snippets: MainWindowModel["snippets"] }) {
  if (!snippets.variableRequest) return null;
  return (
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
  );
}

function CollectionPart({ collections }: { collections: MainWindowModel["collections"] }) {
  return (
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
  );
}

export interface HistoryListViewProps {
  model: MainWindowModel;
  settings: MirroredSettings;
  pulse: boolean;
  searchInputRef: RefObject<HTMLInputElement | null>;
  regionRef: RefObject<HTMLElement | null>;
  pointerMotion: PointerMotion;
  imagePreviewHandlers: ClipboardListProps["imagePreviewHandlers"];
  rescueQualifies: boolean;
  debouncedQuery: string;
  focusSearchInput(selectText: boolean): void;
  closeHistorySearch(): void;
  openWorkRescue(filter: RescueFilter, query: string): void;
  openSettings(section?: SettingsSectionId | null): void;
  showDetail(item: HistoryItem): void;
}

export function HistoryListView(props: HistoryListViewProps) {
  const { model, settings, pulse, searchInputRef, regionRef, pointerMotion, imagePreviewHandlers, rescueQualifies, debouncedQuery } = props;
  const { focusSearchInput, closeHistorySearch, openWorkRescue, openSettings, showDetail } = props;
  const { search, actions, pins, rescueResults, panels, collections, snippets, preview, translation } = model;
  const recorderBinds = useRecorderBindsKeys();
  const pasteItem = useCallback((item: HistoryItem) => actions.paste(item), [actions]);
  const onRegionScroll = useCallback(() => {
    preview.close("history-scroll");
    const r = regionRef.current;
    if (r) search.checkLoadMore(r.scrollHeight - r.scrollTop - r.clientHeight);
  }, [preview, search]);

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

  const filterActive = search.isFilterActive();
  const hasQuery = search.searchOpen && search.searchText.trim() !== "";
  const errorLine = search.listError ?? actions.actionError;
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

  return (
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
                    imagePreviewHandlers={imagePreviewHandlers}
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
                isShortcutUnset={recorderBinds && settings.launchShortcutKnown && settings.launchShortcut === null}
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
        <StatusLine status={actions.status} />
        <SnippetSavePart snippets={snippets} />
        <SnippetVariablePart snippets={snippets} />
        {collections.isOpen && <CollectionPart collections={collections} />}
      </>
  );
}
