// The history filter, the request built from it, the in-page preview
// filter over held items, and list equality.
import { HistoryAiCategoryFilterWords, HistorySearchModeWords } from "../app/records.generated";
import type { HistoryFileItem, HistoryItem, QueryHistoryItemsRequest } from "./types";

export type HistorySource = "clipboard" | "all" | "work_rescue";
export type SearchMode = "smart" | "partial" | "phrase" | "exact" | "semantic_only";

export interface HistoryFilter {
  source: HistorySource;
  kind: "all" | "text" | "image" | "file";
  pinnedOnly: boolean;
  dateRange: "all" | "today" | "7d" | "30d";
  searchMode: SearchMode | string;
  aiCategory: string;
}

export const PAGE_SIZE = 200;
export const WARM_CACHE_SIZE = 800;
export const DEFAULT_RETENTION_CAP = 1000;

export function defaultFilter(searchMode: string = "smart"): HistoryFilter {
  return { source: "clipboard", kind: "all", pinnedOnly: false, dateRange: "all", searchMode, aiCategory: "all" };
}

export function isFilterActive(filter: HistoryFilter, defaultMode: string): boolean {
  const d = defaultFilter(defaultMode);
  return (
    filter.source !== d.source ||
    filter.kind !== d.kind ||
    filter.pinnedOnly !== d.pinnedOnly ||
    filter.dateRange !== d.dateRange ||
    filter.searchMode !== d.searchMode ||
    filter.aiCategory !== d.aiCategory
  );
}

export function includesClipboard(filter: HistoryFilter): boolean {
  return filter.source === "clipboard" || filter.source === "all";
}

export function retentionCap(limit: unknown): number {
  const n = typeof limit === "number" ? limit : typeof limit === "string" && limit.trim() !== "" ? Number(limit) : NaN;
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_RETENTION_CAP;
}

// The filter keeps what the page's controls chose; the request carries only
// words the back end knows, and an unknown one as the default.
function wordOf<W extends string>(words: readonly W[], value: string, fallback: W): W {
  return words.find((w) => w === value) ?? fallback;
}

// What one query may search for: the back end searches a longer text by
// its beginning, within the same two bounds.
export const QUERY_MAX_CHARS = 1000;
export const QUERY_MAX_WORDS = 64;

// Unicode White_Space, the back end's word separator (JavaScript's \s also
// takes U+FEFF and leaves out U+0085).
const WHITE_SPACE = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]$/;

// The trimmed query within both bounds: at most its first QUERY_MAX_CHARS
// characters, then at most its first QUERY_MAX_WORDS words, no white space
// at its end.
export function boundQuery(query: string): string {
  const text = query.trim();
  let chars = 0;
  let words = 0;
  let inWord = false;
  let end = 0;
  let at = 0;
  for (const ch of text) {
    if (chars === QUERY_MAX_CHARS) break;
    chars += 1;
    at += ch.length;
    if (WHITE_SPACE.test(ch)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      words += 1;
      if (words > QUERY_MAX_WORDS) break;
    }
    inWord = true;
    end = at;
  }
  return text.slice(0, end);
}

// The query is longer than what is searched.
export function isQueryBounded(query: string): boolean {
  return boundQuery(query) !== query.trim();
}

export function buildRequest(
  query: string,
  filter: HistoryFilter,
  limit: number,
  activeSourceAppKey: string | null = null,
  offset = 0,
): QueryHistoryItemsRequest {
  return {
    query: boundQuery(query),
    kind: filter.kind,
    pinnedOnly: filter.pinnedOnly,
    dateRange: filter.dateRange,
    searchMode: wordOf(HistorySearchModeWords, filter.searchMode, "smart"),
    aiCategory: wordOf(HistoryAiCategoryFilterWords, filter.aiCategory, "all"),
    limit,
    offset,
    activeSourceAppKey,
  };
}

export function requestKey(query: string, filter: HistoryFilter, activeSourceAppKey: string | null): string {
  return [
    query.trim(),
    filter.source,
    filter.kind,
    filter.pinnedOnly ? "pinned" : "all",
    filter.dateRange,
    filter.searchMode,
    filter.aiCategory,
    activeSourceAppKey ?? "",
  ].join("");
}

// The back end skips a full search of one or two characters in these modes.
export function isSkippedQuery(query: string, mode: string): boolean {
  const trimmed = query.trim();
  return trimmed.length > 0 && (mode === "smart" || mode === "partial") && [...trimmed].length < 3;
}

const CATEGORY_KEYWORDS: Record<string, string[]> = {
  code: ["code", "コード"],
  error: ["error", "exception", "stack", "エラー"],
  url: ["url", "link", "リンク"],
  command: ["command", "cmd", "コマンド"],
  json: ["json", "data", "データ"],
  prompt: ["prompt", "プロンプト"],
  reply: ["reply", "response", "返信", "返信文"],
  invoice: ["invoice", "order", "請求", "注文"],
  contact: ["contact", "address", "住所", "連絡先"],
  memo: ["memo", "note", "メモ"],
};

