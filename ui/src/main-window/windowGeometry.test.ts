import { describe, expect, it } from "vitest";
import { FakeTimers } from "../app/fakeTimers";
import { WindowGeometry } from "./windowGeometry";

function setup(saved: { width: number; height: number } | null = null, scale = 1.5) {
  const timers = new FakeTimers();
  const calls: string[] = [];
  let onResize: (size: { width: number; height: number }) => void = () => undefined;
  const page = { quickPaste: false, position: { x: 301.6, y: 119.4 } };
  const geometry = new WindowGeometry(
    {
      scaleFactor: async () => scale,
      setLogicalSize: async (w, h) => calls.push(`size ${w}x${h}`),
      outerPosition: async () => page.position,
      onResized: async (handler) => {
        onResize = handler;
        return () => calls.push("unlisten");
      },
    },
    {
      getWindowSizeSetting: async () => saved,
      saveWindowSizeSetting: async ({ width, height }) => calls.push(`save size ${width}x${height}`),
      saveWindowPositionSetting: async ({ x, y }) => calls.push(`save place ${x},${y}`),
    },
    timers,
    () => page.quickPaste,
  );
  return { timers, calls, page, geometry, resize: (w: number, h: number) => onResize({ width: w, height: h }) };
}

describe("main window geometry", () => {
  it("starts at the saved size and saves a new one 500 ms after the last resize, in logical pixels", async () => {
    const s = setup({ width: 500, height: 700 });
    await s.geometry.start();
    expect(s.calls).toEqual(["size 500x700"]);
    s.resize(900, 1200);
    await s.timers.advance(300);
    s.resize(901, 1201);
    await s.timers.advance(499);
    expect(s.calls).toEqual(["size 500x700"]);
    await s.timers.advance(1);
    expect(s.calls).toEqual(["size 500x700", "save size 601x801"]);
  });

  it.each([
    ["the quick-paste view", 700, 900, true],
    ["exactly the minimum size", 540, 630, false],
  ])("nothing is saved for %s, and an earlier pending save is dropped", async (_, w, h, quickPaste) => {
    const s = setup();
    await s.geometry.start();
    s.resize(900, 1200);
    await s.timers.advance(200);
    s.page.quickPaste = quickPaste;
    s.resize(w, h);
    await s.timers.advance(1000);
    expect(s.calls).toEqual([]);
  });

  it("keeps the place before a hide, but not the place quick paste chose beside the cursor", async () => {
    const s = setup();
    await s.geometry.start();
    await s.geometry.savePosition();
    s.page.quickPaste = true;
    s.page.position = { x: 1700, y: 1000 };
    await s.geometry.savePosition();
    expect(s.calls).toEqual(["save place 302,119"]);
  });

  it("stops listening and saves nothing pending once stopped", async () => {
    const s = setup();
    await s.geometry.start();
    s.resize(900, 1200);
    s.geometry.stop();
    await s.timers.advance(1000);
    await s.geometry.savePosition();
    expect(s.calls).toEqual(["unlisten"]);
  });
});
