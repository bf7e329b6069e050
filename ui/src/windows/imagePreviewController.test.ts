import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../history/types";
import { FakeShell, run, settle } from "./fakeShell";
import { ImagePreviewController, type PreviewDom, type ProbeHit } from "./imagePreviewController";
import { IMAGE_PREVIEW_LABEL, IMAGE_PREVIEW_UPDATE, ImagePreviewSurface } from "./imagePreviewSurface";
import type { Rect } from "./placement";

const image = (id: number): HistoryItem => ({
  id, itemKind: "image", content: "", pinnedAt: null,
  imageFilePath: `/data/clipboard-images/image_${String(id).repeat(64).slice(0, 64)}.png`, imageWidth: 800, imageHeight: 600,
} as HistoryItem);

interface Anchor { rect: Rect }

function setup(mode = "instant_hover", hit: ProbeHit = { kind: "miss" }) {
  const shell = new FakeShell();
  const frames: (() => void)[] = [];
  const surface = new ImagePreviewSurface(shell, async () => null);
  const viewer: string[] = [];
  const page = { overlayOpen: false };
  const dom: PreviewDom<Anchor> = {
    visibleRect: (a) => a.rect,
    windowDragging: () => false,
    pageVisible: () => true,
    probeBlocked: () => false,
    overlayOpen: () => page.overlayOpen,
    hitAt: (): ProbeHit => hit,
    anchorFor: (id) => anchors[items.findIndex((i) => i.id === id)] ?? null,
    nextFrame: (callback) => {
      frames.push(callback);
      return () => frames.splice(frames.indexOf(callback), 1);
    },
    openImageViewer: (path, id) => viewer.push(`${path} ${id}`),
  };
  const controller = new ImagePreviewController<Anchor>(surface, shell, dom);
  const items = [image(1), image(2), image(3)];
  controller.update({ isHistoryView: true, imagePreviewTriggerMode: mode });
  controller.setItems(items);
  // Cards stacked in the main window's page, 120 px apart.
  const anchors = items.map((_, i) => ({ rect: { left: 12, top: 60 + i * 120, width: 400, height: 100 } }));
  const point = (i: number) => ({ x: 200, y: 110 + i * 120 });
  // The main window is at (700, 200) on a 1920 x 1080 monitor at scale 1.
  const screenPoint = (i: number) => ({ x: 700 + point(i).x, y: 200 + point(i).y });
  const updates = () => shell.emitted.filter((e) => e.event === IMAGE_PREVIEW_UPDATE).map((e) => e.payload as { imageFilePath: string | null; requestId: number });
  const frame = () => frames.splice(0).forEach((f) => f());
  return { shell, surface, controller, items, anchors, point, screenPoint, updates, viewer, frame, page };
}

