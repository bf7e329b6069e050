// The settings page's state and behaviour: the working copy and its load,
// the one save rule every control follows, navigation and search, status
// refreshes and polling, and the handlers of the sections.
import { applyHistoryRetentionLimit, getDesktopLayer, getDesktopShortcutBindings, getDesktopShortcutRefusal, BUILT_IN_MODEL_ID, cancelLocalAiModelDownload, cancelLocalAiProcessing, deleteAllImageSearchMetadata, deleteAllWorkSnapshots, deleteLocalAiModel, deleteSemanticSearchIndex, downloadLocalAiModel, getHistoryUsageStats, getImageSearchSettings, getLocalAiLlamaRuntimeStatus, getLocalAiModelStatus, getLocalAiRuntimeStatus, getSafeDiagnostics, getSemanticSearchIndexStatus, getSettings, openLocalAiModelFolder, prepareLocalAiLlamaRuntime, previewHistoryRetentionChange, queryHistoryItems, rebuildSemanticSearchIndex, resetWindowSizeSetting, saveAppClipboardProfiles, saveAutoStartEnabled, saveHistoryRetentionLimit, saveInputRescueExcludedApps, saveInputRescueScreenOcrIncludedApps, savePrivacyExcludedSourceApps, saveSnippetExpansionAppOverrides, saveSnippetExpansionPrefix, saveSnippetExpansionTriggerKeys, saveSnippetSuggestionConfirmKeys, setLocalAiPaused, unloadLocalAiModel } from "../app/commands";
import { ChangeSignal } from "../app/changeSignal";
import type { TextExpansionConfirmKey } from "../app/records.generated";
import { commandErrorText } from "../app/ipc";
import { perfTrace } from "../app/perf";
import type { Timers } from "../app/timers";
import { ShortcutTargets } from "../shortcuts/shortcutTargets";
import { UpdateFlow, type UpdateInfo } from "../updates/updateFlow";
import {
  type AppClipboardProfile,
  appListsEqual,
  appProfilesEqual,
  formatAppListText,
  formatAppProfileText,
  normalizeAppKey as appKeyOf,
  parseAppListText,
  parseAppProfileText,
  sourceAppsOf,
} from "./appText";
import { type DesktopLimits, desktopLimits } from "./desktopLimits";
import { isSectionVisible, queryTerms, SETTINGS_SECTIONS, type SettingsCategoryId, type SettingsSectionId, stepCategory } from "./catalog";
import { DataActions } from "./dataActions";
import { formatCount } from "./format";
import {
  type AppSettings,
  assumedImageSearchSettings,
  assumedSettings,
  type ImageSearchSettings,
  type InputRescueSettings,
  mergeRecord,
  sameValue,
  type SnippetExpansionAppOverride,
  type WorkingSettings,
} from "./working";
import type { HistoryRetentionPreview, HistoryUsageStats } from "../app/records.generated";
export type { HistoryRetentionPreview, HistoryUsageStats };

// How many of the newest history items are looked at for their source
// applications.
const SOURCE_APP_SCAN_LIMIT = 500;

export type Tone = "success" | "error" | "info";
export interface PanelMessage {
  tone: Tone;
  text: string;
}

export type HistoryDataChange =
  | { reason: "retention"; deletedItems: number }
  | { reason: "delete"; scope: string }
  | { reason: "storage_cleanup"; deletedItems: number }
  | { reason: "privacy_cleanup"; deletedItems: number }
  | { reason: "restore" };

export interface SettingsCallbacks {
  onSettingsChange(settings: AppSettings): void;
  onHistoryDataChanged(change: HistoryDataChange): void;
  onRecordingChange(recording: boolean): void;
  onDismissStartupUpdate(): void;
  setLanguage(language: string): Promise<void>;
  confirm(message: string): boolean;
  resizeWindow(width: number, height: number): Promise<void>;
  t(key: string, params?: Record<string, unknown>): string;
}

export const LOAD_ERROR = "設定を読み込めませんでした";
export const MESSAGE_MS = 3600;
export const USAGE_DELAY_MS = 120;
export const POLL_MS = 1000;
const POLLED_STATES = new Set(["downloading", "verifying"]);

export const RETENTION_OPTIONS = [
  { value: "100", label: "100件" },
  { value: "500", label: "500件" },
  { value: "1000", label: "1,000件" },
  { value: "5000", label: "5,000件" },
  { value: "unlimited", label: "無制限" },
] as const;

export function retentionLimitLabel(value: string): string {
  return RETENTION_OPTIONS.find((o) => o.value === value)?.label ?? RETENTION_OPTIONS[0].label;
}

export type StatusRecord = Record<string, unknown> & { state?: string };

// Where a save writes in the working state.
export interface Slot<T> {
  get(): T;
  set(value: T): void;
}

export interface SaveRequest<T> {
  slot: Slot<T>;
  value: T;
  busy: string;
  error: string;
  clearMessage?: string;
  send(value: T): Promise<unknown>;
  failText: string;
  take(result: unknown): void;
  after?(): Promise<void>;
}

