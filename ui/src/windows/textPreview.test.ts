import { describe, expect, it } from "vitest";
import { FakeShell, monitor, run, settle } from "./fakeShell";
import { estimateTextPreviewSize, TEXT_PREVIEW_LABEL, TEXT_PREVIEW_READY, TEXT_PREVIEW_UPDATE, TextPreviewSurface } from "./textPreview";

describe("estimateTextPreviewSize", () => {
  it.each([
    ["a 300-character Japanese line in 1920 px", "あ".repeat(300), { width: 1920, height: 1040 }, { width: 520, height: 258 }],
    ["an empty text still gets one row", "", { width: 1920, height: 1040 }, { width: 520, height: 180 }],
    ["a narrow 400 px work area", "short", { width: 400, height: 1040 }, { width: 376, height: 180 }],
    ["a long text stops at 0.72 of the work area", "x\n".repeat(200), { width: 1920, height: 1000 }, { width: 520, height: 720 }],
    ["CR LF splits lines too", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng", { width: 1920, height: 1040 }, { width: 520, height: 198 }],
    ["a tiny work area keeps the minimums", "x", { width: 100, height: 100 }, { width: 220, height: 180 }],
  ])("%s", (_name, text, area, expected) => {
    expect(estimateTextPreviewSize(text, area)).toEqual(expected);
  });
});

describe("TextPreviewSurface", () => {
  const request = (left = 12) => ({
    itemId: 7, content: "全文".repeat(40), isRichText: false, monospace: false,
    anchorRect: { left, top: 80, width: 400, height: 90, right: left + 400, bottom: 170 },
  });
  // A new popup page reports ready once it listens.
  const answerReady = (shell: FakeShell) => {
    const create = shell.create;
    shell.create = async (label, options, wait) => {
      const made = await create(label, options, wait);
      const id = Number(new URLSearchParams(options.url.split("?")[1]).get("requestId"));
      queueMicrotask(() => shell.fire(TEXT_PREVIEW_READY, { requestId: id }));
      return made;
    };
  };

  it("\"right\" without room on the right gives \"left\", which the next open prefers", async () => {
    // The main window stands flush against the right edge.
    const shell = new FakeShell("main", { x: 1480, y: 200, width: 440, height: 640 });
    answerReady(shell);
    const surface = new TextPreviewSurface(shell);
    const opened = surface.open(request(), "right");
    await run(shell, 50);
    expect(await opened).toMatchObject({ side: "left" });
    const popup = shell.records.get(TEXT_PREVIEW_LABEL)!;
    expect(popup).toMatchObject({ visible: true, focused: false, focusable: false, alwaysOnTop: true });
    expect(popup.options.url).toBe("index.html?preview=text&requestId=1");
    expect(popup.rect.x + popup.rect.width).toBeLessThanOrEqual(1480);
  });

  it("a page that never reports ready is hidden, cleared and the open gives none", async () => {
    const shell = new FakeShell();
    const surface = new TextPreviewSurface(shell);
    const opened = surface.open(request(), null);
    await run(shell, 1100);
    expect(await opened).toBeNull();
    const popup = shell.records.get(TEXT_PREVIEW_LABEL)!;
    expect(popup.visible).toBe(false);
    expect(shell.emitted.at(-1)).toMatchObject({ event: TEXT_PREVIEW_UPDATE, payload: { requestId: 1, content: null, width: 0 } });
  });

  it("a second card re-places the open popup; a hide overtakes an open in flight", async () => {
    const shell = new FakeShell();
    shell.monitors = [monitor(0, 0, 1920, 1080)];
    answerReady(shell);
    const surface = new TextPreviewSurface(shell);
    const first = surface.open(request(), null);
    await run(shell, 20);
    expect(await first).not.toBeNull();
    const second = surface.open(request(30), null);
    await settle();
    expect(await second).toMatchObject({ requestId: 2 });
    expect(shell.logged(`create ${TEXT_PREVIEW_LABEL}`)).toBe(1);
    expect(shell.logged(`hide ${TEXT_PREVIEW_LABEL}`)).toBe(1);
    const third = surface.open(request(), null);
    void surface.hide();
    expect(await third).toBeNull();
    await settle();
    expect(shell.records.get(TEXT_PREVIEW_LABEL)!.visible).toBe(false);
  });
});
