import { createElement } from "react";
import { renderToString } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { FakeTimers, flush } from "../app/fakeTimers";
import { fakeHost } from "../app/testing";
import { I18nProvider } from "../i18n/I18nProvider";
import { translate } from "../i18n/translate";
import { desktopLimits, shownSwitch } from "./desktopLimits";
import { SettingsPage } from "./SettingsPage";
import { type SettingsCallbacks, SettingsModel } from "./settingsModel";

const ja = (key: string, params?: Record<string, unknown>) => translate("ja", key, params);
const en = (key: string, params?: Record<string, unknown>) => translate("en", key, params);

describe("what each desktop layer lets the page offer", () => {
  it.each([
    ["x11", true, null, []],
    ["sim", true, null, []],
    ["xwayland", true, "settings.desktop.xwaylandShortcuts", []],
    ["wayland", false, "settings.desktop.waylandShortcuts", ["screenOcrEnabled", "snippetExpansionEnabled", "snippetSuggestionEnabled"]],
    [{ layer: "x11", screenCopy: true }, true, null, []],
    [{ layer: "wayland", screenCopy: false }, false, "settings.desktop.waylandShortcuts", ["screenOcrEnabled", "snippetExpansionEnabled", "snippetSuggestionEnabled"]],
    // A compositor that copies the window in front serves screen OCR.
    [{ layer: "wayland", screenCopy: true }, false, "settings.desktop.waylandShortcuts", ["snippetExpansionEnabled", "snippetSuggestionEnabled"]],
    [{ layer: "xwayland", screenCopy: false }, true, "settings.desktop.xwaylandShortcuts", []],
    // GNOME Shell binds the keys the recorder records, through the extension.
    [{ layer: "gnome", screenCopy: false, gnomeExtension: "active" }, true, null, ["screenOcrEnabled", "snippetExpansionEnabled", "snippetSuggestionEnabled"]],
    [{ screenCopy: true }, true, null, []],
    // An older host without the answer, or a word this page does not know.
    [null, true, null, []],
    ["mir", true, null, []],
    ["constructor", true, null, []],
  ] as const)("%j", (layer, recorder, note, locked) => {
    const limits = desktopLimits(layer);
    expect(limits.recorder).toBe(recorder);
    expect(limits.shortcutNote).toBe(note);
    expect(Object.keys(limits.locked).sort()).toEqual(locked);
  });

  it.each([
    ["x11", null],
    ["wayland", null],
    ["xwayland", "settings.desktop.xwaylandClipboard"],
    [{ layer: "gnome", screenCopy: false, gnomeExtension: "active" }, "settings.desktop.gnomeExtension"],
    [{ layer: "xwayland", screenCopy: true, gnomeExtension: "none" }, "settings.desktop.xwaylandClipboard"],
    [{ layer: "xwayland", screenCopy: true, gnomeExtension: "off" }, "settings.desktop.gnomeExtensionOff"],
    [{ layer: "xwayland", screenCopy: true, gnomeExtension: "failed" }, "settings.desktop.gnomeExtensionFailed"],
  ] as const)("on %j the page's note of the desktop is %s", (layer, note) => {
    expect(desktopLimits(layer).desktopNote).toBe(note);
  });

  it.each([
    ["no answer", null, null],
    ["bound keys", [{ action: "show", trigger: "Ctrl+Alt+V" }, { action: "quickPaste", trigger: "Logo+1" }], { show: "Ctrl+Alt+V", quickPaste: "Logo+1" }],
    ["no key yet", [], { show: "", quickPaste: "" }],
    ["an action this page does not know", [{ action: "constructor", trigger: "x" }, { action: "show", trigger: "F9" }], { show: "F9", quickPaste: "" }],
  ] as const)("where the desktop binds the shortcuts (%s), the page shows its keys instead of a recorder", (_, bindings, triggers) => {
    for (const layer of ["wayland", "xwayland"] as const) {
      const limits = desktopLimits(layer, bindings);
      expect(limits.portalTriggers).toEqual(triggers);
      expect(limits.recorder).toBe(triggers === null ? layer === "xwayland" : false);
      if (triggers !== null) expect(limits.shortcutNote).toBe("settings.desktop.portalShortcuts");
    }
  });

  it("where the desktop's portal refused, the page asks to bind the commands by hand, whatever it bound before", () => {
    const bound = [{ action: "show", trigger: "Ctrl+Alt+V" }];
    for (const layer of ["wayland", "xwayland"] as const) {
      const limits = desktopLimits(layer, bound, "the desktop closed the shortcut session");
      expect(limits.recorder).toBe(false);
      expect(limits.portalTriggers).toBeNull();
      expect(limits.shortcutNote).toBe("settings.desktop.portalRefused");
    }
    expect(desktopLimits("wayland", bound, "").portalTriggers).toEqual({ show: "Ctrl+Alt+V", quickPaste: "" });
  });

  it("every note and reason exists in both languages", () => {
    const wayland = desktopLimits("wayland");
    const keys = [
      wayland.shortcutNote,
      desktopLimits("xwayland").shortcutNote,
      desktopLimits("xwayland").desktopNote,
      "settings.desktop.gnomeExtension",
      "settings.desktop.gnomeExtensionOff",
      "settings.desktop.gnomeExtensionFailed",
      desktopLimits("wayland", []).shortcutNote,
      "settings.desktop.portalNotBound",
      "settings.desktop.portalRefused",
      "settings.desktop.portalTrigger",
      ...Object.values(wayland.locked),
    ];
    for (const key of keys) {
      expect(key).not.toBeNull();
      expect(ja(key!)).not.toBe(key);
      expect(en(key!)).not.toBe(key);
      expect(ja(key!)).not.toBe(en(key!));
    }
  });

  it.each([
    ["a locked switch shows off even when stored on", "wayland", true, false, true],
    ["a locked switch stored off shows off", "wayland", false, false, true],
    ["an open switch shows what is stored", "x11", true, true, false],
    ["an open switch stored off shows off", "x11", false, false, false],
  ] as const)("%s", (_, layer, stored, checked, hasReason) => {
    const shown = shownSwitch(desktopLimits(layer), "snippetExpansionEnabled", stored);
    expect(shown.checked).toBe(checked);
    expect(shown.reason !== null).toBe(hasReason);
  });
});