export type ListKind = "privacyExcluded" | "profiles" | "rescueExcluded" | "ocrIncluded";
export const EXPANSION_KEY_ORDER: readonly TextExpansionConfirmKey[] = ["space", "enter", "tab"];
export const CANDIDATE_KEY_ORDER: readonly TextExpansionConfirmKey[] = ["tab", "enter"];

function messageText(error: unknown): string | null {
  return typeof error === "string" && error !== "" ? error : null;
}

export class SettingsModel extends ChangeSignal {
  w: WorkingSettings = assumedSettings();
  imageSearch: ImageSearchSettings = assumedImageSearchSettings();
  texts: Record<ListKind, string> = { privacyExcluded: "", profiles: "", rescueExcluded: "", ocrIncluded: "" };
  // The list text areas stay read-only until a load succeeded, so a blur
  // never saves the assumed empty list over the stored one.
  loaded = false;
  loadError: string | null = null;
  lastSavedPrefix = ";";
  pausedSwitch = false;
  diagnosticsOutput = "";
  modelDeleteConfirmOpen = false;

  activeCategoryId: SettingsCategoryId = "frequent";
  highlightedCategoryId: SettingsCategoryId = "frequent";
  chooserOpen = false;
  searchOpen = false;
  searchText = "";

  retentionMenuOpen = false;
  retentionPreview: HistoryRetentionPreview | null = null;

  busy: Record<string, boolean> = {};
  errors: Record<string, string | null> = {};
  messages: Record<string, PanelMessage | null> = {};

  aiStatus: StatusRecord | null = null;
  modelStatus: StatusRecord | null = null;
  runtimeStatus: StatusRecord | null = null;
  semanticStatus: StatusRecord | null = null;
  usage: HistoryUsageStats | null = null;
  // Applications the history has seen copies from, offered for text
  // expansion beside the built-in list.
  historySourceApps: { appKey: string; appLabel: string }[] = [];
  usageLoading = false;
  usageError: string | null = null;

  // What this desktop lets the page offer; until the host answers, what
  // an X11 desktop does.
  limits: DesktopLimits = desktopLimits(null);

  readonly shortcuts: ShortcutTargets;
  readonly update: UpdateFlow;
  readonly data: DataActions;

  private live = false;
  private usageRequest = 0;
  private usageTimer: unknown = null;
  private readonly messageTimers = new Map<string, unknown>();
  private modelPoll: unknown = null;
  private runtimePoll: unknown = null;

  constructor(
    public callbacks: SettingsCallbacks,
    readonly timers: Timers,
  ) {
    super();
    this.shortcuts = new ShortcutTargets((recording) => this.callbacks.onRecordingChange(recording));
    this.update = new UpdateFlow(timers, () => this.callbacks.onDismissStartupUpdate());
    this.data = new DataActions(this);
    this.shortcuts.subscribe(() => this.changed());
    this.update.subscribe(() => this.changed());
  }

  notify(): void {
    this.changed();
  }

  // ---- Opening and closing -------------------------------------------------

  open(initialUpdateInfo: UpdateInfo | null): void {
    this.live = true;
    this.update.takeStartupInfo(initialUpdateInfo);
    Promise.all([getSettings(), getImageSearchSettings()])
      .then(([settings, imageSearch]) => {
        if (!this.live) return;
        this.loaded = true;
        this.applySettingsToView(settings ?? {});
        this.imageSearch = mergeRecord(this.imageSearch, (imageSearch ?? {}) as unknown as Record<string, unknown>);
        void this.refreshSemanticIndexStatus();
        void this.loadHistorySourceApps();
        if (this.w.localAiEnabled) void this.refreshLocalAiStatus();
        this.changed();
      })
      .catch(() => {
        if (!this.live) return;
        this.loadError = LOAD_ERROR;
        this.changed();
      });
    // A host without the bindings' command answers as one whose desktop
    // binds none.
    Promise.all([
      getDesktopLayer(),
      getDesktopShortcutBindings().catch(() => null),
      getDesktopShortcutRefusal().catch(() => ""),
    ])
      .then(([info, bindings, refusal]) => {
        if (!this.live) return;
        this.limits = desktopLimits(info, bindings, refusal);
        this.changed();
      })
      .catch(() => undefined);
    this.update.loadVersion();
    perfTrace.mark("settings view load");
    this.usageTimer = this.timers.setTimeout(() => {
      this.usageTimer = null;
      void this.loadUsageStats();
    }, USAGE_DELAY_MS);
  }

  close(): void {
    this.live = false;
    if (this.usageTimer !== null) this.timers.clearTimeout(this.usageTimer);
    this.usageTimer = null;
    for (const handle of this.messageTimers.values()) this.timers.clearTimeout(handle);
    this.messageTimers.clear();
    this.stopPoll("model");
    this.stopPoll("runtime");
    this.update.dispose();
    this.shortcuts.dispose();
  }

  get isLive(): boolean {
    return this.live;
  }

