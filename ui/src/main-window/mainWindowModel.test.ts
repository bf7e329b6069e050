import { describe, expect, it } from "vitest";
import { FakeTimers, flush } from "../app/fakeTimers";
import { fakeHost } from "../app/testing";
import type { HistoryItem } from "../history/types";
import { type MainWindowHost, MainWindowModel } from "./mainWindowModel";

const item = (id: number): HistoryItem => ({ id, itemKind: "text", content: `c${id}`, pinnedAt: null }) as HistoryItem;

function setup(items: HistoryItem[]) {
  const timers = new FakeTimers();
  const calls: string[] = [];
  // Every command the stores send goes through the page's client; the lists
  // they load on their own answer empty.
  fakeHost((call) => {
    calls.push(call.cmd);
    return call.cmd.startsWith("list_") ? [] : null;
  });
  const host: MainWindowHost = {
    isWindowVisible: async () => true,
    confirm: () => true,
    surfaceHideReset: () => undefined,
    hideImagePreview: () => undefined,
    localAiEnabled: () => false,
    showHistory: () => undefined,
    prepareForVariableDialog: () => undefined,
    likelyLostCountChanged: () => undefined,
    viewport: () => ({ width: 800, height: 600 }),
  };
  const list = {
    queryHistoryItems: async () => ({ items, source: "database", fullSearchSkipped: false, message: null }),
    getHistoryRevision: () => Promise.reject(new Error("no revision")),
  };
  return { model: new MainWindowModel(list, timers, host), timers, calls };
}

describe("the main window's model", () => {
  it("takes a deleted item out of the paste queue and puts its entries back on undo", async () => {
    const { model, timers } = setup([item(1), item(2)]);
    model.search.refreshNow();
    await timers.advance(0);
    model.panels.addToTray(model.search.visible[0]);
    model.panels.addToTray(model.search.visible[1]);
    model.panels.addToTray(model.search.visible[0]);
    model.actions.deleteWithUndo(model.search.visible[0]);
    expect(model.panels.tray.entries.map((e) => e.item.id)).toEqual([2]);
    model.actions.status?.action?.onClick();
    await flush();
    expect(model.panels.tray.entries.map((e) => e.item.id)).toEqual([1, 2, 1]);
  });

  type Flags = [openedByShortcut: boolean, repeatCycling: boolean, cardClick: boolean, repeatSelect: boolean, launchShortcut: boolean];
  it.each<[string, (m: MainWindowModel) => void, Flags]>([
    ["the launch shortcut opens it", (m) => m.openedByLaunchShortcut({ launchShortcut: "Ctrl+Shift+V" }), [true, true, true, true, true]],
    ["the launch shortcut opens it, repeated presses not selecting", (m) => m.openedByLaunchShortcut({ shortcutKeyRepeatSelectEnabled: false }), [true, true, true, false, false]],
    ["quick paste opens it", (m) => m.openedByQuickPaste(), [true, false, true, false, false]],
    ["the user goes back to the history", (m) => (m.openedByLaunchShortcut({ launchShortcut: "Ctrl+Shift+V" }), m.stopCycling()), [true, false, false, true, true]],
    ["the user opens another view", (m) => (m.openedByLaunchShortcut({ launchShortcut: "Ctrl+Shift+V" }), m.leaveOpening()), [false, false, false, true, true]],
    ["the window hides", (m) => (m.openedByLaunchShortcut({ launchShortcut: "Ctrl+Shift+V" }), m.forgetOpening()), [false, false, false, false, false]],
  ])("remembers how it was opened when %s", (_, act, expected) => {
    const { model } = setup([]);
    act(model);
    const f = model.flags;
    expect([f.openedByShortcut, f.repeatCycling, f.cardClick, f.repeatSelect, f.launchShortcut !== null]).toEqual(expected);
  });

  it("serves no pasting application once the user opens another view", () => {
    const { model } = setup([]);
    model.openedByQuickPaste();
    model.search.activeSourceAppKey = "editor";
    model.leaveOpening();
    expect(model.search.activeSourceAppKey).toBeNull();
  });
});
