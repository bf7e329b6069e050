import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { CollectionPanel, type CollectionPanelProps } from "./CollectionPanel";
import type { HistoryItem } from "../history/types";

const noop = () => undefined;
const done = async () => undefined;
const props = (over: Partial<CollectionPanelProps>): CollectionPanelProps => ({
  boards: [{ id: 1, name: "仕事", sortOrder: 0, itemCount: 0 } as CollectionPanelProps["boards"][number]],
  items: [], selectedBoardId: 1, query: "", saveSource: null, isLoadingBoards: false, isLoadingItems: false, busyItemId: null, error: null,
  onClose: noop, onSelectBoard: noop, onQueryChange: noop, onCreateBoard: done, onRenameBoard: done, onDeleteBoard: done, onMoveBoard: done,
  onSaveHistoryItem: done, onClearSaveSource: noop, onUpdateItem: done, onCopyItem: noop, onPasteItem: noop, onDeleteItem: noop,
  ...over,
});
// The error line of the panel sits between the toolbar and the list.
const errorBesideList = (html: string, text: string) => {
  const toolbar = html.indexOf("collection-toolbar");
  const list = html.indexOf("collection-item-list");
  return toolbar >= 0 && html.slice(toolbar, list).includes(`>${text}</p>`);
};

describe("collection panel", () => {
  it.each([
    ["without a save form", null],
    ["while the save form shows", { item: { id: 4, itemKind: "image", content: "" } as HistoryItem }],
  ])("shows the panel error beside the list %s", (_name, saveSource) => {
    const error = "コレクション項目を読み込めませんでした";
    const html = renderToStaticMarkup(createElement(CollectionPanel, props({ saveSource, error })));
    expect(errorBesideList(html, error)).toBe(true);
  });
});
