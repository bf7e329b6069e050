// The settings page's working copy of the stored settings, with the values
// it assumes until the first load answers.
import type { AppClipboardProfile } from "./appText";
import type { AppSettings, ImageSearchSettings, InputRescueSettings, SnippetExpansionAppOverride, TextExpansionConfirmKey } from "../app/records.generated";
export type { AppSettings, SnippetExpansionAppOverride, InputRescueSettings, ImageSearchSettings };


export interface WorkingSettings {
  launchShortcut: string | null;
  quickPasteShortcut: string | null;
  openPositionMode: string;
  historyRetentionLimit: string;
  historyDisplayDensity: string;
  appTheme: string;
  historyTextSize: string;
  technicalContentMonospaceEnabled: boolean;
  pinSuggestionsEnabled: boolean;
  snippetExpansionEnabled: boolean;
  snippetExpansionPrefix: string;
  snippetExpansionTriggerKeys: TextExpansionConfirmKey[];
  snippetExpansionAppOverrides: SnippetExpansionAppOverride[];
  snippetExpansionClipboardRestore: boolean;
  snippetSuggestionEnabled: boolean;
  snippetSuggestionMinChars: number;
  snippetSuggestionMaxItems: number;
  snippetSuggestionConfirmKeys: TextExpansionConfirmKey[];
  snippetSuggestionShowPreview: boolean;
  snippetSuggestionUseSpaceToExpandExactMatch: boolean;
  localAiEnabled: boolean;
  localAiPaused: boolean;
  localAiPauseOnBatteryEnabled: boolean;
  localAiPauseOnHighLoadEnabled: boolean;
  localAiUnloadAfterIdleMinutes: number;
  semanticSearchEnabled: boolean;
  semanticSearchDefaultMode: string;
  inputRescue: InputRescueSettings;
  privacyProtectionEnabled: boolean;
  privacySensitiveAction: string;
  privacyExcludedSourceApps: string[];
  appClipboardProfiles: AppClipboardProfile[];
  autoStartEnabled: boolean;
  fileHistoryEnabled: boolean;
  richTextHistoryEnabled: boolean;
  updateCheckOnStartupEnabled: boolean;
  imagePreviewKeyboardZoomEnabled: boolean;
  imagePreviewKeyboardZoomKey: string;
  imagePreviewTriggerMode: string;
  imagePreviewSize: string;
  imagePreviewLargeRatio: string;
  shortcutKeyRepeatSelectEnabled: boolean;
}

export function assumedSettings(): WorkingSettings {
  return {
    launchShortcut: null,
    quickPasteShortcut: null,
    openPositionMode: "last",
    historyRetentionLimit: "1000",
    historyDisplayDensity: "standard",
    appTheme: "standard",
    historyTextSize: "medium",
    technicalContentMonospaceEnabled: true,
    pinSuggestionsEnabled: true,
    snippetExpansionEnabled: false,
    snippetExpansionPrefix: ";",
    snippetExpansionTriggerKeys: ["space", "enter", "tab"],
    snippetExpansionAppOverrides: [],
    snippetExpansionClipboardRestore: true,
    snippetSuggestionEnabled: true,
    snippetSuggestionMinChars: 1,
    snippetSuggestionMaxItems: 5,
    snippetSuggestionConfirmKeys: ["tab", "enter"],
    snippetSuggestionShowPreview: false,
    snippetSuggestionUseSpaceToExpandExactMatch: false,
    localAiEnabled: false,
    localAiPaused: false,
    localAiPauseOnBatteryEnabled: true,
    localAiPauseOnHighLoadEnabled: true,
    localAiUnloadAfterIdleMinutes: 10,
    semanticSearchEnabled: true,
    semanticSearchDefaultMode: "smart",
    inputRescue: {
      enabled: true,
      intervalSeconds: 5,
      minContentChars: 10,
      retentionDays: 7,
      maxStorageMb: 500,
      excludedApps: [],
      screenOcrEnabled: false,
      screenOcrIntervalSeconds: 60,
      screenOcrRetentionDays: 1,
      screenOcrMaxStorageMb: 50,
      screenOcrIncludedApps: [],
    },
    privacyProtectionEnabled: true,
    privacySensitiveAction: "ignore",
    privacyExcludedSourceApps: [],
    appClipboardProfiles: [],
    autoStartEnabled: false,
    fileHistoryEnabled: false,
    richTextHistoryEnabled: true,
    updateCheckOnStartupEnabled: false,
    imagePreviewKeyboardZoomEnabled: true,
    imagePreviewKeyboardZoomKey: "z",
    imagePreviewTriggerMode: "instant_hover",
    imagePreviewSize: "medium",
    imagePreviewLargeRatio: "70",
    shortcutKeyRepeatSelectEnabled: true,
  };
}

export function assumedImageSearchSettings(): ImageSearchSettings {
  return { imageTextSearchEnabled: true, autoOcrEnabled: false, excludePrivateApps: true, ocrSearchEnabled: true, aiDescriptionManualOnly: true };
}

// Takes each field of a record whose value has the assumed value's kind; a
// field the record lacks or holds in another shape keeps its value.
export function mergeRecord<T extends object>(into: T, record: Record<string, unknown>): T {
  const out = { ...into } as Record<string, unknown>;
  for (const [key, old] of Object.entries(into)) {
    if (!Object.hasOwn(record, key)) continue;
    const value = record[key];
    if (key === "launchShortcut" || key === "quickPasteShortcut") {
      out[key] = typeof value === "string" && value !== "" ? value : null;
    } else if (key === "historyRetentionLimit" || key === "imagePreviewLargeRatio") {
      if (typeof value === "string" || typeof value === "number") out[key] = String(value);
    } else if (Array.isArray(old)) {
      if (Array.isArray(value)) out[key] = value;
    } else if (old !== null && typeof old === "object") {
      if (value !== null && typeof value === "object") out[key] = mergeRecord(old as object, value as Record<string, unknown>);
    } else if (typeof value === typeof old) {
      out[key] = value;
    }
  }
  return out as T;
}

export function sameValue(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
