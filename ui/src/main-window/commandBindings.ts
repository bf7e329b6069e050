// The main window's logic reaches the back end through these objects, so
// the tests can hand it a scripted back end instead.
import * as commands from "../app/commands";
import type { HistoryItem, QueryHistoryItemsRequest, QueryHistoryItemsResult } from "../history/types";
import type { SearchCommands } from "./historySearch";
import type { ActionCommands } from "./itemActions";
import { emit } from "../app/events";
import type { BackgroundCommands } from "./backgroundWork";
import type { CollectionCommands } from "./collections";
import type { CollectionBoard, CollectionItem } from "../panels/collectionRecords";
import type { TextCommands } from "./panelActions";
import type { Snippet } from "../panels/snippetDraft";
import type { SnippetCommands } from "./snippets";
import type { TranslationCommands } from "./translation";
import type { TranslationJob } from "../panels/translationJob";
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
  queueLocalAiAnalysis: (id, force) => commands.queueLocalAiAnalysis(id, { force }),
};

export const pinSuggestionCommands: PinSuggestionCommands = {
  listPinSuggestions: (limit) => commands.listPinSuggestions<PinSuggestion[]>(limit),
  dismissPinSuggestion: (id) => commands.dismissPinSuggestion(id),
};

export const workRescueCommands: WorkRescueCommands = {
  searchWorkSnapshots: (query, limit) => commands.searchWorkSnapshots<WorkSnapshotGroup[]>(query, limit),
  listLikelyLostWorkSnapshots: (limit) => commands.listLikelyLostWorkSnapshots<WorkSnapshotGroup[]>(limit),
};

export const textCommands: TextCommands = {
  copyPlainTextContent: (content) => commands.copyPlainTextContent(content),
  pastePlainTextContent: (content) => commands.pastePlainTextContent(content),
  savePlainTextContent: (content) => commands.savePlainTextContent<{ saved: boolean }>(content),
};

export const collectionCommands: CollectionCommands = {
  listCollectionBoards: () => commands.listCollectionBoards<CollectionBoard[]>(),
  listCollectionItems: (boardId, query) => commands.listCollectionItems<CollectionItem[]>(boardId, query),
  createCollectionBoard: (name) => commands.createCollectionBoard<CollectionBoard>(name),
  renameCollectionBoard: (id, name) => commands.renameCollectionBoard<CollectionBoard>(id, name),
  deleteCollectionBoard: (id) => commands.deleteCollectionBoard<{ deleted: boolean }>(id),
  moveCollectionBoard: (id, direction) => commands.moveCollectionBoard<CollectionBoard[]>(id, direction),
  saveHistoryItemToCollection: (historyItemId, boardId, title, note, tags) =>
    commands.saveHistoryItemToCollection<CollectionItem>(historyItemId, boardId, title, note, tags),
  updateCollectionItemMetadata: (id, boardId, title, note, tags) =>
    commands.updateCollectionItemMetadata<CollectionItem>(id, boardId, title, note, tags),
  copyCollectionItem: (id) => commands.copyCollectionItem<CollectionItem>(id),
  pasteCollectionItem: (id) => commands.pasteCollectionItem<CollectionItem>(id),
  deleteCollectionItem: (id) => commands.deleteCollectionItem<{ deleted: boolean }>(id),
  emitLibraryChanged: (reason) => emit("library:changed", { reason }),
};

export const snippetCommands: SnippetCommands = {
  listSnippets: () => commands.listSnippets<Snippet[]>(),
  createSnippet: (input) => commands.createSnippet<Snippet>(input as unknown as commands.SnippetInput),
  generateLocalAiSnippetDraft: (id) => commands.generateLocalAiSnippetDraft(id),
  expandTextExpansionSnippet: (id, content, matched) => commands.expandTextExpansionSnippet<Snippet>(id, content, matched),
  hideMarloVentFromUi: () => commands.hideMarloVentFromUi(),
  emitLibraryChanged: (reason) => emit("library:changed", { reason }),
};

export const backgroundCommands: BackgroundCommands = {
  ensureMissingImageThumbnails: (limit) => commands.ensureMissingImageThumbnails<{ generated?: number }>(limit),
  queueAutoLocalAiAnalysis: (limit) => commands.queueAutoLocalAiAnalysis(limit),
  queueAutoSemanticSearchEmbeddings: (limit) => commands.queueAutoSemanticSearchEmbeddings(limit),
  listLikelyLostWorkSnapshots: (limit) => commands.listLikelyLostWorkSnapshots<unknown[]>(limit),
};

export const translationCommands: TranslationCommands = {
  startLocalAiTranslation: (id, targetLanguage) => commands.startLocalAiTranslation<TranslationJob>(id, targetLanguage),
  getLocalAiTranslationStatus: (jobId) => commands.getLocalAiTranslationStatus<TranslationJob>(jobId),
  copyLocalAiTranslationResult: (jobId) => commands.copyLocalAiTranslationResult(jobId),
  pasteLocalAiTranslationResult: (jobId) => commands.pasteLocalAiTranslationResult(jobId),
  saveLocalAiTranslationResult: (jobId) => commands.saveLocalAiTranslationResult<{ saved: boolean }>(jobId),
};
