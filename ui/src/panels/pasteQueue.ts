// The tray: an ordered, in-memory list of history items gathered for the
// task at hand, pasted one after another or copied together.
import { itemDisplayText } from "../history/itemContent";
import type { HistoryItem } from "../history/types";
import { ChangeSignal } from "../app/changeSignal";

export interface PasteQueueEntry {
  queueId: number;
  item: HistoryItem;
}

export type SeparatorChoice = "newline" | "blank-line" | "comma" | "tab" | "custom";

export const SEPARATORS: { value: SeparatorChoice; label: string }[] = [
  { value: "newline", label: "改行" },
  { value: "blank-line", label: "空行" },
  { value: "comma", label: "カンマ" },
  { value: "tab", label: "タブ" },
  { value: "custom", label: "カスタム" },
];

export function separatorText(choice: SeparatorChoice, custom: string): string {
  switch (choice) {
    case "newline": return "\n";
    case "blank-line": return "\n\n";
    case "comma": return ", ";
    case "tab": return "\t";
    case "custom": return custom;
  }
}

export const isTextEntry = (e: PasteQueueEntry) => e.item.itemKind === "text" || e.item.itemKind === "rich_text";

export function joinedText(entries: readonly PasteQueueEntry[], separator: string): string {
  return entries.filter(isTextEntry).map((e) => e.item.content ?? "").join(separator);
}

export function copyAllStatus(textCount: number, individualCount: number): string {
  return individualCount > 0
    ? `テキスト${textCount}件をコピーしました。画像/ファイル${individualCount}件は個別に使ってください`
    : `テキスト${textCount}件をコピーしました`;
}

export function entryTitle(item: HistoryItem): string {
  if (item.itemKind === "image") return "画像履歴";
  if (item.itemKind === "file") return (item.fileItems ?? [])[0]?.fileName || "ファイル履歴";
  const first = itemDisplayText(item).trim().split(/\r?\n/)[0]?.trim() ?? "";
  return first !== "" ? first : "テキスト履歴";
}

export function entryDetail(item: HistoryItem): string {
  if (item.itemKind === "image") {
    return item.imageWidth && item.imageHeight ? `${item.imageWidth} x ${item.imageHeight}px` : "画像";
  }
  if (item.itemKind === "file") {
    const n = (item.fileItems ?? []).length;
    return n <= 1 ? "個別貼り付け" : `個別貼り付け ${n}件`;
  }
  if (item.privacyMasked) return "確認して貼り付け";
  return item.itemKind === "rich_text" ? "まとめ貼り付けではプレーンテキスト" : "まとめ貼り付け対応";
}

export class PasteQueue extends ChangeSignal {
  entries: PasteQueueEntry[] = [];
  isOpen = false;
  private nextId = 1;

  private set(entries: PasteQueueEntry[], open = this.isOpen): void {
    this.entries = entries;
    this.isOpen = open && entries.length > 0;
    this.changed();
  }

  add(item: HistoryItem): void {
    this.set([...this.entries, { queueId: this.nextId++, item }], true);
  }

  open(): void {
    if (this.entries.length > 0) this.set(this.entries, true);
  }

  close(): void {
    if (this.isOpen) this.set(this.entries, false);
  }

  move(queueId: number, direction: "up" | "down"): void {
    const i = this.entries.findIndex((e) => e.queueId === queueId);
    const j = direction === "up" ? i - 1 : i + 1;
    if (i < 0 || j < 0 || j >= this.entries.length) return;
    const next = [...this.entries];
    [next[i], next[j]] = [next[j], next[i]];
    this.set(next);
  }

  remove(queueId: number): void {
    this.set(this.entries.filter((e) => e.queueId !== queueId));
  }

  clear(): void {
    this.set([], false);
  }

  // A deleted item leaves every entry; the removed entries come back on undo.
  removeItem(id: number): PasteQueueEntry[] {
    const removed = this.entries.filter((e) => e.item.id === id);
    if (removed.length > 0) this.set(this.entries.filter((e) => e.item.id !== id));
    return removed;
  }

  restore(entries: readonly PasteQueueEntry[]): void {
    if (entries.length === 0) return;
    const byId = new Map(this.entries.map((e) => [e.queueId, e]));
    for (const e of entries) byId.set(e.queueId, e);
    this.set([...byId.values()].sort((a, b) => a.queueId - b.queueId));
  }

  replaceItems(items: readonly HistoryItem[], changed: (a: HistoryItem, b: HistoryItem) => boolean): void {
    const byId = new Map(items.map((i) => [i.id, i]));
    let any = false;
    const next = this.entries.map((e) => {
      const fresh = byId.get(e.item.id);
      if (fresh && changed(e.item, fresh)) {
        any = true;
        return { ...e, item: fresh };
      }
      return e;
    });
    if (any) this.set(next);
  }

  badges(): Map<number, { order: number; count: number }> {
    const map = new Map<number, { order: number; count: number }>();
    this.entries.forEach((e, index) => {
      const found = map.get(e.item.id);
      if (found) found.count += 1;
      else map.set(e.item.id, { order: index + 1, count: 1 });
    });
    return map;
  }
}
