import { describe, expect, it } from "vitest";
import { placeRetentionMenu } from "../panels/RetentionPresetPopover";
import { placeCategoryChooser } from "./SettingsCategoryPopover";
import { placeShortcutPopover } from "../shortcuts/popoverPlacement";

const viewport = { width: 560, height: 800 };

describe("popover placement", () => {
  it("the retention menu keeps 8 px inside the right edge", () => {
    expect(placeRetentionMenu({ left: 500, top: 100, bottom: 134 }, viewport, { width: 196, height: 210 })).toEqual({ left: 356, top: 140, placement: "bottom" });
  });

  it("the retention menu opens above near the bottom, and is pinned 8 px above the bottom when neither side fits", () => {
    expect(placeRetentionMenu({ left: 20, top: 700, bottom: 734 }, viewport, { width: 196, height: 210 })).toEqual({ left: 20, top: 484, placement: "top" });
    expect(placeRetentionMenu({ left: 20, top: 100, bottom: 134 }, { width: 560, height: 300 }, { width: 196, height: 210 })).toEqual({ left: 20, top: 82, placement: "bottom" });
  });

  it("the shortcut popover goes above when only the space above holds it, cut to the bounds", () => {
    const p = placeShortcutPopover({ left: 20, top: 600, right: 300, bottom: 660 }, viewport, { left: 0, top: 40, right: 560, bottom: 800 }, { width: 306, height: 344 });
    expect(p).toEqual({ left: 20, top: 250, width: 306, maxHeight: 344, placement: "top", wantsScroll: false });
  });

  it("the shortcut popover asks for a scroll when both sides are cramped", () => {
    const p = placeShortcutPopover({ left: 20, top: 150, right: 300, bottom: 210 }, { width: 560, height: 360 }, { left: 0, top: 40, right: 560, bottom: 360 }, { width: 306, height: 344 });
    expect(p.wantsScroll).toBe(true);
    expect(p.placement).toBe("bottom");
    expect(p.maxHeight).toBe(136);
  });

  it("the category chooser near the bottom of a short view opens upwards with its height cut", () => {
    const p = placeCategoryChooser({ left: 60, top: 250, right: 500, bottom: 284 }, viewport, { left: 0, top: 40, right: 560, bottom: 320 }, { width: 296, contentHeight: 330 });
    expect(p).toEqual({ left: 60, top: 40, width: 296, maxHeight: 204, placement: "top" });
  });
});