  applySettingsToView(settings: AppSettings): void {
    const { displayLanguage: _language, shortcutTypeToSearchEnabled: _typeToSearch, ...rest } = settings;
    this.w = mergeRecord(this.w, rest);
    if (typeof settings.localAiPaused === "boolean") this.pausedSwitch = settings.localAiPaused;
    this.lastSavedPrefix = this.w.snippetExpansionPrefix;
    this.texts = {
      privacyExcluded: formatAppListText(this.w.privacyExcludedSourceApps),
      profiles: formatAppProfileText(this.w.appClipboardProfiles),
      rescueExcluded: formatAppListText(this.w.inputRescue.excludedApps),
      ocrIncluded: formatAppListText(this.w.inputRescue.screenOcrIncludedApps),
    };
    this.shortcuts.applyStored(this.w);
    this.changed();
    this.callbacks.onSettingsChange(settings);
  }

  // ---- Flags, errors and messages -----------------------------------------

  isBusy(key: string): boolean {
    return this.busy[key] === true;
  }

  setBusy(key: string, on: boolean): void {
    this.busy[key] = on;
    this.changed();
  }

  setError(key: string, text: string | null): void {
    this.errors[key] = text;
    this.changed();
  }

  // Messages with a lifetime vanish MESSAGE_MS after they were set, unless
  // they report an error.
  setMessage(key: string, message: PanelMessage | null, timed = false): void {
    const old = this.messageTimers.get(key);
    if (old !== undefined) this.timers.clearTimeout(old);
    this.messageTimers.delete(key);
    this.messages[key] = message;
    if (message && timed && message.tone !== "error") {
      this.messageTimers.set(
        key,
        this.timers.setTimeout(() => {
          this.messageTimers.delete(key);
          this.messages[key] = null;
          this.changed();
        }, MESSAGE_MS),
      );
    }
    this.changed();
  }

  // ---- The save rule -------------------------------------------------------

  field<K extends keyof WorkingSettings>(key: K): Slot<WorkingSettings[K]> {
    return { get: () => this.w[key], set: (v) => (this.w = { ...this.w, [key]: v }) };
  }

  rescueField<K extends keyof InputRescueSettings>(key: K): Slot<InputRescueSettings[K]> {
    return { get: () => this.w.inputRescue[key], set: (v) => (this.w = { ...this.w, inputRescue: { ...this.w.inputRescue, [key]: v } }) };
  }

  imageField<K extends keyof ImageSearchSettings>(key: K): Slot<ImageSearchSettings[K]> {
    return { get: () => this.imageSearch[key], set: (v) => (this.imageSearch = { ...this.imageSearch, [key]: v }) };
  }

  takeAll = (result: unknown): void => this.applySettingsToView((result ?? {}) as AppSettings);

  takeOwn<K extends keyof WorkingSettings>(key: K, report: boolean): (result: unknown) => void {
    return (result) => {
      const record = (result ?? {}) as AppSettings;
      this.w = mergeRecord(this.w, { [key]: record[key] });
      if (report) this.callbacks.onSettingsChange(record);
    };
  }

  // Every control saves through here: the new value shows at once, the
  // control is locked while its command runs, the answer is taken as the
  // control's Part says, and a failure puts the old value back.
  async save<T>(request: SaveRequest<T>): Promise<boolean> {
    if (sameValue(request.slot.get(), request.value) || this.isBusy(request.busy)) return false;
    const old = request.slot.get();
    request.slot.set(request.value);
    this.busy[request.busy] = true;
    this.errors[request.error] = null;
    if (request.clearMessage) this.setMessage(request.clearMessage, null);
    this.changed();
    let ok = false;
    try {
      const result = await request.send(request.value);
      request.take(result);
      ok = true;
    } catch {
      request.slot.set(old);
      this.errors[request.error] = request.failText;
    }
    this.busy[request.busy] = false;
    this.changed();
    if (ok && request.after) await request.after();
    return ok;
  }

  // A switch or select saved with its own command and the whole record back.
  saveSetting<K extends keyof WorkingSettings>(
    key: K,
    value: WorkingSettings[K],
    send: (value: WorkingSettings[K]) => Promise<unknown>,
    group: { busy: string; error: string; failText: string; clearMessage?: string },
    take: "all" | "own" | "ownReport" = "all",
    after?: () => Promise<void>,
  ): Promise<boolean> {
    return this.save({
      slot: this.field(key),
      value,
      send,
      ...group,
      take: take === "all" ? this.takeAll : this.takeOwn(key, take === "ownReport"),
      after,
    });
  }

  saveRescue<K extends keyof InputRescueSettings>(key: K, value: InputRescueSettings[K], send: (value: InputRescueSettings[K]) => Promise<unknown>, failText: string): Promise<boolean> {
    return this.save({
      slot: this.rescueField(key),
      value,
      send,
      busy: "inputRescue",
      error: "inputRescue",
      clearMessage: "inputRescue",
      failText,
      take: this.takeAll,
    });
  }

  saveImageSearch<K extends keyof ImageSearchSettings>(key: K, value: boolean, send: (enabled: boolean) => Promise<unknown>): Promise<boolean> {
    return this.save({
      slot: this.imageField(key) as Slot<boolean>,
      value,
      send,
      busy: "imageSearch",
      error: "imageSearch",
      clearMessage: "imageSearch",
      failText: this.callbacks.t("settings.messages.imageSearchSaveFailed"),
      take: (result) => (this.imageSearch = mergeRecord(this.imageSearch, (result ?? {}) as Record<string, unknown>)),
    });
  }