const DAY_MS = 24 * 60 * 60 * 1000;
const RANGE_MS: Record<string, number> = { today: DAY_MS, "7d": 7 * DAY_MS, "30d": 30 * DAY_MS };

function keepsKind(item: HistoryItem, kind: string): boolean {
  if (kind === "all") return true;
  if (kind === "text") return item.itemKind === "text" || item.itemKind === "rich_text";
  return item.itemKind === kind;
}

function keepsDate(item: HistoryItem, range: string, now: number): boolean {
  const span = RANGE_MS[range];
  if (span === undefined) return true;
  const at = Date.parse(item.lastCopiedAt ?? "");
  return Number.isFinite(at) && at >= now - span;
}

function keepsCategory(item: HistoryItem, category: string): boolean {
  if (category === "all") return true;
  const label = (item.localAiLabel ?? "").trim();
  const classified = item.localAiStatus === "completed" && label.length > 0;
  if (category === "unclassified") return !classified;
  if (!classified) return false;
  const lower = label.toLowerCase();
  const matches = (words: string[]) => words.some((w) => lower.includes(w.toLowerCase()));
  if (category === "other") return !Object.values(CATEGORY_KEYWORDS).some(matches);
  const words = CATEGORY_KEYWORDS[category];
  return words !== undefined && matches(words);
}

function normalise(text: string, exact: boolean): string {
  const lower = text.trim().toLowerCase();
  return exact ? lower.replace(/\s+/g, " ") : lower;
}

function searchableText(item: HistoryItem): string {
  return [
    item.content ?? "",
    item.ocrText ?? "",
    item.localAiLabel ?? "",
    item.localAiSummary ?? "",
    ...(item.localAiKeywords ?? []),
    item.sourceAppLabel ?? "",
    ...(item.fileItems ?? []).map((f) => f.fileName ?? ""),
  ].join(" ");
}

function keepsText(item: HistoryItem, query: string, mode: string): boolean {
  const exact = mode === "exact";
  const q = normalise(query, exact);
  if (q.length === 0) return true;
  if (mode === "semantic_only") return false;
  const text = normalise(searchableText(item), exact);
  if (mode === "phrase") return text.includes(q);
  if (exact) return text === q;
  return q.split(/\s+/).every((word) => text.includes(word));
}

export function previewFilter(items: readonly HistoryItem[], request: QueryHistoryItemsRequest, now: number): HistoryItem[] {
  const kept = items.filter(
    (item) =>
      keepsKind(item, request.kind) &&
      (!request.pinnedOnly || (item.pinnedAt !== null && item.pinnedAt !== undefined)) &&
      keepsDate(item, request.dateRange, now) &&
      keepsCategory(item, request.aiCategory) &&
      keepsText(item, request.query, request.searchMode),
  );
  const offset = request.offset > 0 ? request.offset : 0;
  return kept.slice(offset, offset + request.limit);
}

const ITEM_FIELDS = [
  "id", "itemKind", "content", "contentHash", "createdAt", "lastCopiedAt", "pinnedAt", "imageFilePath",
  "imageThumbnailFilePath", "imageWidth", "imageHeight", "imageByteSize", "sourceAppLabel", "sourceAppKey",
  "sourceAppPrivate", "richTextHasHtml", "richTextHasRtf", "ocrText", "ocrStatus", "ocrError", "ocrUpdatedAt",
  "localAiLabel", "localAiSummary", "localAiStatus", "privacyRiskReason", "privacyMaskedPreview", "privacyMasked",
] as const satisfies readonly (keyof HistoryItem)[];

const FILE_FIELDS = [
  "id", "filePath", "fileName", "extension", "isDirectory", "sizeBytes", "existsAtLastCheck", "position",
] as const satisfies readonly (keyof HistoryFileItem)[];

const orNull = (v: unknown) => (v === undefined ? null : v);

function sameList<T>(a: readonly T[] | null | undefined, b: readonly T[] | null | undefined, same: (x: T, y: T) => boolean) {
  const x = a ?? [];
  const y = b ?? [];
  return x.length === y.length && x.every((v, i) => same(v, y[i]));
}

export function itemsEqual(a: HistoryItem, b: HistoryItem): boolean {
  if (a === b) return true;
  return (
    ITEM_FIELDS.every((f) => orNull(a[f]) === orNull(b[f])) &&
    sameList(a.localAiKeywords, b.localAiKeywords, (x, y) => x === y) &&
    sameList(a.fileItems, b.fileItems, (x, y) => FILE_FIELDS.every((f) => orNull(x[f]) === orNull(y[f])))
  );
}

export function listsEqual(a: readonly HistoryItem[], b: readonly HistoryItem[]): boolean {
  return a === b || sameList(a, b, itemsEqual);
}
