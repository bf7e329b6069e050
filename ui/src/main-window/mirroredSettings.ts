// The settings the main window shows by, as the back end last sent them.
export interface MirroredSettings {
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

export const INITIAL_SETTINGS: MirroredSettings = {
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

// A key the back end did not send keeps its value; the launch shortcut is
// known once the back end sent it, even as unset.
export function mirrorSettings(old: MirroredSettings, s: Record<string, unknown>): MirroredSettings {
  return {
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
  };
}
