// The library's image section as data: the request, labels and the draft of
// search information the user edits.
import { splitTags } from "./libraryModel";
import type { ImageSearchItem, ImageSearchSettings } from "../app/records.generated";
export type { ImageSearchItem, ImageSearchSettings };

export const DEFAULT_IMAGE_SEARCH_SETTINGS: ImageSearchSettings = {
  imageTextSearchEnabled: true,
  autoOcrEnabled: false,
  excludePrivateApps: true,
  ocrSearchEnabled: true,
  aiDescriptionManualOnly: true,
};

export interface ImageFilters { source: string; dateRange: string; detailFilter: string; app: string }
export const INITIAL_IMAGE_FILTERS: ImageFilters = { source: "all", dateRange: "all", detailFilter: "all", app: "" };

export function libraryImageRequest(filters: ImageFilters, search: string, settings: ImageSearchSettings) {
  const app = filters.app.trim();
  return {
    source: filters.source,
    query: settings.imageTextSearchEnabled ? search : "",
    app: app === "" ? null : app,
    dateRange: filters.dateRange,
    detailFilter: filters.detailFilter,
    limit: 300,
  };
}

export const imageKey = (i: Pick<ImageSearchItem, "sourceType" | "itemId">) => `${i.sourceType}:${i.itemId}`;

export function statusLabel(status: string | null | undefined): string {
  switch (status ?? "none") {
    case "completed": return "索引済み";
    case "failed": return "失敗";
    case "skipped_private": return "除外";
    case "none": return "未索引";
    default: return status ?? "";
  }
}

export function sizeAndApp(i: ImageSearchItem): string {
  const size = Number(i.imageWidth) > 0 && Number(i.imageHeight) > 0 ? `${i.imageWidth} x ${i.imageHeight}px` : "サイズ不明";
  const app = i.sourceAppLabel && i.sourceAppLabel.trim() !== "" ? i.sourceAppLabel : "アプリ不明";
  return `${size} / ${app}`;
}

export interface MetadataDraft {
  key: string;
  manualTitle: string;
  manualNote: string;
  manualTags: string;
  aiTitle: string;
  aiSummary: string;
  aiTags: string;
}

export function draftFrom(i: ImageSearchItem): MetadataDraft {
  return {
    key: imageKey(i),
    manualTitle: i.manualTitle ?? "",
    manualNote: i.manualNote ?? "",
    manualTags: (i.manualTags ?? []).join(", "),
    aiTitle: i.aiTitle ?? "",
    aiSummary: i.aiSummary ?? "",
    aiTags: (i.aiTags ?? []).join(", "),
  };
}

const orNull = (v: string) => (v.trim() === "" ? null : v.trim());

export function metadataRequest(i: ImageSearchItem, d: MetadataDraft) {
  return {
    sourceType: i.sourceType,
    itemId: i.itemId,
    manualTitle: orNull(d.manualTitle),
    manualNote: orNull(d.manualNote),
    manualTags: splitTags(d.manualTags),
    aiTitle: orNull(d.aiTitle),
    aiSummary: orNull(d.aiSummary),
    aiTags: splitTags(d.aiTags),
  };
}

// The image as it stands once its search information and OCR result are
// deleted: the board's own title and tags are all that remain of a saved one.
export function withoutSearchInfo(i: ImageSearchItem): ImageSearchItem {
  return {
    ...i,
    title: i.sourceType === "saved" ? i.title : (i.sourceAppLabel?.trim() || "履歴画像"),
    ocrText: null, manualTitle: null, manualNote: null, manualTags: [], aiTitle: null, aiSummary: null, aiTags: [],
    status: "none", error: null, matchReason: null,
  };
}

export function appSuggestions(images: ImageSearchItem[]): string[] {
  const labels = new Set<string>();
  for (const i of images) if (i.sourceAppLabel && i.sourceAppLabel.trim() !== "") labels.add(i.sourceAppLabel);
  return [...labels].sort((a, b) => a.localeCompare(b, "ja"));
}

export function imagePreviewLine(i: ImageSearchItem): string {
  for (const v of [i.matchReason, i.manualNote, i.ocrText]) if (v && v.trim() !== "") return v;
  return sizeAndApp(i);
}
