// The records of the history list as the back end sends them.
import type { ClipboardItemKind, HistoryFileItem, HistoryItem, HistoryImageInfo, RichTextSummary, HistoryItemDetail, QueryHistoryItemsRequest, QueryHistoryItemsResult } from "../app/records.generated";
export type { ClipboardItemKind, HistoryFileItem, HistoryItem, HistoryImageInfo, RichTextSummary, HistoryItemDetail, QueryHistoryItemsRequest, QueryHistoryItemsResult };
