// The main window's logic reaches the back end through these objects, so
// the tests can hand it a scripted back end instead.
import * as commands from "../app/commands";
import type { QueryHistoryItemsRequest } from "../history/types";
import type { SearchCommands } from "./historySearch";
import type { ActionCommands } from "./itemActions";
import { emit } from "../app/events";
import type { BackgroundCommands } from "./backgroundWork";
import type { CollectionCommands } from "./collections";
import type { TextCommands } from "./panelActions";
import type { SnippetCommands } from "./snippets";
import type { TranslationCommands } from "./translation";
import type { PinSuggestionCommands } from "./pinSuggestions";
import type { WorkRescueCommands } from "./workRescueResults";

export const searchCommands: SearchCommands = {
  queryHistoryItems: (request: QueryHistoryItemsRequest) => commands.queryHistoryItems(request),
  getHistoryRevision: () => commands.getHistoryRevision(),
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
  toggleClipboardItemPin: (id) => commands.toggleClipboardItemPin(id),
  deleteClipboardItem: (id) => commands.deleteClipboardItem(id),
  queueLocalAiAnalysis: (id, force) => commands.queueLocalAiAnalysis(id, { force }),
};

export const pinSuggestionCommands: PinSuggestionCommands = {
  listPinSuggestions: (limit) => commands.listPinSuggestions(limit),
  dismissPinSuggestion: (id) => commands.dismissPinSuggestion(id),
};

export const workRescueCommands: WorkRescueCommands = {
  searchWorkSnapshots: (query, limit) => commands.searchWorkSnapshots(query, limit),
  listLikelyLostWorkSnapshots: (limit) => commands.listLikelyLostWorkSnapshots(limit),
};

export const textCommands: TextCommands = {
  copyPlainTextContent: (content) => commands.copyPlainTextContent(content),
  pastePlainTextContent: (content) => commands.pastePlainTextContent(content),
  savePlainTextContent: (content) => commands.savePlainTextContent(content),
};

export const collectionCommands: CollectionCommands = {
  listCollectionBoards: () => commands.listCollectionBoards(),
  listCollectionItems: (boardId, query) => commands.listCollectionItems(boardId, query),
  createCollectionBoard: (name) => commands.createCollectionBoard(name),
  renameCollectionBoard: (id, name) => commands.renameCollectionBoard(id, name),
  deleteCollectionBoard: (id) => commands.deleteCollectionBoard(id),
  moveCollectionBoard: (id, direction) => commands.moveCollectionBoard(id, direction),
  saveHistoryItemToCollection: (historyItemId, boardId, title, note, tags) =>
    commands.saveHistoryItemToCollection(historyItemId, boardId, title, note, tags),
  updateCollectionItemMetadata: (id, boardId, title, note, tags) =>
    commands.updateCollectionItemMetadata(id, boardId, title, note, tags),
  copyCollectionItem: (id) => commands.copyCollectionItem(id),
  pasteCollectionItem: (id) => commands.pasteCollectionItem(id),
  deleteCollectionItem: (id) => commands.deleteCollectionItem(id),
  emitLibraryChanged: (reason) => emit("library:changed", { reason }),
};

export const snippetCommands: SnippetCommands = {
  listSnippets: () => commands.listSnippets(),
  createSnippet: (input) => commands.createSnippet(input),
  generateLocalAiSnippetDraft: (id) => commands.generateLocalAiSnippetDraft(id),
  expandTextExpansionSnippet: (id, content, matched) => commands.expandTextExpansionSnippet(id, content, matched),
  hideMarloVentFromUi: () => commands.hideMarloVentFromUi(),
  emitLibraryChanged: (reason) => emit("library:changed", { reason }),
};

export const backgroundCommands: BackgroundCommands = {
  ensureMissingImageThumbnails: (limit) => commands.ensureMissingImageThumbnails(limit),
  queueAutoLocalAiAnalysis: (limit) => commands.queueAutoLocalAiAnalysis(limit),
  queueAutoSemanticSearchEmbeddings: (limit) => commands.queueAutoSemanticSearchEmbeddings(limit),
  listLikelyLostWorkSnapshots: (limit) => commands.listLikelyLostWorkSnapshots(limit),
  getHistoryRevision: () => commands.getHistoryRevision(),
};

export const translationCommands: TranslationCommands = {
  startLocalAiTranslation: (id, targetLanguage) => commands.startLocalAiTranslation(id, targetLanguage),
  getLocalAiTranslationStatus: (jobId) => commands.getLocalAiTranslationStatus(jobId),
  copyLocalAiTranslationResult: (jobId) => commands.copyLocalAiTranslationResult(jobId),
  pasteLocalAiTranslationResult: (jobId) => commands.pasteLocalAiTranslationResult(jobId),
  saveLocalAiTranslationResult: (jobId) => commands.saveLocalAiTranslationResult(jobId),
};
