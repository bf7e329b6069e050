// The main window's stores, built once and wired to each other, and what
// the window remembers of how it was opened: by which shortcut, and whether
// a repeated press or a click on a card still acts on that opening. Plain
// state, so the wiring runs without React in tests.
import { activateMainWindowForInteraction } from "../app/commands";
import type { Timers } from "../app/timers";
import type { PasteQueueEntry } from "../panels/pasteQueue";
import type { EditSource } from "../panels/textPlacement";
import { BackgroundWork } from "./backgroundWork";
import { Collections } from "./collections";
import {
  actionCommands,
  backgroundCommands,
  collectionCommands,
  pinSuggestionCommands,
  searchCommands,
  snippetCommands,
  textCommands,
  translationCommands,
  workRescueCommands,
} from "./commandBindings";
import { HistorySearch, type SearchCommands } from "./historySearch";
import { ItemActions } from "./itemActions";
import { PanelActions } from "./panelActions";
import { PinSuggestions } from "./pinSuggestions";
import { QuickPaste } from "./quickPaste";
import { type ParsedShortcut, parseShortcut } from "./selection";
import { Snippets } from "./snippets";
import { TextPreviewCoordinator, type TextPreviewPopup } from "./textPreview";
import { TextResultFlow } from "./textResultFlow";
import { Translation } from "./translation";
import { WorkRescueResults } from "./workRescueResults";

// What the stores ask of the window around them; the window fills it in
// after the first render, so each call reads the window's current state.
export interface MainWindowHost {
  isWindowVisible(): Promise<boolean>;
  confirm(message: string): boolean;
  surfaceHideReset(reason: string): void;
  hideImagePreview(reason?: string): void;
  localAiEnabled(): boolean;
  showHistory(): void;
  prepareForVariableDialog(): void;
  likelyLostCountChanged(count: number): void;
  viewport(): { width: number; height: number };
}

export interface OpeningFlags {
  openedByShortcut: boolean;
  repeatCycling: boolean;
  cardClick: boolean;
  repeatSelect: boolean;
  launchShortcut: ParsedShortcut | null;
  composing: boolean;
  recording: boolean;
}

export interface ShortcutOpening {
  shortcutKeyRepeatSelectEnabled?: boolean | null;
  launchShortcut?: string | null;
}

export class MainWindowModel {
  readonly search: HistorySearch;
  readonly background: BackgroundWork;
  readonly quickPaste: QuickPaste;
  readonly pins: PinSuggestions;
  readonly rescueResults: WorkRescueResults;
  readonly actions: ItemActions;
  readonly panels: PanelActions;
  readonly collections: Collections;
  readonly snippets: Snippets;
  readonly editFlow: TextResultFlow<EditSource>;
  readonly preview: TextPreviewCoordinator;
  readonly translation: Translation;
  // Read by the window's event handlers at the moment they run.
  readonly flags: OpeningFlags = {
    openedByShortcut: false,
    repeatCycling: false,
    cardClick: false,
    repeatSelect: false,
    launchShortcut: null,
    composing: false,
    recording: false,
  };
  // Paste-queue entries of an item deleted with undo, put back if it is.
  private readonly removedTrayEntries = new Map<number, PasteQueueEntry[]>();