const STORED = {
  launchShortcut: "Ctrl+Shift+V",
  quickPasteShortcut: null,
  snippetExpansionEnabled: true,
  snippetSuggestionEnabled: true,
  inputRescue: { enabled: true, screenOcrEnabled: true, excludedApps: [], screenOcrIncludedApps: [] },
};

function callbacks(t: SettingsCallbacks["t"]): SettingsCallbacks {
  return {
    onSettingsChange: () => undefined,
    onHistoryDataChanged: () => undefined,
    onRecordingChange: () => undefined,
    onDismissStartupUpdate: () => undefined,
    setLanguage: async () => undefined,
    confirm: () => true,
    resizeWindow: async () => undefined,
    t,
  };
}

async function renderOn(layer: unknown, t = ja, bindings: unknown = new Error("x")): Promise<{ html: string; model: SettingsModel }> {
  fakeHost((call) => {
    if (call.cmd === "get_desktop_layer") {
      if (layer instanceof Error) throw "no such command";
      return layer;
    }
    if (call.cmd === "get_desktop_shortcut_bindings") {
      if (bindings instanceof Error) throw "no such command";
      return bindings;
    }
    if (call.cmd === "get_settings") return STORED;
    return {};
  });
  const model = new SettingsModel(callbacks(t), new FakeTimers());
  model.open(null);
  await flush();
  const html = renderToString(createElement(I18nProvider, null, createElement(SettingsPage, { model, t, version: 1 })));
  return { html, model };
}

// The checkbox of the toggle row with that label: whether it shows on and
// whether it takes a click.
function toggle(html: string, label: string): { checked: boolean; disabled: boolean } {
  const rows = html.match(/<label class="settings-toggle-row"[\s\S]*?<\/label>/g) ?? [];
  const row = rows.find((r) => r.includes(`>${label}<`));
  if (!row) throw new Error(`no toggle row ${label}`);
  const input = row.match(/<input[^>]*>/)![0];
  return { checked: / checked=""/.test(input), disabled: / disabled=""/.test(input) };
}

function select(html: string, label: string): { disabled: boolean } {
  const field = html.match(new RegExp(`<span>${label}</span><select[^>]*>`));
  if (!field) throw new Error(`no select ${label}`);
  return { disabled: / disabled=""/.test(field[0]) };
}

const LOCKED_ROWS = ["ライブラリ自動展開", "ライブラリ候補表示", "スクショOCR強力モード"];

