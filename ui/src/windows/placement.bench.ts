// computePreviewPlacement per call, over the layouts the popups meet: room
// beside the window, a crowded screen with a protected area, the fallback.
import { bench, describe } from "vitest";
import { computePreviewPlacement, type PlacementInput } from "./placement";

const beside: PlacementInput = {
  viewportRect: { left: 0, top: 0, width: 1920, height: 1040 },
  windowRect: { left: 700, top: 200, width: 440, height: 640 },
  anchorRect: { left: 712, top: 300, width: 400, height: 100 },
  imageSize: { width: 1600, height: 900 },
  targetWidth: 560,
  targetHeight: 676,
  allowSideShrink: true,
  preferredPlacements: ["right", "left", "bottom", "top", "center"],
};
const crowded: PlacementInput = {
  ...beside,
  windowRect: { left: 40, top: 20, width: 1840, height: 1000 },
  protectedRect: { left: 900, top: 400, width: 340, height: 160 },
};
const fallback: PlacementInput = { viewportRect: { left: 0, top: 0, width: 300, height: 200 }, anchorRect: beside.anchorRect, imageSize: { width: 4000, height: 3000 } };

describe("computePreviewPlacement", () => {
  bench("beside the window", () => void computePreviewPlacement(beside));
  bench("crowded, with a protected area", () => void computePreviewPlacement(crowded));
  bench("fallback", () => void computePreviewPlacement(fallback));
});
