import { beforeEach, describe, expect, it, vi } from "vitest";

const answers = vi.hoisted(() => ({ layer: null as unknown, bindings: null as unknown, refusal: "" as unknown }));
vi.mock("../app/commands", () => ({
  getDesktopLayer: () => (answers.layer instanceof Error ? Promise.reject(answers.layer) : Promise.resolve(answers.layer)),
  getDesktopShortcutBindings: () => Promise.resolve(answers.bindings),
  getDesktopShortcutRefusal: () => Promise.resolve(answers.refusal),
}));

import { recorderBindsKeys } from "./desktopRecorder";

describe("recorderBindsKeys", () => {
  beforeEach(() => {
    answers.layer = null;
    answers.bindings = null;
    answers.refusal = "";
  });

  it.each([
    ["X11", { layer: "x11", screenCopy: true }, null, "", true],
    ["sway, whose config binds the commands", { layer: "wayland", screenCopy: true }, null, "", false],
    ["KDE, whose portal binds them", { layer: "wayland", screenCopy: false }, [], "", false],
    ["a desktop whose portal refused", { layer: "wayland", screenCopy: false }, [], "the desktop closed the shortcut session", false],
    ["XWayland without a portal", { layer: "xwayland", screenCopy: false }, null, "", true],
    ["a host that cannot say", new Error("no such command"), null, "", true],
  ])("on %s: %s", async (_, layer, bindings, refusal, expected) => {
    answers.layer = layer;
    answers.bindings = bindings;
    answers.refusal = refusal;
    expect(await recorderBindsKeys()).toBe(expected);
  });
});
