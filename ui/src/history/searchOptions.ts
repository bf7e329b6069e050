// The option tables of the search filters, their chips and the summary on
// the filter button. Values are the words the history query understands.
import type { HistoryFilter } from "./historyFilter";

type T = (key: string, params?: Record<string, unknown>) => string;

export interface ModeOption { value: string; labelKey: string; descriptionKey: string }
export interface LabelOption { value: string; labelKey: string }
export interface QuickFilter {
  id: string;
  labelKey: string;
  descriptionKey: string;
  sets: Pick<HistoryFilter, "kind" | "pinnedOnly" | "dateRange">;
}

export const SEARCH_MODES: ModeOption[] = [
  { value: "smart", labelKey: "search.mode.smart", descriptionKey: "search.mode.smartDescription" },
  { value: "partial", labelKey: "search.mode.partial", descriptionKey: "search.mode.partialDescription" },
  { value: "semantic_only", labelKey: "search.mode.semanticOnly", descriptionKey: "search.mode.semanticOnlyDescription" },
];

export const SOURCES: LabelOption[] = [
  { value: "clipboard", labelKey: "search.source.clipboard" },
  { value: "work_rescue", labelKey: "search.source.workRescue" },
  { value: "all", labelKey: "search.source.all" },
];

export const QUICK_FILTERS: QuickFilter[] = [
  { id: "image", labelKey: "search.quick.image", descriptionKey: "search.quick.imageDescription", sets: { kind: "image", pinnedOnly: false, dateRange: "all" } },
  { id: "pinned", labelKey: "search.quick.pinned", descriptionKey: "search.quick.pinnedDescription", sets: { kind: "all", pinnedOnly: true, dateRange: "all" } },
  { id: "today", labelKey: "search.quick.today", descriptionKey: "search.quick.todayDescription", sets: { kind: "all", pinnedOnly: false, dateRange: "today" } },
];

export const KINDS: LabelOption[] = [
  { value: "all", labelKey: "search.kind.all" },
  { value: "text", labelKey: "search.kind.text" },
  { value: "image", labelKey: "search.kind.image" },
  { value: "file", labelKey: "search.kind.file" },
];

export const PERIODS: LabelOption[] = [
  { value: "all", labelKey: "search.option.all" },
  { value: "today", labelKey: "search.option.today" },
  { value: "7d", labelKey: "search.option.7d" },
  { value: "30d", labelKey: "search.option.30d" },
];

export const AI_CATEGORIES: LabelOption[] = [
  { value: "all", labelKey: "search.kind.all" },
  ...["code", "error", "url", "command", "json", "prompt", "reply", "invoice", "contact", "memo", "other", "unclassified"].map(
    (value) => ({ value, labelKey: `search.aiCategory.${value}` }),
  ),
];

// A mode outside the table reads as its first row.
export function modeOption(mode: string): ModeOption {
  return SEARCH_MODES.find((m) => m.value === mode) ?? SEARCH_MODES[0];
}

export function isQuickFilterSelected(filter: HistoryFilter, quick: QuickFilter): boolean {
  return filter.kind === quick.sets.kind && filter.pinnedOnly === quick.sets.pinnedOnly && filter.dateRange === quick.sets.dateRange;
}

function labelOf(options: LabelOption[], value: string, fallbackKey: string, t: T): string {
  const found = options.find((o) => o.value === value);
  return t(found ? found.labelKey : fallbackKey);
}

export function filterChips(filter: HistoryFilter, defaultMode: string, t: T): string[] {
  const chips: string[] = [];
  if (filter.source !== "clipboard") chips.push(labelOf(SOURCES, filter.source, "search.filters.source", t));
  if (filter.searchMode !== defaultMode) chips.push(t(modeOption(filter.searchMode).labelKey));
  if (filter.kind !== "all") chips.push(labelOf(KINDS, filter.kind, "search.filters.kind", t));
  if (filter.aiCategory !== "all") chips.push("AI");
  if (filter.pinnedOnly) chips.push(t("search.filters.pinnedOnly"));
  if (filter.dateRange !== "all") chips.push(labelOf(PERIODS, filter.dateRange, "search.filters.date", t));
  return chips;
}

export function filterSummary(chips: readonly string[]): string | null {
  if (chips.length === 0) return null;
  if (chips.length === 1) return chips[0];
  return `${chips[0]} +${chips.length - 1}`;
}
