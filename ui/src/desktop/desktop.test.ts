import { describe, expect, it } from "vitest";

import { type Pushed, type WebEnvironment, webTransport } from "../app/transport";
import { type DesktopState, FrameRouter, type WindowState, desktopNote, revealsMainWindow, takeStreamData } from "./desktop";

function win(label: string, wid: string, visible: boolean, minimized = false): WindowState {
  return {
    label,
    wid,
    url: "index.html",
    title: "Marlovent",
    rect: { x: 0, y: 0, width: 440, height: 600 },
    visible,
    focused: false,
    minimized,
    decorations: false,
    transparent: false,
    alwaysOnTop: false,
    ignoreCursorEvents: false,
    clickThrough: false,
    topmost: false,
    z: 1,
  };
}

describe("revealsMainWindow", () => {
  const hiddenMain = win("main", "m", false);
  const library = win("marlovent-library", "l", true);

  it.each([
    ["a (re)load with the main window hidden", null, [hiddenMain], true],
    ["a (re)load with the main window minimised and nothing else", null, [win("main", "m", true, true)], true],
    ["a (re)load with the main window showing", null, [win("main", "m", true)], false],
    ["a (re)load before the main window exists", null, [], false],
    ["the library, the last window showing, was closed", [hiddenMain, library], [hiddenMain], true],
    ["the library was closed beside a showing main window", [win("main", "m", true), library], [win("main", "m", true)], false],
    ["the person hid the main window (it stays in the tray)", [win("main", "m", true)], [hiddenMain], false],
    ["a hidden popup went away", [hiddenMain, win("marlovent-image-preview", "p", false)], [hiddenMain], false],
  ])("%s", (_what, previous, next, expected) => {
    expect(revealsMainWindow(previous as WindowState[] | null, next as WindowState[])).toBe(expected);
  });
});

// The desktop page's one stream and its frames, with each frame's page
// connected through its own web transport as it is inside the desktop.
describe("the desktop's stream hand-off", () => {
  function frameEnv(wid: string, router: FrameRouter, streams: string[]): WebEnvironment {
    return {
      wid,
      fetch: (async (url: string, init: RequestInit) => {
        const body = JSON.parse(String(init.body));
        return new Response(JSON.stringify(url === "/attach" ? { label: `label-${body.wid}` } : null));
      }) as typeof fetch,
      openStream: (wid) => void streams.push(wid),
      sendBeacon: () => undefined,
      onPageHide: () => undefined,
      desktop: { register: (w, deliver) => router.register(w, deliver) },
    };
  }
  const line = (wid: string, message: unknown) => JSON.stringify({ wid, message });

  it("gives each frame its own messages, in order, also those sent before it loaded", async () => {
    const router = new FrameRouter();
    const states: DesktopState[] = [];
    const render = (s: DesktopState) => void states.push(s);
    const streams: string[] = [];
    const got: Record<string, Pushed[]> = { a: [], b: [] };

    takeStreamData(JSON.stringify({ desktop: { screen: null, windows: [], dialog: null, tray: null } }), render, router);
    takeStreamData(line("a", { n: 1 }), render, router);
    takeStreamData(line("b", { n: 2 }), render, router);
    takeStreamData(line("a", { n: 3 }), render, router);
    const a = await webTransport(frameEnv("a", router, streams), (m) => void got.a.push(m));
    takeStreamData(line("a", { n: 4 }), render, router);
    await webTransport(frameEnv("b", router, streams), (m) => void got.b.push(m));
    takeStreamData(line("b", { n: 5 }), render, router);

    expect(a.label).toBe("label-a");
    expect(got.a).toEqual([{ n: 1 }, { n: 3 }, { n: 4 }]);
    expect(got.b).toEqual([{ n: 2 }, { n: 5 }]);
    expect(states).toHaveLength(1);
    // No frame opened a stream of its own.
    expect(streams).toEqual([]);
  });

  it("drops what is no message for a frame", () => {
    const router = new FrameRouter();
    const got: Pushed[] = [];
    router.register("a", (m) => void got.push(m));
    const rendered: DesktopState[] = [];
    for (const data of ["not json", "null", "[1]", '{"wid":"a"}', '{"wid":"a","message":3}', '{"message":{"n":1}}']) {
      takeStreamData(data, (s) => void rendered.push(s), router);
    }
    expect(got).toEqual([]);
    expect(rendered).toEqual([]);
  });

  it("forgets a frame that went away and hands a reloaded one only what comes after", () => {
    const router = new FrameRouter();
    takeStreamData(line("gone", { n: 1 }), () => undefined, router);
    router.forget("gone");
    const late: Pushed[] = [];
    router.register("gone", (m) => void late.push(m));
    expect(late).toEqual([]);

    const first: Pushed[] = [];
    const reloaded: Pushed[] = [];
    router.register("w", (m) => void first.push(m));
    takeStreamData(line("w", { n: 1 }), () => undefined, router);
    router.register("w", (m) => void reloaded.push(m));
    takeStreamData(line("w", { n: 2 }), () => undefined, router);
    expect(first).toEqual([{ n: 1 }]);
    expect(reloaded).toEqual([{ n: 2 }]);
  });
});

describe("the desktop page's note", () => {
  it.each([
    [true, "Simulated desktop", "pasting"],
    [false, "on this desktop", "Simulated"],
  ])("simulated %s says %j and not %j", (simulated, says, not) => {
    const text = desktopNote(simulated);
    expect(text).toContain(says);
    expect(text).not.toContain(not);
  });

  it("says on a real desktop that pasting needs the desktop application", () => {
    expect(desktopNote(false)).toContain("pasting it into another window needs the desktop application");
  });
});

describe("the desktop's frame router", () => {
  it("holds messages until the frame registers, then goes to the latest registration", () => {
    const router = new FrameRouter();
    const first: unknown[] = [];
    const second: unknown[] = [];
    router.route("w", { n: 1 });
    router.register("w", (m) => first.push(m));
    router.route("w", { n: 2 });
    router.register("w", (m) => second.push(m));
    router.route("w", { n: 3 });
    expect(first).toEqual([{ n: 1 }, { n: 2 }]);
    expect(second).toEqual([{ n: 3 }]);
  });
});
