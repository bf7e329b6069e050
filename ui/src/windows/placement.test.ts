import { describe, expect, it } from "vitest";
import { computePreviewPlacement, placementCandidates, type PlacementInput } from "./placement";

const wide: PlacementInput = {
  viewportRect: { left: 0, top: 0, width: 1920, height: 1080 },
  windowRect: { left: 760, top: 200, width: 400, height: 600 },
  anchorRect: { left: 780, top: 400, width: 360, height: 100 },
  imageSize: { width: 100, height: 50 },
  preferredPlacements: ["right", "left", "bottom", "top", "center"],
};

// A window that leaves no room beside, above or below it.
const crowded: PlacementInput = {
  viewportRect: { left: 0, top: 0, width: 1000, height: 700 },
  windowRect: { left: 100.3, top: 50, width: 800, height: 600 },
  anchorRect: { left: 120, top: 100, width: 360, height: 100 },
  imageSize: { width: 520, height: 420 },
  preferredPlacements: ["right", "left", "bottom", "top", "center"],
};

// The right side has `free` px between the window's gap and the safe edge.
function sideRoom(free: number): PlacementInput {
  const windowRight = 988 - 12 - free;
  return {
    viewportRect: { left: 0, top: 0, width: 1000, height: 800 },
    windowRect: { left: windowRight - 300, top: 100, width: 300, height: 600 },
    anchorRect: { left: windowRight - 290, top: 300, width: 280, height: 100 },
    imageSize: { width: 800, height: 600 },
    targetWidth: 560,
    targetHeight: 520,
    allowSideShrink: true,
    preferredPlacements: ["right", "left", "bottom", "top", "center"],
  };
}

describe("computePreviewPlacement", () => {
  it.each([
    ["a small image grows to 220 px on its long side", { ...wide, maxUpscale: 3 }, { width: 220, height: 110 }],
    ["no enlargement with maxUpscale 1", { ...wide, maxUpscale: 1 }, { width: 100, height: 50 }],
    ["a 300 x 200 image is never enlarged", { ...wide, imageSize: { width: 300, height: 200 } }, { width: 300, height: 200 }],
    ["no finite limit means no limit", { ...wide, maxUpscale: Number.NaN }, { width: 520, height: 260 }],
    ["a free side of 300 px keeps a 300 px popup", sideRoom(300), { width: 300, height: 225, placement: "right" }],
  ])("%s", (_name, input, expected) => {
    expect(computePreviewPlacement(input)).toMatchObject(expected);
  });

  it("stands beside the window, level with the card", () => {
    const p = computePreviewPlacement(wide);
    expect(p).toMatchObject({ placement: "right", x: 1172 });
    expect(p.y + p.height / 2).toBe(450);
  });

  it("drops a side whose shrink leaves the long side under 180 px", () => {
    const names = placementCandidates(sideRoom(170)).map((c) => c.placement);
    expect(names).not.toContain("right");
    expect(computePreviewPlacement(sideRoom(170)).placement).toBe("left");
    expect(placementCandidates(sideRoom(185)).map((c) => c.placement)).toContain("right");
  });

  it("ignores a protected rectangle of zero width", () => {
    const guarded = { ...crowded, protectedRect: { left: 100, top: 300, width: 340, height: 160 } };
    const flat = { ...crowded, protectedRect: { left: 100, top: 300, width: 0, height: 160 } };
    expect(computePreviewPlacement(flat)).toEqual(computePreviewPlacement(crowded));
    // The same area with a width steers the popup clear of it.
    expect(computePreviewPlacement(guarded)).not.toEqual(computePreviewPlacement(crowded));
    expect(computePreviewPlacement(guarded)).toMatchObject({ x: 452, y: 12, placement: "center" });
  });

  it("scores centre candidates that round alike once", () => {
    // The safe centre (240, 140) and the window centre (240.3, 140) coincide.
    const centres = placementCandidates(crowded).filter((c) => c.placement === "center");
    expect(centres.map((c) => [Math.round(c.x), Math.round(c.y)])).toEqual([[240, 140], [40, 12]]);
  });

  it.each([
    ["a work area smaller than the content", { left: 0, top: 0, width: 300, height: 200 }, { width: 1000, height: 800 }],
    ["a work area off the origin", { left: -1280, top: 40, width: 260, height: 150 }, { width: 640, height: 900 }],
    ["a tiny work area", { left: 0, top: 0, width: 20, height: 20 }, { width: 400, height: 300 }],
  ])("the fallback stays inside the work area less the margin: %s", (_name, viewportRect, imageSize) => {
    const input: PlacementInput = {
      viewportRect,
      anchorRect: { left: viewportRect.left + 30, top: viewportRect.top + 30, width: 100, height: 50 },
      imageSize,
    };
    const p = computePreviewPlacement(input);
    const safeRight = viewportRect.left + Math.max(12 + 1, viewportRect.width - 12);
    const safeBottom = viewportRect.top + Math.max(12 + 1, viewportRect.height - 12);
    expect(p.placement).toBe("center");
    expect(p.x).toBeGreaterThanOrEqual(viewportRect.left + 12);
    expect(p.y).toBeGreaterThanOrEqual(viewportRect.top + 12);
    expect(p.x + p.width).toBeLessThanOrEqual(safeRight);
    expect(p.y + p.height).toBeLessThanOrEqual(safeBottom);
  });

  it("goes left when the window is flush right, then below or above when neither side has room", () => {
    const flush = { ...wide, windowRect: { left: 1520, top: 200, width: 400, height: 600 }, anchorRect: { left: 1540, top: 400, width: 360, height: 100 } };
    expect(computePreviewPlacement(flush).placement).toBe("left");
    const full = { ...wide, windowRect: { left: 20, top: 100, width: 1880, height: 500 }, anchorRect: { left: 40, top: 300, width: 360, height: 100 } };
    expect(computePreviewPlacement(full).placement).toBe("bottom");
  });
});
