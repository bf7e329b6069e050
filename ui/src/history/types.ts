// The records of the history list as the back end sends them.
import type { ClipboardItemKind, HistoryFileItem, HistoryItem, HistoryImageInfo, RichTextSummary, HistoryItemDetail, QueryHistoryItemsResult } from "../app/records.generated";
export type { ClipboardItemKind, HistoryFileItem, HistoryItem, HistoryImageInfo, RichTextSummary, HistoryItemDetail, QueryHistoryItemsResult };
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

