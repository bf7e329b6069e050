import { describe, expect, it } from "vitest";
import type { HistoryItem } from "../history/types";
import { Collections, type CollectionCommands } from "./collections";
import { FakeTimers } from "../app/fakeTimers";
import { HistorySearch } from "./historySearch";
import { type ActionCommands, ItemActions } from "./itemActions";
import { PanelActions, type TextCommands } from "./panelActions";
import { type SnippetCommands, Snippets } from "./snippets";
import { Translation, type TranslationCommands } from "./translation";

// Every panel and dialog that opens over the list sends both hover previews
// away, with its own reason.
const text = { id: 7, itemKind: "text", content: "会議メモ", pinnedAt: null } as HistoryItem;
const image: HistoryItem = { id: 8, itemKind: "image", content: "", pinnedAt: null, imageFilePath: "/x.png" } as HistoryItem;

function setup() {
  const timers = new FakeTimers();
  const hidden: (string | undefined)[] = [];
  const search = new HistorySearch(
    {
      queryHistoryItems: async () => ({ items: [], source: "database", fullSearchSkipped: false, message: null }),
      getHistoryRevision: () => Promise.reject(new Error("no revision")),
    },
    timers,
  );
  const host = {
    confirm: () => true,
    surfaceHideReset: () => undefined,
    hideImagePreview: (reason?: string) => void hidden.push(reason),
    reloadPinSuggestions: () => undefined,
    beforeTransformOpen: () => undefined,
    beforeOpen: () => undefined,
    localAiEnabled: () => false,
    showHistory: () => undefined,
    prepareForVariableDialog: () => undefined,
  };
  const actions = new ItemActions({} as ActionCommands, { ...host, isWindowVisible: async () => true }, search, timers);
  const panels = new PanelActions({} as TextCommands, host, actions, search);
  const collections = new Collections(
    { listCollectionBoards: async () => [], listCollectionItems: async () => [] } as unknown as CollectionCommands,
    host,
    actions,
  );
  const snippets = new Snippets({ listSnippets: async () => [] } as unknown as SnippetCommands, host, actions);
  const translation = new Translation({} as TranslationCommands, host, search, timers);
  return { hidden, panels, collections, snippets, translation };
}

type Setup = ReturnType<typeof setup>;

describe("opening a panel or dialog", () => {
  it.each<[string, (s: Setup) => unknown, string]>([
    ["the transform panel", (s) => s.panels.openTransform(text), "paste-transform-open"],
    ["adding to the tray", (s) => s.panels.addToTray(text), "paste-queue-add"],
    ["the tray from the header", (s) => {
      s.panels.tray.add(text);
      s.panels.tray.close();
      s.hidden.length = 0;
      s.panels.openTray();
    }, "tray-open"],
    ["the collection panel for a save", (s) => s.collections.openForSave(image), "collection-save-open"],
    ["the snippet dialog", (s) => s.snippets.openFromHistoryItem(text), "snippet-save-open"],
    ["the snippet dialog from input rescue", (s) => s.snippets.openFromRescue({ content: "版", title: "メモ" } as never), "work-snapshot-snippet-save-open"],
    ["the translation panel", (s) => s.translation.open(text), "translation-open"],
  ])("%s dismisses the hover previews", async (_, open, reason) => {
    const s = setup();
    await open(s);
    expect(s.hidden).toEqual([reason]);
  });

  it("the tray button with an empty tray opens nothing and dismisses nothing", () => {
    const s = setup();
    s.panels.openTray();
    expect(s.hidden).toEqual([]);
    expect(s.panels.tray.isOpen).toBe(false);
  });
});