  // ---- The application lists edited as text --------------------------------

  setListText(kind: ListKind, text: string): void {
    this.texts = { ...this.texts, [kind]: text };
    if (kind === "profiles") this.errors.profiles = null;
    this.changed();
  }

  async saveListText(kind: ListKind): Promise<void> {
    if (!this.loaded) return;
    if (kind === "profiles") return this.saveProfiles();
    const request = {
      privacyExcluded: { slot: this.field("privacyExcludedSourceApps"), send: savePrivacyExcludedSourceApps, busy: "privacyExcluded", error: "privacyExcluded", failText: "除外アプリを保存できませんでした" },
      rescueExcluded: { slot: this.rescueField("excludedApps"), send: saveInputRescueExcludedApps, busy: "inputRescue", error: "inputRescue", failText: "除外アプリを保存できませんでした" },
      ocrIncluded: { slot: this.rescueField("screenOcrIncludedApps"), send: saveInputRescueScreenOcrIncludedApps, busy: "inputRescue", error: "inputRescue", failText: "スクショOCRの対象アプリを保存できませんでした" },
    }[kind];
    if (this.isBusy(request.busy)) return;
    const parsed = parseAppListText(this.texts[kind]);
    const stored = request.slot.get();
    if (appListsEqual(parsed, stored)) {
      this.setListText(kind, formatAppListText(stored));
      return;
    }
    const privacy = kind === "privacyExcluded";
    const saved = await this.save({
      ...request,
      value: parsed,
      clearMessage: privacy ? undefined : "inputRescue",
      take: privacy
        ? (result) => {
            this.takeOwn("privacyExcludedSourceApps", true)(result);
            this.texts = { ...this.texts, privacyExcluded: formatAppListText(this.w.privacyExcludedSourceApps) };
          }
        : this.takeAll,
    });
    // The privacy list keeps what was typed after a failure; the input
    // rescue lists show the stored list again.
    if (!saved && !privacy) this.setListText(kind, formatAppListText(request.slot.get()));
  }

  private async saveProfiles(): Promise<void> {
    if (this.isBusy("profiles")) return;
    const parsed = parseAppProfileText(this.texts.profiles);
    if (!parsed.ok) {
      this.setError("profiles", parsed.message || "App profile lines could not be parsed");
      return;
    }
    if (appProfilesEqual(parsed.value, this.w.appClipboardProfiles)) {
      this.errors.profiles = null;
      this.setListText("profiles", formatAppProfileText(this.w.appClipboardProfiles));
      return;
    }
    await this.save<AppClipboardProfile[]>({
      slot: this.field("appClipboardProfiles"),
      value: parsed.value,
      send: saveAppClipboardProfiles,
      busy: "profiles",
      error: "profiles",
      failText: "App profiles could not be saved",
      take: (result) => {
        this.takeOwn("appClipboardProfiles", true)(result);
        this.texts = { ...this.texts, profiles: formatAppProfileText(this.w.appClipboardProfiles) };
      },
    });
  }

  // ---- Navigation and search ----------------------------------------------

  private isVisible(id: SettingsSectionId): boolean {
    return isSectionVisible(this.callbacks.t, id, this.activeCategoryId, queryTerms(this.searchText));
  }

  // The sections that show a status record as it is now, and the ones shown
  // already: a section that comes into view, by its category or by a search,
  // reads its records again, so the same card shows the same figures
  // whichever way it was reached.
  private statusSectionsShown = new Set<SettingsSectionId>();

  private refreshShownStatuses(): void {
    const refreshers: [SettingsSectionId, () => Promise<void>][] = [
      ["search", () => this.refreshSemanticIndexStatus()],
      ["localAi", async () => {
        await Promise.all([this.refreshLocalAiStatus(), this.refreshModelStatus(), this.refreshInferenceRuntimeStatus()]);
      }],
    ];
    for (const [id, refresh] of refreshers) {
      const shown = this.isVisible(id);
      if (shown && !this.statusSectionsShown.has(id)) void refresh();
      if (shown) this.statusSectionsShown.add(id);
      else this.statusSectionsShown.delete(id);
    }
  }

  // A filter that hides a section closes the menus it had open.
  private closeHiddenMenus(): void {
    if (this.retentionMenuOpen && !this.isVisible("historyRetention")) this.retentionMenuOpen = false;
    if (!this.isVisible("launchShortcut")) this.shortcuts.closePopover("launch");
    if (!this.isVisible("quickPasteShortcut")) this.shortcuts.closePopover("quickPaste");
  }

  // A section the page scrolls to once it shows it, then forgets.
  sectionToShow: SettingsSectionId | null = null;

  // Opens on the category a section belongs to first, scrolled to it: for a
  // message elsewhere that says what to set up here.
  showSection(id: SettingsSectionId): void {
    this.setActiveCategory(SETTINGS_SECTIONS[id].categories[0]);
    this.sectionToShow = id;
    this.changed();
  }

  sectionShown(): void {
    this.sectionToShow = null;
  }

