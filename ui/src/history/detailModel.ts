// What the detail view computes from an item's detail: the item handed to
// the callbacks, merges of updated items, and the texts of its sections.
import type { HistoryItem, HistoryItemDetail } from "./types";

export function itemFromDetail(d: HistoryItemDetail): HistoryItem {
  return {
    id: d.id,
    itemKind: d.itemKind,
    content: d.content,
    contentHash: d.contentHash,
    createdAt: d.createdAt,
    lastCopiedAt: d.lastCopiedAt,
    pinnedAt: d.pinnedAt,
    imageFilePath: d.image?.filePath ?? null,
    imageThumbnailFilePath: null,
    imageWidth: d.image?.width ?? null,
    imageHeight: d.image?.height ?? null,
    imageByteSize: d.image?.byteSize ?? null,
    sourceAppLabel: d.sourceAppLabel ?? null,
    sourceAppKey: d.sourceAppKey ?? null,
    sourceAppPrivate: d.sourceAppPrivate,
    fileItems: d.files ?? [],
    richTextHasHtml: d.richText ? d.richText.hasHtml : null,
    richTextHasRtf: d.richText ? d.richText.hasRtf : null,
    ocrText: d.ocrText,
    ocrStatus: d.ocrStatus,
    ocrError: d.ocrError,
    ocrUpdatedAt: d.ocrUpdatedAt,
    localAiLabel: d.localAiLabel,
    localAiSummary: d.localAiSummary,
    localAiStatus: d.localAiStatus,
    privacyRiskReason: d.privacyRiskReason,
    privacyMaskedPreview: d.privacyMaskedPreview ?? null,
    localAiKeywords: d.localAiKeywords ?? [],
    privacyMasked: d.privacyMasked,
  };
}

const orNone = <T,>(v: T | undefined | null): T | null => (v === undefined ? null : v);

// An update may carry only some fields: the nullable ones it leaves out are
// cleared, the lists and image facts are kept, and the fields every detail
// has keep the detail's own value.
export type ItemUpdate = Pick<HistoryItem, "id" | "itemKind" | "content"> & Partial<HistoryItem>;

export function mergeItemIntoDetail(d: HistoryItemDetail, item: ItemUpdate): HistoryItemDetail {
  const next: HistoryItemDetail = {
    ...d,
    content: item.content,
    createdAt: item.createdAt ?? d.createdAt,
    lastCopiedAt: item.lastCopiedAt ?? d.lastCopiedAt,
    pinnedAt: orNone(item.pinnedAt),
    sourceAppLabel: orNone(item.sourceAppLabel),
    sourceAppKey: orNone(item.sourceAppKey),
    sourceAppPrivate: item.sourceAppPrivate ?? d.sourceAppPrivate,
    ocrText: orNone(item.ocrText),
    ocrStatus: orNone(item.ocrStatus),
    ocrError: orNone(item.ocrError),
    ocrUpdatedAt: orNone(item.ocrUpdatedAt),
    privacyRiskReason: orNone(item.privacyRiskReason),
    privacyMaskedPreview: orNone(item.privacyMaskedPreview),
    privacyMasked: item.privacyMasked ?? d.privacyMasked,
  };
  if (item.localAiLabel !== undefined) next.localAiLabel = item.localAiLabel;
  if (item.localAiSummary !== undefined) next.localAiSummary = item.localAiSummary;
  if (item.localAiKeywords !== undefined) next.localAiKeywords = item.localAiKeywords;
  if (item.localAiStatus !== undefined) next.localAiStatus = item.localAiStatus;
  if (item.fileItems !== undefined && item.fileItems !== null) next.files = item.fileItems;
  if (d.image) {
    next.image = {
      ...d.image,
      ...(item.imageFilePath !== undefined ? { filePath: item.imageFilePath } : {}),
      ...(item.imageWidth !== undefined ? { width: item.imageWidth } : {}),
      ...(item.imageHeight !== undefined ? { height: item.imageHeight } : {}),
      ...(item.imageByteSize !== undefined ? { byteSize: item.imageByteSize } : {}),
    };
  }
  if (d.richText) {
    next.richText = {
      ...d.richText,
      plainText: item.content,
      ...(typeof item.richTextHasHtml === "boolean" ? { hasHtml: item.richTextHasHtml } : {}),
      ...(typeof item.richTextHasRtf === "boolean" ? { hasRtf: item.richTextHasRtf } : {}),
    };
  }
  return next;
}

const pad = (n: number) => String(n).padStart(2, "0");

// ja-JP form, local time: 2026/01/02 03:04:05; unparsable text unchanged.
export function formatDateTime(text: string | null | undefined): string {
  if (typeof text !== "string") return "";
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return text;
  return `${at.getFullYear()}/${pad(at.getMonth() + 1)}/${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`;
}

const STATUS_TEXT: Record<string, string> = {
  completed: "分類済み",
  queued: "待機中",
  failed: "分析に失敗",
  cached: "キャッシュ済み",
  paused: "一時停止中",
  analyzing: "分析中",
};

export function localAiStatusText(status: string | null | undefined): string {
  return (status && Object.hasOwn(STATUS_TEXT, status) ? STATUS_TEXT[status] : undefined) ?? "未分類";
}

export interface Classification {
  label: string;
  summary: string;
  keywords: string[];
}

export function localAiClassification(d: Partial<Pick<HistoryItemDetail, "localAiLabel" | "localAiSummary" | "localAiKeywords" | "localAiStatus">>): Classification | null {
  const label = (d.localAiLabel ?? "").trim();
  const summary = (d.localAiSummary ?? "").trim();
  const keywords = (d.localAiKeywords ?? []).map((k) => k.trim()).filter((k) => k !== "").slice(0, 8);
  if (d.localAiStatus !== "completed") return null;
  if (label === "" && summary === "" && keywords.length === 0) return null;
  return { label, summary, keywords };
}

// Braces or brackets at both ends and a text that parses.
export function isJsonLike(text: string): boolean {
  const t = text.trim();
  if (!((t.startsWith("{") && t.endsWith("}")) || (t.startsWith("[") && t.endsWith("]")))) return false;
  try {
    JSON.parse(t);
    return true;
  } catch {
    return false;
  }
}

export function formatJsonText(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text.trim()), null, 2);
  } catch {
    return text;
  }
}

export function kindLabel(kind: string): string {
  return kind === "rich_text" ? "書式付きテキスト" : kind === "image" ? "画像" : kind === "file" ? "ファイル" : "テキスト";
}

export function deleteConfirmText(kind: string): string {
  if (kind === "image") return "この画像履歴を削除します。ほかの履歴から参照されていない画像ファイルも整理されます。";
  if (kind === "file") return "このファイル履歴を削除します。元ファイルや元フォルダは削除されません。";
  return "この履歴を削除します。この操作は取り消せません。";
}

const EDITABLE = "input, textarea, select, button";
const INSIDE_INTERACTIVE = 'button, input, textarea, select, summary, a, [role="button"], [role="menuitem"]';

export function isEditableOrInteractive(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.matches(EDITABLE) || target.closest(INSIDE_INTERACTIVE) !== null;
}
