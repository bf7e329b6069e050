// What a history card can do with its item, handed down by the view that
// shows the list, so the list itself carries none of it. An action a view
// leaves out is not offered in the card's menu.
import { createContext, useContext } from "react";
import type { HistoryItem } from "./types";

export type ItemCallback = (item: HistoryItem) => unknown;

export interface HistoryItemActions {
  onPaste: ItemCallback;
  onCopy: ItemCallback;
  onCopyPlainText?: ItemCallback;
  onPastePlainText?: ItemCallback;
  onCopyFilePaths?: ItemCallback;
  onTextDragPaste?: ItemCallback;
  onOpenFileLocation?: ItemCallback;
  onShowDetail?: ItemCallback;
  onAddToPasteQueue?: ItemCallback;
  onSaveToCollection?: ItemCallback;
  onSaveAsSnippet?: ItemCallback;
  onTransform?: ItemCallback;
  onRunImageOcr?: ItemCallback;
  onCopyImageOcrText?: ItemCallback;
  onSaveImageOcrText?: ItemCallback;
  onTranslateItem?: ItemCallback;
  onTogglePin: ItemCallback;
  onDelete: ItemCallback;
}

export const HistoryItemActionsContext = createContext<HistoryItemActions | null>(null);

export function useHistoryItemActions(): HistoryItemActions {
  const actions = useContext(HistoryItemActionsContext);
  if (!actions) throw new Error("a history card needs the item actions of the view that shows it");
  return actions;
}
