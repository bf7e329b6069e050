// The sections in the order the page lists them.
import type { ComponentType } from "react";
import { BackupSection, DeleteSection, PortableExportSection, PrivacyCleanupSection, StorageSection, UninstallPrepSection, UsageSection } from "./DataSections";
import { FileHistorySection, ImagePreviewSection, ImageSearchSection, OpenPositionSection, WindowSizeSection } from "./DirectSections";
import { HistoryDisplaySection, LanguageSection, RetentionSection, ThemeSection } from "./GeneralSections";
import { InputRescueSection } from "./InputRescueSection";
import { LocalAiSection } from "./LocalAiSection";
import { PrivacySection } from "./PrivacySection";
import { LaunchShortcutSection, QuickPasteShortcutSection, StartupSection, UpdateSection } from "./ReachSections";
import { RichTextSection, SearchSection, WorkAssistSection } from "./SearchSections";
import { SnippetExpansionSection } from "./SnippetExpansionSection";

export const SECTION_LIST: readonly ComponentType[] = [
  LanguageSection,
  RetentionSection,
  ThemeSection,
  HistoryDisplaySection,
  PrivacySection,
  LocalAiSection,
  RichTextSection,
  SearchSection,
  WorkAssistSection,
  InputRescueSection,
  SnippetExpansionSection,
  LaunchShortcutSection,
  QuickPasteShortcutSection,
  StartupSection,
  UpdateSection,
  FileHistorySection,
  ImagePreviewSection,
  ImageSearchSection,
  OpenPositionSection,
  WindowSizeSection,
  UsageSection,
  StorageSection,
  PrivacyCleanupSection,
  DeleteSection,
  BackupSection,
  PortableExportSection,
  UninstallPrepSection,
];