describe("ImagePreviewController", () => {
  it("a sweep over three image cards gives one create and no hide", async () => {
    const s = setup();
    for (let i = 0; i < 3; i++) {
      if (i > 0) s.controller.onImageHoverEnd(s.items[i - 1], s.point(i));
      s.shell.cursor = s.screenPoint(i);
      s.controller.onImageHoverStart(s.items[i], s.anchors[i], s.point(i));
      await run(s.shell, 60);
    }
    expect(s.shell.logged(`create ${IMAGE_PREVIEW_LABEL}`)).toBe(1);
    expect(s.shell.logged(`hide ${IMAGE_PREVIEW_LABEL}`)).toBe(0);
    expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[2].imageFilePath);
    const popup = s.shell.records.get(IMAGE_PREVIEW_LABEL)!;
    expect(popup).toMatchObject({ visible: true, focused: false, focusable: false, alwaysOnTop: true, skipTaskbar: true });
    expect(popup.options).toMatchObject({ focus: false, focusable: false, decorations: false, transparent: true, visible: false });
    expect(popup.options.url).toMatch(/^index\.html\?preview=image&imagePath=.+&requestId=1&width=\d+&height=\d+&mode=hover$/);
    expect(s.shell.records.get("main")!.focused).toBe(false);
  });

  it("the bridge between card and popup keeps it; leaving closes it after 260 ms", async () => {
    const s = setup();
    s.shell.cursor = s.screenPoint(0);
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 60);
    const popup = s.shell.records.get(IMAGE_PREVIEW_LABEL)!;
    expect(popup.visible).toBe(true);
    // Into the gap between the window's right edge and the popup.
    const gapX = 700 + 440 + 6;
    s.shell.cursor = { x: gapX, y: popup.rect.y + 40 };
    s.controller.onImageHoverEnd(s.items[0], { x: 446, y: 110 });
    await run(s.shell, 600);
    expect(popup.visible).toBe(true);
    expect(s.controller.shownRequest).not.toBeNull();
    // Far away: the next poll (within 180 ms) sees it, and 260 ms later
    // the popup goes.
    s.shell.cursor = { x: 100, y: 1000 };
    await run(s.shell, 255);
    expect(popup.visible).toBe(true);
    await run(s.shell, 190);
    expect(popup.visible).toBe(false);
    expect(s.updates().at(-1)?.imageFilePath).toBeNull();
  });

  it("after the popup's close button the same card opens nothing for 1200 ms; another card does", async () => {
    const s = setup();
    s.shell.cursor = s.screenPoint(0);
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 60);
    const shown = s.controller.shownRequest;
    s.controller.onPopupRequestHide({ requestId: shown, imageFilePath: s.items[0].imageFilePath });
    expect(s.controller.shownRequest).toBeNull();
    const before = s.updates().length;
    await run(s.shell, 100);
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 1000);
    expect(s.updates().length).toBe(before);
    s.controller.onImageHoverStart(s.items[1], s.anchors[1], s.point(1));
    s.shell.cursor = s.screenPoint(1);
    await run(s.shell, 60);
    expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[1].imageFilePath);
  });

  it.each([
    ["click", false, true],
    ["disabled", false, false],
    ["delayed_hover", true, true],
  ])("trigger mode %s: hover opens %s, the preview button opens %s", async (mode, hoverOpens, buttonOpens) => {
    const s = setup(mode);
    s.shell.cursor = s.screenPoint(0);
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 600);
    expect(s.updates().length > 0).toBe(hoverOpens);
    const s2 = setup(mode);
    s2.shell.cursor = s2.screenPoint(0);
    s2.controller.onImagePreviewRequest(s2.items[0], s2.anchors[0], s2.point(0));
    await run(s2.shell, 20);
    expect(s2.updates().length > 0).toBe(buttonOpens);
  });

  it("delayed hover waits 520 ms", async () => {
    const s = setup("delayed_hover");
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 500);
    expect(s.updates().length).toBe(0);
    await run(s.shell, 40);
    expect(s.updates().length).toBe(1);
  });

  it("a wheel turn closes the preview and cancels a pending open", async () => {
    const s = setup();
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 60);
    s.controller.onScrollActivity("wheel");
    await run(s.shell, 20);
    expect(s.shell.records.get(IMAGE_PREVIEW_LABEL)!.visible).toBe(false);
    expect(s.updates().at(-1)?.imageFilePath).toBeNull();
    const count = s.updates().length;
    s.controller.onImageHoverStart(s.items[1], s.anchors[1], s.point(1));
    s.controller.onScrollActivity("wheel");
    await run(s.shell, 200);
    expect(s.updates().length).toBe(count);
  });

  it("the keyboard zoom key opens the viewer with the item and closes the preview", async () => {
    const s = setup();
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 60);
    const key = { key: "z", altKey: false, ctrlKey: false, metaKey: false, shiftKey: false };
    expect(s.controller.onKeyDown({ ...key, targetExcluded: true, pageBlocked: false })).toBe(false);
    expect(s.controller.onKeyDown({ ...key, targetExcluded: false, pageBlocked: false })).toBe(true);
    await settle();
    expect(s.viewer).toEqual([`${s.items[0].imageFilePath} 1`]);
    expect(s.shell.records.get(IMAGE_PREVIEW_LABEL)!.visible).toBe(false);
    expect(s.controller.onKeyDown({ ...key, targetExcluded: false, pageBlocked: false })).toBe(true);
    expect(s.controller.onKeyUp(key)).toBe(true);
    expect(s.controller.keyboardZoomActive).toBe(false);
  });

  it.each([
    ["returning from the detail view", (s: ReturnType<typeof setup>) => {
      s.controller.update({ isHistoryView: false, appView: "detail" });
      s.controller.update({ isHistoryView: true, appView: "history" });
    }, 700],
    ["the surface hiding", (s: ReturnType<typeof setup>) => s.controller.onSurfaceWillHide(), 1200],
    ["a window drag starting", (s: ReturnType<typeof setup>) => s.controller.dismiss("window-drag-start"), 700],
  ])("after %s every card opens nothing for %s ms", async (_name, act, ms) => {
    const s = setup();
    act(s);
    s.controller.onImageHoverStart(s.items[1], s.anchors[1], s.point(1));
    await run(s.shell, ms - 100);
    expect(s.updates().filter((u) => u.imageFilePath !== null)).toHaveLength(0);
    await run(s.shell, 120);
    // The pointer comes over from the card above.
    s.controller.onPointerMove(s.point(0));
    s.controller.onPointerMove(s.point(1));
    s.controller.onImageHoverStart(s.items[1], s.anchors[1], s.point(1));
    await run(s.shell, 60);
    expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[1].imageFilePath);
  });

  it("an item whose image file changed under the preview closes it", async () => {
    const s = setup();
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 60);
    s.controller.setItems([{ ...s.items[0], imageFilePath: "/data/clipboard-images/other.png" }, s.items[1], s.items[2]]);
    await settle();
    expect(s.controller.shownRequest).toBeNull();
    expect(s.updates().at(-1)?.imageFilePath).toBeNull();
  });

  it("closing the search while the pointer rests on an image card opens it 20 ms after the next frame", async () => {
    const s = setup("instant_hover", { kind: "image", itemId: 2 });
    s.controller.update({ isHistoryView: true, isSearchOpen: true });
    // The pointer's last point, as the page's pointer tracking stores it.
    s.controller.onImageHoverEnd(s.items[1], s.point(1));
    s.controller.update({ isHistoryView: true, isSearchOpen: false });
    s.frame();
    await run(s.shell, 15);
    expect(s.updates()).toHaveLength(0);
    await run(s.shell, 30);
    expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[1].imageFilePath);
  });

  it.each([
    ["a move of 3 px opens it", { x: 203, y: 230 }, true],
    ["a move of 2 px does not", { x: 202, y: 231 }, false],
  ])("shown again under a resting pointer, a card's hover opens nothing until the pointer moves: %s", async (_, moved, opens) => {
    const s = setup("instant_hover", { kind: "image", itemId: 2 });
    s.controller.onSurfaceWillHide();
    await run(s.shell, 1300);
    // The window appears under the pointer: an enter and a move at one point.
    s.shell.cursor = s.screenPoint(1);
    s.controller.onPointerMove(s.point(1));
    s.controller.onImageHoverStart(s.items[1], s.anchors[1], s.point(1));
    s.frame();
    await run(s.shell, 300);
    expect(s.updates()).toHaveLength(0);
    s.controller.onPointerMove(moved);
    s.frame();
    await run(s.shell, 60);
    expect(s.updates().length > 0).toBe(opens);
    if (opens) expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[1].imageFilePath);
  });

  it.each([
    ["the popup window did not come up in time", (s: ReturnType<typeof setup>) => {
      s.shell.failCreate = true;
      return () => (s.shell.failCreate = false);
    }],
    ["the enter came in the quiet time after a hide", (s: ReturnType<typeof setup>) => {
      s.controller.onSurfaceWillHide();
      s.controller.onPointerMove(s.point(1));
      s.controller.onPointerMove({ x: s.point(1).x + 5, y: s.point(1).y });
      return () => undefined;
    }],
  ])("a hover whose open could not go through opens on the next move over the card: %s", async (_, block) => {
    const s = setup("instant_hover", { kind: "image", itemId: 2 });
    s.shell.cursor = s.screenPoint(1);
    const unblock = block(s);
    s.controller.onImageHoverStart(s.items[1], s.anchors[1], s.point(1));
    s.frame();
    await run(s.shell, 300);
    expect(s.updates()).toHaveLength(0);
    unblock();
    await run(s.shell, 1300);
    // Still inside the card: no new enter, only moves.
    s.controller.onPointerMove({ x: s.point(1).x - 4, y: s.point(1).y });
    await run(s.shell, 60);
    s.controller.onPointerMove(s.point(1));
    await run(s.shell, 60);
    expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[1].imageFilePath);
    expect(s.shell.logged(`show ${IMAGE_PREVIEW_LABEL}`)).toBe(1);
  });

  it("no hover preview opens while a menu or dialog is open on the page, also when it opens during the delay", async () => {
    const s = setup();
    s.shell.cursor = s.screenPoint(0);
    s.page.overlayOpen = true;
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 100);
    expect(s.updates()).toHaveLength(0);
    s.page.overlayOpen = false;
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    s.page.overlayOpen = true;
    await run(s.shell, 100);
    expect(s.updates()).toHaveLength(0);
    s.page.overlayOpen = false;
    s.controller.onImageHoverStart(s.items[0], s.anchors[0], s.point(0));
    await run(s.shell, 100);
    expect(s.updates().at(-1)?.imageFilePath).toBe(s.items[0].imageFilePath);
  });
});