describe("the settings page on each desktop", () => {
  it.each([
    ["Japanese", ja],
    ["English", en],
  ] as const)("on Wayland, in %s, the shortcut sections name the commands to bind and the locked switches show off with their reasons", async (_, t) => {
    const { html, model } = await renderOn("wayland", t);
    expect(html).not.toContain("shortcut-change-trigger");
    expect(html).toContain("<code>marlovent --show</code>");
    expect(html).toContain("<code>marlovent --quick-paste</code>");
    expect(html).toContain(t("settings.desktop.waylandShortcuts"));
    expect(html).toContain("bindsym Ctrl+Alt+v exec marlovent --show");
    expect(html).toContain(t("settings.desktop.waylandNoKeyHook"));
    expect(html).toContain(t("settings.desktop.waylandNoScreenCopy"));
    for (const label of LOCKED_ROWS) expect(toggle(html, label)).toEqual({ checked: false, disabled: true });
    // What is stored stays for a later run on X11.
    expect(model.w.snippetExpansionEnabled).toBe(true);
    expect(model.w.inputRescue.screenOcrEnabled).toBe(true);
    model.close();
  });

  it("on Wayland with a copy of the window in front, screen OCR is offered as stored while text expansion stays locked", async () => {
    const { html, model } = await renderOn({ layer: "wayland", screenCopy: true });
    expect(toggle(html, "スクショOCR強力モード")).toEqual({ checked: true, disabled: false });
    expect(html).not.toContain(ja("settings.desktop.waylandNoScreenCopy"));
    for (const label of ["OCR間隔", "OCR保持", "OCR容量"]) expect(select(html, label).disabled).toBe(false);
    for (const label of ["ライブラリ自動展開", "ライブラリ候補表示"]) expect(toggle(html, label)).toEqual({ checked: false, disabled: true });
    model.close();
  });

  it("on Wayland the screen OCR limits are locked with their switch while input rescue stays open", async () => {
    const { html, model } = await renderOn({ layer: "wayland", screenCopy: false });
    expect(toggle(html, "作業スナップショットを保存する")).toEqual({ checked: true, disabled: false });
    for (const label of ["OCR間隔", "OCR保持", "OCR容量"]) expect(select(html, label).disabled).toBe(true);
    expect(select(html, "保存間隔").disabled).toBe(false);
    model.close();
  });

  it.each([
    ["x11", "x11"],
    ["the simulated desktop", "sim"],
    ["a host that does not know the command", new Error("x")],
  ] as const)("on %s the recorder and every switch are offered as stored", async (_, layer) => {
    const { html, model } = await renderOn(layer);
    expect(html).toContain("shortcut-change-trigger");
    expect(html).not.toContain("marlovent --show");
    expect(html).not.toContain("settings-desktop-note");
    for (const label of LOCKED_ROWS) expect(toggle(html, label)).toEqual({ checked: true, disabled: false });
    model.close();
  });

  it.each([
    ["Japanese", ja],
    ["English", en],
  ] as const)("under XWayland, in %s, the recorder stays, says when its keys work, and the page says the desktop has no clipboard for it", async (_, t) => {
    const { html, model } = await renderOn("xwayland", t);
    expect(html).toContain("shortcut-change-trigger");
    expect(html).toContain(t("settings.desktop.xwaylandShortcuts"));
    expect(html).toContain(t("settings.desktop.xwaylandClipboard"));
    expect(html).not.toContain("X11 desktop");
    for (const label of LOCKED_ROWS) expect(toggle(html, label).disabled).toBe(false);
    model.close();
  });

  it.each([
    ["Japanese", ja],
    ["English", en],
  ] as const)("where the desktop's portal binds the shortcuts, in %s, each section shows the key it bound, or that none is yet, and no recorder or command", async (_, t) => {
    const bindings = [{ action: "show", trigger: "Ctrl+Alt+V" }];
    for (const layer of ["wayland", "xwayland"]) {
      const rendered = await renderOn(layer, t, bindings);
      const { model } = rendered;
      const html = rendered.html.replaceAll("&#x27;", "'");
      expect(html).not.toContain("shortcut-change-trigger");
      expect(html).not.toContain("marlovent --show");
      expect(html).toContain(t("settings.desktop.portalShortcuts"));
      expect(html).toContain(t("settings.desktop.portalTrigger", { trigger: "Ctrl+Alt+V" }));
      expect(html).toContain(t("settings.desktop.portalNotBound"));
      model.close();
    }
  });
});