  setActiveCategory(id: SettingsCategoryId): void {
    this.activeCategoryId = id;
    this.highlightedCategoryId = id;
    this.searchText = "";
    this.searchOpen = false;
    this.chooserOpen = false;
    this.closeHiddenMenus();
    this.changed();
    this.refreshShownStatuses();
  }

  toggleChooser(): void {
    this.highlightedCategoryId = this.activeCategoryId;
    this.chooserOpen = !this.chooserOpen;
    this.changed();
  }

  closeChooser(): void {
    if (!this.chooserOpen) return;
    this.chooserOpen = false;
    this.changed();
  }

  highlight(id: SettingsCategoryId): void {
    this.highlightedCategoryId = id;
    this.changed();
  }

  // ArrowDown and ArrowUp on the trigger: step from the highlighted category
  // while the chooser is open, else from the active one, and open it.
  stepFromTrigger(step: 1 | -1): void {
    const from = this.chooserOpen ? this.highlightedCategoryId : this.activeCategoryId;
    this.highlightedCategoryId = stepCategory(from, step);
    this.chooserOpen = true;
    this.changed();
  }

  openSearch(): void {
    this.chooserOpen = false;
    this.searchOpen = true;
    this.changed();
  }

  closeSearch(): void {
    this.searchText = "";
    this.searchOpen = false;
    this.closeHiddenMenus();
    this.changed();
    this.refreshShownStatuses();
  }

  setSearchText(text: string): void {
    this.searchText = text;
    this.closeHiddenMenus();
    this.changed();
    this.refreshShownStatuses();
  }

  // ---- Status records ------------------------------------------------------

  private async refresh(load: () => Promise<StatusRecord>, store: (r: StatusRecord) => void, errorKey: string, failText: string): Promise<void> {
    try {
      const record = await load();
      store(record ?? {});
      this.errors[errorKey] = null;
    } catch {
      this.errors[errorKey] = failText;
    }
    this.changed();
  }

  refreshLocalAiStatus(): Promise<void> {
    return this.refresh(() => getLocalAiRuntimeStatus(), (r) => this.storeAiStatus(r), "localAi", "ローカルAIの状態を読み込めませんでした");
  }

  storeAiStatus(record: StatusRecord): void {
    this.aiStatus = record;
    if (typeof record.paused === "boolean") this.pausedSwitch = record.paused;
    this.changed();
  }

  refreshModelStatus(): Promise<void> {
    return this.refresh(() => getLocalAiModelStatus(BUILT_IN_MODEL_ID), (r) => this.storeModelStatus(r), "model", "モデルの状態を読み込めませんでした");
  }

  refreshInferenceRuntimeStatus(): Promise<void> {
    return this.refresh(() => getLocalAiLlamaRuntimeStatus(), (r) => this.storeRuntimeStatus(r), "runtime", "翻訳ランタイムの状態を読み込めませんでした");
  }

  refreshSemanticIndexStatus(): Promise<void> {
    return this.refresh(() => getSemanticSearchIndexStatus(), (r) => (this.semanticStatus = r), "semantic", "意味検索インデックスの状態を読み込めませんでした");
  }

  storeModelStatus(record: StatusRecord): void {
    this.modelStatus = record;
    this.syncPoll("model");
    this.changed();
  }

  storeRuntimeStatus(record: StatusRecord): void {
    this.runtimeStatus = record;
    this.syncPoll("runtime");
    this.changed();
  }

  // One interval per polled record, running while a download or a
  // verification is under way.
  private syncPoll(which: "model" | "runtime"): void {
    const state = (which === "model" ? this.modelStatus : this.runtimeStatus)?.state ?? "";
    const running = which === "model" ? this.modelPoll : this.runtimePoll;
    if (!this.live || !POLLED_STATES.has(state)) {
      this.stopPoll(which);
      return;
    }
    if (running !== null) return;
    const tick = () => {
      const handle = this.timers.setTimeout(() => {
        if (which === "model") {
          void this.refreshModelStatus();
          void this.refreshLocalAiStatus();
        } else void this.refreshInferenceRuntimeStatus();
        if ((which === "model" ? this.modelPoll : this.runtimePoll) !== null) tick();
      }, POLL_MS);
      if (which === "model") this.modelPoll = handle;
      else this.runtimePoll = handle;
    };
    tick();
  }

  private stopPoll(which: "model" | "runtime"): void {
    const handle = which === "model" ? this.modelPoll : this.runtimePoll;
    if (handle !== null) this.timers.clearTimeout(handle);
    if (which === "model") this.modelPoll = null;
    else this.runtimePoll = null;
  }

  // The newest request wins; an older answer is dropped.
  async loadUsageStats(): Promise<void> {
    const request = ++this.usageRequest;
    const span = perfTrace.start("history usage stats load");
    this.usageLoading = true;
    this.usageError = null;
    this.changed();
    try {
      const stats = await getHistoryUsageStats();
      if (request === this.usageRequest) this.usage = stats ?? {};
      span.finish({ itemCount: stats?.totalItems, imageItems: stats?.imageItems });
    } catch {
      if (request !== this.usageRequest) span.finish({ error: true, stale: true });
      else {
        this.usageError = "利用状況を読み込めませんでした";
        span.finish({ error: true });
      }
    }
    if (request === this.usageRequest) this.usageLoading = false;
    this.changed();
  }

