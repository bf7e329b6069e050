import { describe, expect, it } from "vitest";
import { FakeShell, monitor } from "./fakeShell";
import { payloadFromUrl, samePayload, validPayload } from "./imagePreviewPayload";
import {
  IMAGE_VIEWER_LABEL, IMAGE_VIEWER_UPDATE, initialViewerGeometry, openImageViewer, restoreViewerGeometry, saveViewerGeometry,
  VIEWER_STATE_KEY, viewerPayloadFromUrl,
} from "./imageViewer";
import { IDENTITY, percent, POPUP_LIMITS, POPUP_STEP, VIEWER_LIMITS, VIEWER_STEP, type ViewTransform, zoomAbout } from "./viewTransform";

const frame = { width: 1000, height: 700 };
const steps = (factor: number, n: number, limits = VIEWER_LIMITS, start: ViewTransform = IDENTITY) => {
  let t = start;
  const seen: number[] = [];
  for (let i = 0; i < n; i++) {
    t = zoomAbout(t, factor, 0, 0, frame, limits);
    seen.push(t.scale);
  }
  return { t, seen };
};

function store(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe("viewer and popup zoom", () => {
  it.each([
    ["\"+\" three times in the viewer", VIEWER_STEP, 3, VIEWER_LIMITS, [1.18, 1.392, 1.643], "164%"],
    ["zooming out stops at 20 %", 1 / VIEWER_STEP, 20, VIEWER_LIMITS, null, "20%"],
    ["zooming in stops at 800 %", VIEWER_STEP, 30, VIEWER_LIMITS, null, "800%"],
    ["the popup stops at 50 %", 1 / POPUP_STEP, 20, POPUP_LIMITS, null, "50%"],
    ["the popup stops at 400 %", POPUP_STEP, 30, POPUP_LIMITS, null, "400%"],
  ])("%s", (_name, factor, n, limits, scales, shown) => {
    const { t, seen } = steps(factor, n, limits);
    if (scales) expect(seen).toEqual(scales);
    expect(percent(t.scale)).toBe(shown);
  });

  it("below 100 % the picture stays centred; above, the point under the cursor stays put within bounds", () => {
    const out = zoomAbout({ scale: 1.5, x: 100, y: 40, rotation: 90 }, 0.5, 300, 200, frame, VIEWER_LIMITS);
    expect(out).toEqual({ scale: 0.75, x: 0, y: 0, rotation: 90 });
    const zoomed = zoomAbout(IDENTITY, 2, 200, 100, frame, VIEWER_LIMITS);
    expect(zoomed).toMatchObject({ scale: 2, x: -200, y: -100 });
    const far = zoomAbout(IDENTITY, 2, 5000, 0, frame, VIEWER_LIMITS);
    expect(far.x).toBe(-500);
  });
});

describe("image popup payload", () => {
  const p = { requestId: 3, imageFilePath: "/d/clipboard-images/a.png", width: 560, height: 420, mode: "hover" };
  it.each([
    ["an equal update", { ...p }, true],
    ["another request id", { ...p, requestId: 4 }, false],
    ["another size", { ...p, width: 561 }, false],
  ])("%s: same %s", (_name, next, same) => {
    expect(samePayload(validPayload(p), validPayload(next))).toBe(same);
  });
  it.each([
    ["a blank path", { ...p, imageFilePath: "  " }],
    ["a zero size", { ...p, height: 0 }],
    ["request id 0", { ...p, requestId: 0 }],
    ["a text size", { ...p, width: "560" }],
  ])("%s is no payload", (_name, value) => {
    expect(validPayload(value)).toBeNull();
  });
  it("reads its first payload from the URL", () => {
    expect(payloadFromUrl("?preview=image&imagePath=%2Fd%2Fa.png&requestId=2&width=10&height=20&mode=hover")).toMatchObject({ requestId: 2, width: 10 });
    expect(payloadFromUrl("?preview=image&imagePath=%2Fd%2Fa.png&requestId=&width=10&height=20")).toBeNull();
  });
});

describe("image viewer window", () => {
  it("opens once, then updates, unminimizes, shows and focuses the same window", async () => {
    const shell = new FakeShell();
    await openImageViewer(shell, "/d/a.png", 5);
    const viewer = shell.records.get(IMAGE_VIEWER_LABEL)!;
    expect(viewer.options).toMatchObject({ title: "Marlovent 画像ビューア", minWidth: 720, minHeight: 520, focus: true, decorations: true });
    expect(viewer.options.url).toBe("index.html?preview=image-viewer&imagePath=%2Fd%2Fa.png&itemId=5");
    expect(viewer.focused).toBe(true);
    viewer.minimized = true;
    viewer.focused = false;
    await openImageViewer(shell, "/d/b.png", null);
    expect(shell.logged(`create ${IMAGE_VIEWER_LABEL}`)).toBe(1);
    expect(viewer).toMatchObject({ minimized: false, visible: true, focused: true });
    expect(shell.emitted.at(-1)).toEqual({ label: IMAGE_VIEWER_LABEL, event: IMAGE_VIEWER_UPDATE, payload: { imageFilePath: "/d/b.png", itemId: null } });
    await openImageViewer(shell, "   ", 1);
    expect(shell.emitted).toHaveLength(1);
  });

  it.each([
    ["a primary work area", [monitor(0, 0, 1920, 1080)], { width: 1120, height: 770, x: 400, y: 135 }],
    ["a small one", [monitor(0, 0, 1000, 700)], { width: 760, height: 540, x: 120, y: 60 }],
    ["none", [], { x: 80, y: 80, width: 1000, height: 760 }],
  ])("initial geometry from %s", async (_name, monitors, expected) => {
    const shell = new FakeShell();
    shell.monitors = monitors;
    expect(await initialViewerGeometry(shell)).toEqual(expected);
  });

  it("a 150 % display keeps 1000 x 760 logical across closing, its title bar left out; a maximized viewer stores nothing", async () => {
    const shell = new FakeShell("marlovent-image-viewer", { x: 300, y: 150, width: 1500, height: 1140 });
    shell.monitors = [monitor(0, 0, 3840, 2160, 1.5)];
    shell.titleBar = 58;
    const w = await shell.self();
    const s = store();
    await saveViewerGeometry(w, s);
    expect(JSON.parse(s.map.get(VIEWER_STATE_KEY)!)).toEqual({ width: 1000, height: 760, x: 200, y: 100 });
    await restoreViewerGeometry(w, s);
    expect(shell.log).toContain("size marlovent-image-viewer 1000x760");
    shell.records.get("marlovent-image-viewer")!.maximized = true;
    shell.records.get("marlovent-image-viewer")!.rect.width = 3840;
    await saveViewerGeometry(w, s);
    expect(JSON.parse(s.map.get(VIEWER_STATE_KEY)!).width).toBe(1000);
  });

  it.each([
    ["under the minimum", { width: 700, height: 600 }],
    ["bad JSON", "{"],
  ])("a stored geometry %s is ignored", async (_name, stored) => {
    const shell = new FakeShell();
    const s = store({ [VIEWER_STATE_KEY]: typeof stored === "string" ? stored : JSON.stringify(stored) });
    await restoreViewerGeometry(await shell.self(), s);
    expect(shell.log.filter((l) => l.startsWith("size"))).toEqual([]);
  });

  it("takes its payload from the URL", () => {
    expect(viewerPayloadFromUrl("?preview=image-viewer&imagePath=%2Fa.png&itemId=4")).toEqual({ imageFilePath: "/a.png", itemId: 4 });
    expect(viewerPayloadFromUrl("?preview=image-viewer&imagePath=%2Fa.png")).toEqual({ imageFilePath: "/a.png", itemId: null });
    expect(viewerPayloadFromUrl("?preview=image-viewer&imagePath=%20")).toBeNull();
  });
});
