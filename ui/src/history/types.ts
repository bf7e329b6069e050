// The records of the history list as the back end sends them.
export type ClipboardItemKind = "text" | "rich_text" | "image" | "file";

export interface HistoryFileItem {
  id: number;
  filePath: string;
  fileName: string;
  extension?: string | null;
  isDirectory: boolean;
  sizeBytes?: number | null;
  existsAtLastCheck?: boolean | null;
  position: number;
}

export interface HistoryItem {
  id: number;
  itemKind: ClipboardItemKind | string;
  content: string;
  contentHash?: string | null;
  createdAt?: string | null;
  lastCopiedAt?: string | null;
  pinnedAt?: string | null;
  imageFilePath?: string | null;
  imageThumbnailFilePath?: string | null;
  imageWidth?: number | null;
  imageHeight?: number | null;
  imageByteSize?: number | null;
  sourceAppLabel?: string | null;
  sourceAppKey?: string | null;
  sourceAppPrivate?: boolean | null;
  fileItems?: HistoryFileItem[] | null;
  richTextHasHtml?: boolean | null;
  richTextHasRtf?: boolean | null;
  ocrText?: string | null;
  ocrStatus?: string | null;
  ocrError?: string | null;
  ocrUpdatedAt?: string | null;
  localAiLabel?: string | null;
  localAiSummary?: string | null;
  localAiKeywords?: string[] | null;
  localAiStatus?: string | null;
  privacyRiskReason?: string | null;
  privacyMaskedPreview?: string | null;
  privacyMasked?: boolean | null;
}

export interface HistoryImageInfo {
  filePath?: string | null;
  width?: number | null;
  height?: number | null;
  byteSize?: number | null;
}

export interface RichTextSummary {
  plainText: string;
  hasHtml: boolean;
  hasRtf: boolean;
  htmlByteSize?: number | null;
  rtfByteSize?: number | null;
}

export interface HistoryItemDetail
  extends Omit<HistoryItem, "fileItems" | "imageFilePath" | "imageWidth" | "imageHeight" | "imageByteSize" | "richTextHasHtml" | "richTextHasRtf" | "imageThumbnailFilePath"> {
  image?: HistoryImageInfo | null;
  files?: HistoryFileItem[] | null;
  richText?: RichTextSummary | null;
}

export interface QueryHistoryItemsRequest {
  query: string;
  kind: string;
  pinnedOnly: boolean;
  dateRange: string;
  searchMode: string;
  aiCategory: string;
  limit: number;
  offset: number;
  activeSourceAppKey: string | null;
}

export interface QueryHistoryItemsResult {
  items: HistoryItem[];
  source: "database" | "cache" | string;
  fullSearchSkipped: boolean;
  message: string | null;
}