  // ---- Language, retention, theme and display -------------------------------

  async chooseLanguage(language: string, current: string): Promise<void> {
    if (language === current || this.isBusy("language")) return;
    this.busy.language = true;
    this.errors.language = null;
    this.changed();
    try {
      await this.callbacks.setLanguage(language);
    } catch {
      this.errors.language = this.callbacks.t("settings.messages.languageSaveFailed");
    }
    this.setBusy("language", false);
  }

  toggleRetentionMenu(): void {
    this.retentionMenuOpen = !this.retentionMenuOpen;
    this.errors.retention = null;
    this.changed();
  }

  closeRetentionMenu(): void {
    if (!this.retentionMenuOpen) return;
    this.retentionMenuOpen = false;
    this.changed();
  }

  async changeRetention(limit: string): Promise<void> {
    this.retentionMenuOpen = false;
    if (limit === this.w.historyRetentionLimit || this.isBusy("retention")) {
      this.changed();
      return;
    }
    this.busy.retention = true;
    this.errors.retention = null;
    this.retentionPreview = null;
    this.setMessage("retention", null);
    try {
      const preview = await previewHistoryRetentionChange(limit);
      if ((preview?.willDeleteItems ?? 0) > 0) this.retentionPreview = preview;
      else {
        const settings = await saveHistoryRetentionLimit(limit);
        this.takeOwn("historyRetentionLimit", true)(settings);
        await this.loadUsageStats();
      }
    } catch (error) {
      this.errors.retention = messageText(error) ?? "履歴の保存件数を保存できませんでした";
    }
    this.setBusy("retention", false);
  }

  async confirmRetention(): Promise<void> {
    const preview = this.retentionPreview;
    if (!preview || this.isBusy("retention")) return;
    this.busy.retention = true;
    this.errors.retention = null;
    this.setMessage("retention", null);
    const limit = preview.newLimit;
    try {
      const result = await applyHistoryRetentionLimit(limit);
      this.w = { ...this.w, historyRetentionLimit: limit };
      this.retentionPreview = null;
      this.changed();
      const deleted = result?.deletedItems ?? 0;
      const failed = result?.failedImageFiles ?? 0;
      try {
        this.callbacks.onSettingsChange(await getSettings());
      } catch {
        // The main window keeps its copy; the next load corrects it.
      }
      if (deleted > 0) this.callbacks.onHistoryDataChanged({ reason: "retention", deletedItems: deleted });
      await this.loadUsageStats();
      const label = retentionLimitLabel(limit);
      let text = deleted > 0 ? `保存件数を${label}に変更しました。削除された${formatCount(deleted)}件は自動バックアップから復元できます。` : `履歴の保存件数を${label}に変更しました。`;
      if (failed > 0) text += `${formatCount(failed)}件の画像ファイルを整理できませんでした。`;
      this.setMessage("retention", { text, tone: failed > 0 ? "error" : "success" }, true);
    } catch (error) {
      this.errors.retention = messageText(error) ?? "保存件数を変更できませんでした。履歴は削除されていません。";
    }
    this.setBusy("retention", false);
  }

  cancelRetention(): void {
    this.retentionPreview = null;
    this.changed();
  }

  // ---- Start-up, file history, window size ---------------------------------

  saveAutoStart(enabled: boolean): Promise<boolean> {
    return this.saveSetting("autoStartEnabled", enabled, saveAutoStartEnabled, {
      busy: "startup",
      error: "startup",
      failText: enabled ? "自動起動を設定できませんでした" : "自動起動を解除できませんでした",
    }, "own");
  }

  async resetWindowSize(): Promise<void> {
    if (this.isBusy("windowSize")) return;
    this.busy.windowSize = true;
    this.errors.windowSize = null;
    this.changed();
    try {
      const size = await resetWindowSizeSetting();
      await this.callbacks.resizeWindow(size.width, size.height);
    } catch {
      this.errors.windowSize = "ウィンドウサイズをリセットできませんでした";
    }
    this.setBusy("windowSize", false);
  }

  async deleteImageSearchData(): Promise<void> {
    if (this.isBusy("imageSearchDelete")) return;
    if (!this.callbacks.confirm(this.callbacks.t("settings.imageSearch.deleteConfirm"))) return;
    this.busy.imageSearchDelete = true;
    this.errors.imageSearch = null;
    this.setMessage("imageSearch", null);
    try {
      const result = await deleteAllImageSearchMetadata();
      this.setMessage("imageSearch", { tone: "success", text: this.callbacks.t("settings.messages.imageSearchDeleted", { count: result?.deletedRows ?? 0 }) });
    } catch {
      this.errors.imageSearch = this.callbacks.t("settings.messages.imageSearchDeleteFailed");
    }
    this.setBusy("imageSearchDelete", false);
  }

  // ---- Privacy ------------------------------------------------------------

