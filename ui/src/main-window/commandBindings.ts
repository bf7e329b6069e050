// The main window's logic reaches the back end through these objects, so
// the tests can hand it a scripted back end instead.
import * as commands from "../app/commands";
import type { HistoryItem, QueryHistoryItemsRequest, QueryHistoryItemsResult } from "../history/types";
import type { SearchCommands } from "./historySearch";
import type { ActionCommands } from "./itemActions";
import type { PinSuggestion, PinSuggestionCommands } from "./pinSuggestions";
import type { WorkRescueCommands, WorkSnapshotGroup } from "./workRescueResults";

export const searchCommands: SearchCommands = {
  queryHistoryItems: (request: QueryHistoryItemsRequest) => commands.queryHistoryItems<QueryHistoryItemsResult>(request),
};

export const actionCommands: ActionCommands = {
  pasteClipboardItem: (id) => commands.pasteClipboardItem(id),
  pastePlainTextContent: (content) => commands.pastePlainTextContent(content),
  copyClipboardItem: (id) => commands.copyClipboardItem(id),
  copyClipboardItemAsPlainText: (id) => commands.copyClipboardItemAsPlainText(id),
  copyFileItemPaths: (id) => commands.copyFileItemPaths(id),
  openFileItemLocation: (id) => commands.openFileItemLocation(id),
  recordClipboardItemDragPaste: (id) => commands.recordClipboardItemDragPaste(id),
  runImageOcr: (id) => commands.runImageOcr(id),
  copyImageOcrText: (id) => commands.copyImageOcrText(id),
  saveImageOcrTextAsHistory: (id) => commands.saveImageOcrTextAsHistory(id),
  toggleClipboardItemPin: (id) => commands.toggleClipboardItemPin<HistoryItem>(id),
  deleteClipboardItem: (id) => commands.deleteClipboardItem(id),
};

export const pinSuggestionCommands: PinSuggestionCommands = {
  listPinSuggestions: (limit) => commands.listPinSuggestions<PinSuggestion[]>(limit),
  dismissPinSuggestion: (id) => commands.dismissPinSuggestion(id),
};

export const workRescueCommands: WorkRescueCommands = {
  searchWorkSnapshots: (query, limit) => commands.searchWorkSnapshots<WorkSnapshotGroup[]>(query, limit),
  listLikelyLostWorkSnapshots: (limit) => commands.listLikelyLostWorkSnapshots<WorkSnapshotGroup[]>(limit),
};