  constructor(listCommands: SearchCommands, timers: Timers, host: MainWindowHost, textPopup: TextPreviewPopup | null = null) {
    const search = new HistorySearch(listCommands, timers);
    this.search = search;
    const background = new BackgroundWork(backgroundCommands, timers, {
      historyViewShown: () => search.historyViewShown,
      refreshHistory: () => search.scheduleHistoryRefresh(0),
      likelyLostCountChanged: (n) => host.likelyLostCountChanged(n),
    });
    this.background = background;
    search.onDatabaseItems = (items) => background.checkThumbnails(items);
    const quickPaste = new QuickPaste(searchCommands, search, timers, (items) => background.checkThumbnails(items));
    this.quickPaste = quickPaste;
    const pins = new PinSuggestions(pinSuggestionCommands);
    this.pins = pins;
    this.rescueResults = new WorkRescueResults(workRescueCommands);
    let panels: PanelActions | null = null;
    this.actions = new ItemActions(
      actionCommands,
      {
        isWindowVisible: () => host.isWindowVisible(),
        confirm: (message) => host.confirm(message),
        surfaceHideReset: (reason) => host.surfaceHideReset(reason),
        hideImagePreview: () => host.hideImagePreview(),
        usageChanged: () => void pins.load(),
        itemRemoved: (id) => {
          pins.remove(id);
          quickPaste.removeItems((i) => i.id === id);
          const removed = panels?.tray.removeItem(id) ?? [];
          if (removed.length > 0) this.removedTrayEntries.set(id, removed);
        },
        itemRestored: (id) => {
          panels?.tray.restore(this.removedTrayEntries.get(id) ?? []);
          this.removedTrayEntries.delete(id);
        },
      },
      search,
      timers,
    );
    panels = new PanelActions(
      textCommands,
      {
        confirm: (message) => host.confirm(message),
        surfaceHideReset: (reason) => host.surfaceHideReset(reason),
        hideImagePreview: (reason) => host.hideImagePreview(reason),
        reloadPinSuggestions: () => void pins.load(),
        beforeTransformOpen: () => this.collections.close(),
      },
      this.actions,
      search,
    );
    this.panels = panels;
    this.collections = new Collections(
      collectionCommands,
      {
        confirm: (message) => host.confirm(message),
        surfaceHideReset: (reason) => host.surfaceHideReset(reason),
        hideImagePreview: (reason) => host.hideImagePreview(reason),
        beforeOpen: () => undefined,
      },
      this.actions,
    );
    this.snippets = new Snippets(
      snippetCommands,
      {
        confirm: (message) => host.confirm(message),
        hideImagePreview: (reason) => host.hideImagePreview(reason),
        localAiEnabled: () => host.localAiEnabled(),
        showHistory: () => host.showHistory(),
        prepareForVariableDialog: () => host.prepareForVariableDialog(),
      },
      this.actions,
    );
    const editFlow = new TextResultFlow<EditSource>(
      {
        copied: "編集後のテキストをコピーしました",
        copyFailed: "編集後のテキストをコピーできませんでした",
        pasted: "編集後のテキストを貼り付けました",
        pasteFailed: "編集後のテキストを貼り付けできませんでした",
        saved: "新しい履歴として保存しました",
        saveFailed: "編集後のテキストを履歴に保存できませんでした",
        pasteReason: "text-preview-edit-paste-start",
      },
      textCommands,
      {
        surfaceHideReset: (reason) => host.surfaceHideReset(reason),
        hideImagePreview: () => host.hideImagePreview(),
        reloadPinSuggestions: () => void pins.load(),
      },
      this.actions,
      search,
    );
    this.editFlow = editFlow;
    this.preview = new TextPreviewCoordinator(timers, textPopup, () => host.viewport(), (source) => {
      host.hideImagePreview("text-preview-edit-open");
      void activateMainWindowForInteraction().catch(() => undefined);
      editFlow.open(source);
    });
    this.translation = new Translation(
      translationCommands,
      {
        confirm: (message) => host.confirm(message),
        surfaceHideReset: (reason) => host.surfaceHideReset(reason),
        hideImagePreview: (reason) => host.hideImagePreview(reason),
        reloadPinSuggestions: () => void pins.load(),
        beforeOpen: () => this.preview.close("translation-open"),
      },
      search,
      timers,
    );
  }

  // The stores a render follows.
  get stores() {
    return [
      this.search, this.actions, this.quickPaste, this.pins, this.rescueResults, this.panels,
      this.collections, this.snippets, this.editFlow, this.preview, this.translation,
    ] as const;
  }

  // The launch shortcut opened the window: a repeated press moves the
  // selection, and a click on a card pastes it.
  openedByLaunchShortcut(opening: ShortcutOpening | null): void {
    const f = this.flags;
    f.openedByShortcut = true;
    f.cardClick = true;
    f.repeatCycling = true;
    f.repeatSelect = opening?.shortcutKeyRepeatSelectEnabled !== false;
    f.launchShortcut = parseShortcut(opening?.launchShortcut ?? null);
  }

  openedByQuickPaste(): void {
    const f = this.flags;
    f.openedByShortcut = true;
    f.cardClick = true;
    f.repeatCycling = false;
    f.repeatSelect = false;
    f.launchShortcut = null;
  }

  // The user moved on within the opening (to the history or a detail): the
  // shortcut's repeated press and the card click no longer act on it.
  stopCycling(): void {
    this.flags.repeatCycling = false;
    this.flags.cardClick = false;
  }

  // The user went to another view: the opening is over, and the list no
  // longer serves the application the shortcut was pressed in.
  leaveOpening(): void {
    this.flags.openedByShortcut = false;
    this.stopCycling();
    this.search.activeSourceAppKey = null;
  }

  // The window hides: nothing of the opening is left.
  forgetOpening(): void {
    this.flags.openedByShortcut = false;
    this.stopCycling();
    this.flags.repeatSelect = false;
    this.flags.launchShortcut = null;
  }

  closeSearchIfUsed(): void {
    if (this.search.searchOpen || this.search.searchText !== "") this.search.closeSearch();
  }
}