  async makeDiagnostics(): Promise<void> {
    if (this.isBusy("diagnostics")) return;
    this.busy.diagnostics = true;
    this.errors.diagnostics = null;
    this.changed();
    try {
      const result = await getSafeDiagnostics();
      this.diagnosticsOutput = `${JSON.stringify(result, null, 2)}\n`;
    } catch {
      this.errors.diagnostics = "診断情報を作成できませんでした";
    }
    this.setBusy("diagnostics", false);
  }

  // ---- Local AI and semantic search ------------------------------------------

  private async modelAction(run: (modelId: string) => Promise<StatusRecord>, failText: string, after?: () => Promise<void> | void): Promise<boolean> {
    if (this.isBusy("model")) return false;
    this.busy.model = true;
    this.errors.model = null;
    this.changed();
    let ok = false;
    try {
      this.storeModelStatus((await run(BUILT_IN_MODEL_ID)) ?? {});
      ok = true;
    } catch (error) {
      this.errors.model = commandErrorText(error, failText);
    }
    this.setBusy("model", false);
    if (ok && after) await after();
    return ok;
  }

  downloadModel(): Promise<boolean> {
    return this.modelAction(downloadLocalAiModel, "モデルのダウンロードを開始できませんでした", () => void this.refreshLocalAiStatus());
  }

  cancelModelDownload(): Promise<boolean> {
    return this.modelAction(cancelLocalAiModelDownload, "モデルのダウンロードをキャンセルできませんでした", () => void this.refreshLocalAiStatus());
  }

  deleteModel(): Promise<boolean> {
    return this.modelAction(deleteLocalAiModel, "モデルを削除できませんでした", async () => {
      this.modelDeleteConfirmOpen = false;
      this.changed();
      await this.refreshLocalAiStatus();
    });
  }

  openModelFolder(): Promise<boolean> {
    return this.modelAction(openLocalAiModelFolder, "モデルの保存先を開けませんでした");
  }

  setModelDeleteConfirm(open: boolean): void {
    this.modelDeleteConfirmOpen = open;
    this.changed();
  }

  async prepareRuntime(): Promise<void> {
    if (this.isBusy("runtimeStart")) return;
    this.busy.runtimeStart = true;
    this.errors.runtime = null;
    this.changed();
    try {
      this.storeRuntimeStatus((await prepareLocalAiLlamaRuntime()) ?? {});
    } catch (error) {
      // The fresh status clears the card's error, so the refusal comes after it.
      await this.refreshInferenceRuntimeStatus();
      this.errors.runtime = commandErrorText(error, "ランタイムのダウンロードを開始できませんでした");
    }
    this.setBusy("runtimeStart", false);
  }

  saveLocalAiSetting<K extends "localAiEnabled" | "localAiPauseOnBatteryEnabled" | "localAiPauseOnHighLoadEnabled" | "localAiUnloadAfterIdleMinutes">(
    key: K,
    value: WorkingSettings[K],
    send: (value: WorkingSettings[K]) => Promise<unknown>,
  ): Promise<boolean> {
    return this.saveSetting(key, value, send, { busy: "localAiSettings", error: "localAi", failText: "ローカルAI設定を保存できませんでした" }, "all", () =>
      this.refreshLocalAiStatus(),
    );
  }

  async setPaused(paused: boolean): Promise<void> {
    if (paused === this.pausedSwitch || this.isBusy("analysis")) return;
    const old = this.pausedSwitch;
    this.pausedSwitch = paused;
    this.busy.analysis = true;
    this.errors.localAi = null;
    this.changed();
    try {
      this.storeAiStatus((await setLocalAiPaused(paused)) ?? {});
    } catch {
      this.pausedSwitch = old;
      this.errors.localAi = "ローカルAIの一時停止を変更できませんでした";
    }
    this.setBusy("analysis", false);
  }

  async analysisAction(command: "cancel_local_ai_processing" | "unload_local_ai_model"): Promise<void> {
    if (this.isBusy("analysis")) return;
    this.busy.analysis = true;
    this.errors.localAi = null;
    this.changed();
    try {
      const run = command === "cancel_local_ai_processing" ? cancelLocalAiProcessing : unloadLocalAiModel;
      this.storeAiStatus((await run()) ?? {});
    } catch {
      this.errors.localAi =
        command === "cancel_local_ai_processing" ? "ローカルAIのキューをキャンセルできませんでした" : "ローカルAIモデルをアンロードできませんでした";
    }
    this.setBusy("analysis", false);
  }

  async semanticIndexAction(kind: "rebuild" | "delete"): Promise<void> {
    if (this.isBusy("semanticIndex")) return;
    const rebuild = kind === "rebuild";
    if (!this.callbacks.confirm(rebuild ? "意味検索インデックスを再構築します。履歴データは削除されません。" : "意味検索インデックスを削除します。履歴データや画像ファイルは削除されません。")) return;
    this.busy.semanticIndex = true;
    this.errors.semantic = null;
    this.setMessage("semantic", null);
    try {
      const result = await (rebuild ? rebuildSemanticSearchIndex() : deleteSemanticSearchIndex());
      if (result?.status) this.semanticStatus = result.status;
      const n = result?.deletedEmbeddings ?? 0;
      const text = rebuild
        ? n > 0
          ? `意味検索インデックスを再構築用に初期化しました。${formatCount(n)}件を作り直します。`
          : "意味検索インデックスを再構築用に確認しました。"
        : `意味検索インデックスを削除しました。削除件数: ${formatCount(n)}件`;
      this.setMessage("semantic", { tone: "success", text });
    } catch {
      this.errors.semantic = rebuild ? "意味検索インデックスを再構築できませんでした" : "意味検索インデックスを削除できませんでした";
    }
    this.setBusy("semanticIndex", false);
  }

