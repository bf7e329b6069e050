import { describe, expect, it } from "vitest";

import { type WindowState, revealsMainWindow } from "./desktop";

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
