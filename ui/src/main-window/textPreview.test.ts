import { describe, expect, it } from "vitest";
import { FakeTimers } from "../app/fakeTimers";
import { inlinePlacement, TextPreviewCoordinator, type TextPreviewPopup, type TextPreviewRequest } from "./textPreview";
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

describe("text preview in the popup window", () => {
  const request = (itemId: number, content = "長い本文"): TextPreviewRequest =>
    ({ itemId, content, isRichText: false, monospace: false, anchorRect: rect(40, 100, 320) });
  const setup = () => {
    const timers = new FakeTimers();
    const opened: unknown[] = [];
    const hidden: (number | undefined)[] = [];
    const shown: string[] = [];
    let next = 7;
    const popup: TextPreviewPopup = {
      show: async (_r, side) => (shown.push(side), { requestId: next++, side: "left" }),
      hide: (id) => void hidden.push(id),
    };
    const c = new TextPreviewCoordinator(timers, popup, () => ({ width: 1000, height: 600 }), (s) => opened.push(s));
    return { timers, opened, hidden, shown, c };
  };

  it("is shown in the popup, whose side is kept for the next, and only its own pointer leave closes it", async () => {
    const { timers, hidden, shown, c } = setup();
    await c.open(request(1));
    expect(c.current?.renderInline).toBe(false);
    c.popupPointerLeave(6);
    await timers.advance(500);
    expect(c.current).not.toBeNull();
    c.popupPointerLeave(7);
    await timers.advance(100);
    c.popupPointerEnter(7);
    await timers.advance(500);
    expect(c.current).not.toBeNull();
    c.popupPointerLeave(7);
    await timers.advance(220);
    expect(c.current).toBeNull();
    expect(hidden).toEqual([7]);
    await c.open(request(2));
    expect(shown).toEqual(["right", "left"]);
  });

  it.each([
    ["a press in a popup of an older request does nothing", 6, 1, []],
    ["a press for the shown item edits the preview's text", 7, 1, [{ itemId: 1, content: "長い本文", isRichText: false, monospace: false }]],
    ["a press naming another item edits the text it sent", 7, 5, [{ itemId: 5, content: "送られた本文", isRichText: true, monospace: true }]],
  ] as const)("%s", async (_, requestId, itemId, expected) => {
    const { opened, c } = setup();
    await c.open(request(1));
    c.popupEdit({ requestId, itemId, content: "送られた本文", isRichText: true, monospace: true });
    expect(opened).toEqual(expected);
    expect(c.current === null).toBe(expected.length > 0);
  });
});

describe("translation progress", () => {
  it.each([
    [{ chunksCompleted: 0, chunksTotal: 0 }, 0],
    [{ chunksCompleted: 1, chunksTotal: 3 }, 33],
    [{ chunksCompleted: 5, chunksTotal: 3 }, 100],
  ])("%o is %i %", (job, percent) => expect(translationProgress(job)).toBe(percent));
});