  // ---- Text expansion -------------------------------------------------------

  async saveExpansionPrefix(text: string): Promise<void> {
    if (text === this.lastSavedPrefix || this.isBusy("snippet")) return;
    this.busy.snippet = true;
    this.errors.snippet = null;
    this.changed();
    try {
      this.applySettingsToView((await saveSnippetExpansionPrefix(text)) ?? {});
    } catch {
      this.w = { ...this.w, snippetExpansionPrefix: this.lastSavedPrefix };
      this.errors.snippet = "ライブラリ展開のprefixを保存できませんでした";
    }
    this.setBusy("snippet", false);
  }

  setExpansionPrefixText(text: string): void {
    this.w = { ...this.w, snippetExpansionPrefix: text };
    this.changed();
  }

  toggleKey(group: "expansion" | "candidate", key: TextExpansionConfirmKey, on: boolean): Promise<boolean> {
    if (this.isBusy("snippet")) return Promise.resolve(false);
    const expansion = group === "expansion";
    const field = expansion ? "snippetExpansionTriggerKeys" : "snippetSuggestionConfirmKeys";
    const order = expansion ? EXPANSION_KEY_ORDER : CANDIDATE_KEY_ORDER;
    const current = new Set(this.w[field]);
    if (on) current.add(key);
    else current.delete(key);
    const next = order.filter((k) => current.has(k));
    if (next.length === 0) {
      this.setError("snippet", expansion ? "展開キーは1つ以上選んでください" : "候補の展開キーは1つ以上選んでください");
      return Promise.resolve(false);
    }
    return this.saveSetting(field, next, expansion ? saveSnippetExpansionTriggerKeys : saveSnippetSuggestionConfirmKeys, {
      busy: "snippet",
      error: "snippet",
      failText: expansion ? "ライブラリ展開キーを保存できませんでした" : "候補の展開キーを保存できませんでした",
    });
  }

  async loadHistorySourceApps(): Promise<void> {
    try {
      const result = await queryHistoryItems({ query: "", kind: "all", pinnedOnly: false, dateRange: "all", searchMode: "smart", aiCategory: "all", limit: SOURCE_APP_SCAN_LIMIT, offset: 0, activeSourceAppKey: null });
      if (!this.live) return;
      this.historySourceApps = sourceAppsOf(result?.items ?? []);
      this.changed();
    } catch {
      // Without them the built-in list is still offered.
    }
  }

  // Seen applications the override list does not hold yet.
  get offeredSourceApps(): { appKey: string; appLabel: string }[] {
    const listed = new Set(this.w.snippetExpansionAppOverrides.map((o) => appKeyOf(o.appKey)));
    return this.historySourceApps.filter((a) => !listed.has(appKeyOf(a.appKey)));
  }

  addOverride(app: { appKey: string; appLabel: string }, enabled: boolean): Promise<boolean> {
    const next: SnippetExpansionAppOverride[] = [...this.w.snippetExpansionAppOverrides, { appKey: app.appKey, appLabel: app.appLabel, enabled }];
    return this.saveSetting("snippetExpansionAppOverrides", next, saveSnippetExpansionAppOverrides, {
      busy: "snippet",
      error: "snippet",
      failText: "ライブラリ展開のアプリ別設定を保存できませんでした",
    });
  }

  toggleOverride(index: number, enabled: boolean): Promise<boolean> {
    const next = this.w.snippetExpansionAppOverrides.map((o, i) => (i === index ? { ...o, enabled } : o));
    return this.saveSetting("snippetExpansionAppOverrides", next, saveSnippetExpansionAppOverrides, {
      busy: "snippet",
      error: "snippet",
      failText: "ライブラリ展開のアプリ別設定を保存できませんでした",
    });
  }

  // ---- Input rescue -----------------------------------------------------------

  async deleteAllSnapshots(): Promise<void> {
    if (this.isBusy("rescueDelete")) return;
    if (!this.callbacks.confirm("入力レスキューの保存済みスナップショットをすべて削除します。ピン留め済みも含めて削除されます。履歴やアプリ設定は削除されません。")) return;
    this.busy.rescueDelete = true;
    this.errors.inputRescue = null;
    this.setMessage("inputRescue", null);
    try {
      const result = await deleteAllWorkSnapshots();
      this.setMessage("inputRescue", {
        tone: "success",
        text: `入力レスキューの保存データを削除しました。${formatCount(result?.deletedGroups ?? 0)}件の作業と${formatCount(result?.deletedVersions ?? 0)}件の版を削除しました。`,
      });
    } catch {
      this.setMessage("inputRescue", { tone: "error", text: "入力レスキューの保存データを削除できませんでした" });
    }
    this.setBusy("rescueDelete", false);
  }
}
