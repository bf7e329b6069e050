import { describe, expect, it } from "vitest";
import { FakeTimers } from "../app/fakeTimers";
import { inlinePlacement, TextPreviewCoordinator, type TextPreviewRequest } from "./textPreview";
import { translationProgress } from "../panels/translationJob";

const rect = (left: number, top: number, width: number, height = 60) => ({ left, top, right: left + width, width, height });

describe("inline text preview placement", () => {
  it.each([
    ["a 400 px window: 380 wide, 220 high, the side with more room (right on a tie)", rect(40, 100, 320), "left", 400, 600, { side: "right", width: 380, maxHeight: 220, left: 10, top: 370 }],
    ["room on the right: beside the card, 72 % of the height", rect(10, 100, 300), "right", 1000, 500, { side: "right", width: 560, maxHeight: 360, left: 320, top: 100 }],
    ["the preferred left side when it has room", rect(650, 40, 300), "left", 1000, 500, { side: "left", width: 560, maxHeight: 360, left: 80, top: 40 }],
    ["a card low in a narrow window: the preview goes to the top", rect(40, 450, 320), "right", 400, 600, { side: "right", width: 380, maxHeight: 220, left: 10, top: 10 }],
  ] as const)("%s", (_, anchor, preferred, w, h, expected) => {
    expect(inlinePlacement(anchor, preferred, w, h)).toEqual(expected);
  });

  it("without a popup the preview is drawn inline, and leaving it closes it 220 ms later", async () => {
    const timers = new FakeTimers();
    const opened: unknown[] = [];
    const c = new TextPreviewCoordinator(timers, null, () => ({ width: 400, height: 600 }), (s) => opened.push(s));
    const r: TextPreviewRequest = { itemId: 1, content: "長い本文", isRichText: false, monospace: false, anchorRect: rect(40, 100, 320) };
    await c.open(r);
    expect(c.current?.renderInline).toBe(true);
    c.pointerLeave();
    await timers.advance(219);
    expect(c.current).not.toBeNull();
    c.pointerEnter();
    await timers.advance(500);
    expect(c.current).not.toBeNull();
    c.edit();
    expect(c.current).toBeNull();
    expect(opened).toEqual([{ itemId: 1, content: "長い本文", isRichText: false, monospace: false }]);
  });
});

describe("translation progress", () => {
  it.each([
    [{ chunksCompleted: 0, chunksTotal: 0 }, 0],
    [{ chunksCompleted: 1, chunksTotal: 3 }, 33],
    [{ chunksCompleted: 5, chunksTotal: 3 }, 100],
  ])("%o is %i %", (job, percent) => expect(translationProgress(job)).toBe(percent));
});
