// Input rescue as data: the groups and versions the back end keeps, their
// labels, the orders of the lists, and the merge of recent and likely-lost
// groups.
import type { WorkSnapshotGroup, WorkSnapshotVersion, WorkSnapshotDetail } from "../app/records.generated";
export type { WorkSnapshotGroup, WorkSnapshotVersion, WorkSnapshotDetail };

export type RescueTab = "recent" | "lost" | "apps" | "search";

export const RECENT_LIMIT = 80;
export const LOST_LIMIT = 40;
export const SEARCH_LIMIT = 120;
export const REFRESH_MS = 15000;
export const SEARCH_DELAY_MS = 180;
export const PREVIEW_CHARS = 4000;
const KEYWORDS = 6;

const first = (...values: (string | null | undefined)[]) => values.find((v) => typeof v === "string" && v.trim() !== "");

export const appLabel = (g: WorkSnapshotGroup) => first(g.appName, g.appKey) ?? "不明なアプリ";
export const windowLine = (g: WorkSnapshotGroup) => first(g.windowTitle, g.fieldHint) ?? "入力欄";

export function aiFields(g: WorkSnapshotGroup) {
  if (g.aiStatus !== "completed") return { category: null, summary: null, keywords: [] as string[] };
  const category = g.aiCategory?.trim() || null;
  const summary = g.aiSummary?.trim() || null;
  const keywords = (g.aiKeywords ?? []).map((k) => k.trim()).filter((k) => k !== "").slice(0, KEYWORDS);
  return { category, summary, keywords };
}

export const lengthText = (n: number | null | undefined) => `${(n ?? 0).toLocaleString("ja-JP")}文字`;

const REASONS: Record<string, string> = {
  focus_lost: "フォーカス", paste: "貼り付け", enter: "Enter", window_changed: "ウィンドウ",
  manual: "手動", before_close: "終了前", screen_ocr: "OCR",
};
export const reasonLabel = (r: string | null | undefined) => (r && Object.hasOwn(REASONS, r) ? REASONS[r] : "自動");

function formatted(t: string | null | undefined, options: Intl.DateTimeFormatOptions): string {
  const value = t ? Date.parse(t) : Number.NaN;
  if (!Number.isFinite(value)) return t ?? "";
  return new Intl.DateTimeFormat("ja-JP", options).format(new Date(value));
}
export const shortTime = (t: string | null | undefined) =>
  formatted(t, { month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
export const longTime = (t: string | null | undefined) =>
  formatted(t, { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit" });

const time = (t: string | null | undefined) => {
  const v = t ? Date.parse(t) : Number.NaN;
  return Number.isFinite(v) ? v : 0;
};

export function defaultOrder(groups: readonly WorkSnapshotGroup[]): WorkSnapshotGroup[] {
  return [...groups].sort((a, b) =>
    Number(Boolean(b.isPinned)) - Number(Boolean(a.isPinned))
    || Number(Boolean(b.isLikelyLost)) - Number(Boolean(a.isLikelyLost))
    || time(b.lastSeenAt) - time(a.lastSeenAt)
    || b.id - a.id);
}

export function appOrder(groups: readonly WorkSnapshotGroup[]): WorkSnapshotGroup[] {
  return [...groups].sort((a, b) =>
    appLabel(a).localeCompare(appLabel(b), "ja") || time(b.lastSeenAt) - time(a.lastSeenAt) || b.id - a.id);
}

// The likely-lost groups first, then the recent ones not among them.
export function mergedGroups(lost: readonly WorkSnapshotGroup[], recent: readonly WorkSnapshotGroup[]): WorkSnapshotGroup[] {
  const ids = new Set(lost.map((g) => g.id));
  return [...lost, ...recent.filter((g) => !ids.has(g.id))];
}

export function appSections(groups: readonly WorkSnapshotGroup[]): { label: string; groups: WorkSnapshotGroup[] }[] {
  const out: { label: string; groups: WorkSnapshotGroup[] }[] = [];
  for (const g of appOrder(groups)) {
    const label = appLabel(g);
    const section = out.find((s) => s.label === label);
    if (section) section.groups.push(g);
    else out.push({ label, groups: [g] });
  }
  return out;
}

export function listFor(tab: RescueTab, lost: WorkSnapshotGroup[], recent: WorkSnapshotGroup[], results: WorkSnapshotGroup[], searchText: string) {
  if (tab === "lost") return defaultOrder(lost);
  if (tab === "apps") return appOrder(recent);
  if (tab === "search") return searchText.trim() === "" ? defaultOrder(mergedGroups(lost, recent)) : defaultOrder(results);
  return defaultOrder(mergedGroups(lost, recent));
}

export function previewOf(v: Pick<WorkSnapshotVersion, "id" | "content"> & Partial<WorkSnapshotVersion>): { hidden: boolean; text: string; cut: boolean } {
  if ((v.sensitiveScore ?? 0) > 0) return { hidden: true, text: "", cut: false };
  const chars = Array.from(v.content);
  return { hidden: false, text: chars.slice(0, PREVIEW_CHARS).join(""), cut: chars.length > PREVIEW_CHARS };
}

export const PREVIEW_NOTE = `長文のため先頭 ${PREVIEW_CHARS.toLocaleString("ja-JP")} 文字のみ表示しています`;
