// The settings page of the main window: it owns a model for as long as it
// is shown and renders it.
import { useEffect, useRef, useState } from "react";
import { currentWindow } from "../app/window";
import { useI18n } from "../i18n/I18nProvider";
import { browserTimers } from "../app/timers";
import { useStore } from "../app/useStore";
import { useShortcutRecorder } from "../shortcuts/useShortcutRecorder";
import type { UpdateInfo } from "../updates/updateFlow";
import type { SettingsSectionId } from "./catalog";
import { SettingsPage } from "./SettingsPage";
import { type HistoryDataChange, type SettingsCallbacks, SettingsModel } from "./settingsModel";
import type { AppSettings } from "./working";

export interface SettingsViewProps {
  initialUpdateInfo?: UpdateInfo | null;
  // The section to open on, instead of the first category's top.
  initialSection?: SettingsSectionId | null;
  onDismissStartupUpdate?(): void;
  onRecordingChange?(recording: boolean): void;
  onHistoryDataChanged?(change: HistoryDataChange): void;
  onSettingsChange?(settings: AppSettings): void;
}

export function SettingsView(props: SettingsViewProps) {
  const { t, setLanguage } = useI18n();
  const latest = useRef(props);
  latest.current = props;
  const i18n = useRef({ t, setLanguage });
  i18n.current = { t, setLanguage };

  const [model] = useState(() => {
    const callbacks: SettingsCallbacks = {
      onSettingsChange: (s) => latest.current.onSettingsChange?.(s),
      onHistoryDataChanged: (c) => latest.current.onHistoryDataChanged?.(c),
      onRecordingChange: (r) => latest.current.onRecordingChange?.(r),
      onDismissStartupUpdate: () => latest.current.onDismissStartupUpdate?.(),
      setLanguage: (l) => i18n.current.setLanguage(l),
      confirm: (m) => window.confirm(m),
      resizeWindow: async (width, height) => (await currentWindow()).setSize({ type: "Logical", width, height }),
      t: (key, params) => i18n.current.t(key, params),
    };
    return new SettingsModel(callbacks, browserTimers);
  });
  const version = useStore(model);

  useEffect(() => {
    model.open(latest.current.initialUpdateInfo ?? null);
    const section = latest.current.initialSection;
    if (section) model.showSection(section);
    return () => model.close();
  }, [model]);

  const initialUpdateInfo = props.initialUpdateInfo ?? null;
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    model.update.takeStartupInfo(initialUpdateInfo);
  }, [model, initialUpdateInfo]);

  useShortcutRecorder(model.shortcuts, model.shortcuts.recording);
  return <SettingsPage model={model} t={t} version={version} />;
}
