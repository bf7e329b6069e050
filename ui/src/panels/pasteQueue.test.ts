import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../history/types";
import { copyAllStatus, joinedText, PasteQueue, separatorText } from "./pasteQueue";

const text = (id: number, content: string): HistoryItem => ({ id, itemKind: "text", content }) as HistoryItem;
const image = (id: number): HistoryItem => ({ id, itemKind: "image", content: "" }) as HistoryItem;

describe("the tray", () => {
  it("joins only the text entries with the chosen separator and reports the individual ones", () => {
    const tray = new PasteQueue();
    tray.add(text(1, "a"));
    tray.add(image(2));
    tray.add(text(3, "b"));
    expect(joinedText(tray.entries, separatorText("comma", ""))).toBe("a, b");
    expect(joinedText(tray.entries, separatorText("custom", ""))).toBe("ab");
    expect(copyAllStatus(2, 1)).toBe("テキスト2件をコピーしました。画像/ファイル1件は個別に使ってください");
    expect(copyAllStatus(2, 0)).toBe("テキスト2件をコピーしました");
  });

  it("moves within its ends, badges the first place and the count, and restores removed entries in order", () => {
    const tray = new PasteQueue();
    tray.add(text(1, "a"));
    tray.add(text(2, "b"));
    tray.add(text(1, "a"));
    const [first, second, third] = tray.entries.map((e) => e.queueId);
    tray.move(first, "up");
    tray.move(third, "down");
    expect(tray.entries.map((e) => e.queueId)).toEqual([first, second, third]);
    expect(tray.badges().get(1)).toEqual({ order: 1, count: 2 });
    const removed = tray.removeItem(1);
    expect(tray.entries.map((e) => e.item.id)).toEqual([2]);
    tray.restore(removed);
    expect(tray.entries.map((e) => e.queueId)).toEqual([first, second, third]);
  });

  it("closes when it becomes empty", () => {
    const tray = new PasteQueue();
    tray.add(text(1, "a"));
    expect(tray.isOpen).toBe(true);
    tray.remove(tray.entries[0].queueId);
    expect(tray.isOpen).toBe(false);
  });
});
