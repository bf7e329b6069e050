import { describe, expect, it } from "vitest";
import { saveAppTheme } from "../app/commands";
import { fakeHost } from "../app/testing";
import { translate } from "../i18n/translate";
import { FakeTimers, deferred, flush } from "../app/fakeTimers";
import { renderToString } from "react-dom/server";
import { createElement } from "react";
import { I18nProvider } from "../i18n/I18nProvider";
import { categoryText, sectionCategoryLabel, visibleSections } from "./catalog";
import { backdropPressCancels, dialogKey } from "./dialogKeys";
import { SettingsPage } from "./SettingsPage";
import { validateBackupPassword } from "./SettingsDialogs";
import { type SettingsCallbacks, SettingsModel } from "./settingsModel";

const ja = (key: string, params?: Record<string, unknown>) => translate("ja", key, params);
const en = (key: string, params?: Record<string, unknown>) => translate("en", key, params);

function callbacks(overrides: Partial<SettingsCallbacks> = {}) {
  const seen = { settings: [] as unknown[], changes: [] as unknown[], recording: [] as boolean[] };
  const cb: SettingsCallbacks = {
    onSettingsChange: (s) => seen.settings.push(s),
    onHistoryDataChanged: (c) => seen.changes.push(c),
    onRecordingChange: (r) => seen.recording.push(r),
    onDismissStartupUpdate: () => undefined,
    setLanguage: async () => undefined,
    confirm: () => true,
    resizeWindow: async () => undefined,
    t: ja,
    ...overrides,
  };
  return { cb, seen };
}

describe("navigation and search", () => {
  it.each([
    ["ローカル ai shows only the local AI section", ja, "frequent", "ローカル ai", ["localAi"]],
    ["Latin case does not matter", ja, "frequent", "ローカル AI", ["localAi"]],
    ["blanks only show the active category", ja, "basic", "   ", ["launchShortcut", "quickPasteShortcut", "startup", "update", "openPosition"]],
    ["English display matches through category labels", en, "frequent", "display", ["theme", "historyDisplay", "imagePreview", "imageSearch", "windowSize"]],
    ["no match shows nothing", ja, "frequent", "該当しない語", []],
    ["an English name finds the launch shortcut", en, "frequent", "shortcut", ["search", "launchShortcut", "quickPasteShortcut", "backup"]],
    ["an English name finds the theme", en, "basic", "Theme", ["theme"]],
    ["English words find the file sections", en, "frequent", "file", ["fileHistory", "portableExport"]],
    ["English names are found under Japanese too", ja, "frequent", "theme", ["theme"]],
  ] as const)("%s", (_, t, category, text, expected) => {
    expect(visibleSections(t, category, text)).toEqual(expected);
  });

  it.each([
    ["historyRetention", "履歴"],
    ["launchShortcut", "基本"],
    ["quickPasteShortcut", "基本"],
    ["workAssist", "トレイ"],
    ["imageSearch", "履歴表示"],
  ] as const)("while searching, %s is labelled %s", (id, label) => {
    expect(sectionCategoryLabel(ja, id)).toBe(label);
  });

  it("a category text missing from the tables falls back to the built-in list, then to the id", () => {
    const bare = (key: string) => key;
    expect(categoryText(bare, "operations", "label")).toBe("AI/検索");
    expect(categoryText(bare, "nowhere", "description")).toBe("nowhere");
  });

  it.each([
    [ja, "一致する設定が見つかりませんでした", "No matching settings"],
    [en, "No matching settings", "一致する設定が見つかりませんでした"],
  ] as const)("no match renders the empty-results line after the language section, in the page's language (%#)", (t, shown, other) => {
    fakeHost(() => null);
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.openSearch();
    model.setSearchText("該当しない語");
    const html = renderToString(createElement(I18nProvider, null, createElement(SettingsPage, { model, t, version: 0 })));
    expect(html).toContain(shown);
    expect(html).not.toContain(other);
    expect(html).toContain('id="display-language-title"');
    const sections = html.match(/<section[^>]*data-settings-section-id[^>]*>/g) ?? [];
    expect(sections.length).toBe(26);
    for (const tag of sections) expect(tag).toContain('hidden=""');
  });

  it.each([
    ["ArrowUp from frequent highlights data", [-1], "data"],
    ["ArrowDown from frequent highlights basic", [1], "basic"],
    ["steps continue from the highlight while open", [1, 1], "display"],
  ] as const)("%s and opens the chooser", (_, steps, expected) => {
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    for (const step of steps) model.stepFromTrigger(step);
    expect(model.highlightedCategoryId).toBe(expected);
    expect(model.chooserOpen).toBe(true);
    expect(model.activeCategoryId).toBe("frequent");
  });

  it("choosing a category clears the search; AI/Search refreshes its four statuses once", async () => {
    const host = fakeHost(() => ({}));
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.openSearch();
    model.setSearchText("検索");
    model.setActiveCategory("operations");
    model.setActiveCategory("operations");
    await flush();
    expect(model.searchOpen).toBe(false);
    expect(model.searchText).toBe("");
    expect(host.calls.map((c) => c.cmd).sort()).toEqual([
      "get_local_ai_llama_runtime_status", "get_local_ai_model_status", "get_local_ai_runtime_status", "get_semantic_search_index_status",
    ]);
  });
});

describe("dialogs", () => {
  it.each([
    ["Escape while running is swallowed and cancels nothing", "Escape", false, true, 0, 2, { swallow: true, cancel: false, focus: null }],
    ["Escape otherwise cancels", "Escape", false, false, 0, 2, { swallow: true, cancel: true, focus: null }],
    ["Tab on the last element wraps to the first", "Tab", false, false, 2, 3, { swallow: true, cancel: false, focus: 0 }],
    ["Shift+Tab on the first wraps to the last", "Tab", true, false, 0, 3, { swallow: true, cancel: false, focus: 2 }],
    ["Tab in the middle moves on its own", "Tab", false, false, 0, 3, { swallow: false, cancel: false, focus: null }],
    ["Tab is left alone while running", "Tab", false, true, 1, 2, { swallow: false, cancel: false, focus: null }],
  ])("%s", (_, key, shift, running, active, count, expected) => {
    expect(dialogKey(key, shift, running, active, count)).toEqual(expected);
  });

  it.each([
    [true, 0, false, true],
    [false, 0, false, false],
    [true, 2, false, false],
    [true, 0, true, false],
  ])("a press starting on the backdrop %s, button %d, running %s cancels: %s", (onBackdrop, button, running, cancels) => {
    expect(backdropPressCancels(onBackdrop, button, running)).toBe(cancels);
  });

  it.each([
    ["secret", "secret ", "確認用パスワードが一致しません。"],
    ["   ", "   ", "パスワードを入力してください。"],
    ["", "", "パスワードを入力してください。"],
    [" pass phrase ", " pass phrase ", null],
  ])("password %j confirmed by %j gives %j", (password, confirmation, error) => {
    expect(validateBackupPassword(password, confirmation)).toBe(error);
  });
});

const STORED = {
  launchShortcut: null,
  historyRetentionLimit: "1000",
  appTheme: "standard",
  privacyExcludedSourceApps: ["slack"],
  appClipboardProfiles: [],
  inputRescue: { enabled: true, excludedApps: ["code"], screenOcrIncludedApps: [] },
};

describe("the settings view frame", () => {
  it("with get_settings failing, every section renders with assumed values and the list text areas are read-only", async () => {
    const host = fakeHost((call) => {
      if (call.cmd === "get_settings") throw "database error";
      return {};
    });
    const timers = new FakeTimers();
    const model = new SettingsModel(callbacks().cb, timers);
    model.open(null);
    await flush();
    expect(model.loadError).toBe("設定を読み込めませんでした");
    model.setActiveCategory("data");
    const html = renderToString(createElement(I18nProvider, null, createElement(SettingsPage, { model, t: ja, version: 1 })));
    for (const id of ["historyRetention", "privacy", "inputRescue", "launchShortcut", "backup", "delete"]) expect(html).toContain(`data-settings-section-id="${id}"`);
    expect(html).toContain("設定を読み込めませんでした");
    const areas = html.match(/<textarea[^>]*>/g) ?? [];
    expect(areas.length).toBe(4);
    for (const area of areas) expect(area).toContain("readOnly");
    // A blur on an assumed empty list sends nothing.
    model.setListText("privacyExcluded", "");
    await model.saveListText("privacyExcluded");
    expect(host.calls.some((c) => c.cmd === "save_privacy_excluded_source_apps")).toBe(false);
    model.close();
  });

  it("a failed save restores the old value and shows the control's text", async () => {
    const answer = deferred<unknown>();
    const host = fakeHost((call) => (call.cmd === "save_app_theme" ? answer.promise : STORED));
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.open(null);
    await flush();
    const saving = model.saveSetting("appTheme", "dark", saveAppTheme, { busy: "theme", error: "theme", failText: "テーマ設定を保存できませんでした" });
    expect(model.w.appTheme).toBe("dark");
    expect(model.isBusy("theme")).toBe(true);
    // A second change while the first runs is ignored, not queued.
    expect(await model.saveSetting("appTheme", "light", saveAppTheme, { busy: "theme", error: "theme", failText: "x" })).toBe(false);
    answer.reject("database error");
    expect(await saving).toBe(false);
    expect(model.w.appTheme).toBe("standard");
    expect(model.errors.theme).toBe("テーマ設定を保存できませんでした");
    expect(model.isBusy("theme")).toBe(false);
    expect(host.calls.filter((c) => c.cmd === "save_app_theme").map((c) => c.args)).toEqual([{ theme: "dark" }]);
    model.close();
  });

  it("a downloading model polls each second until it is ready", async () => {
    const states = ["downloading", "downloading", "verifying", "ready"];
    const host = fakeHost((call) => {
      if (call.cmd === "download_local_ai_model") return { state: "downloading" };
      if (call.cmd === "get_local_ai_model_status") return { state: states.shift() ?? "ready" };
      return STORED;
    });
    const timers = new FakeTimers();
    const model = new SettingsModel(callbacks().cb, timers);
    model.open(null);
    await flush();
    await model.downloadModel();
    const polls = () => host.calls.filter((c) => c.cmd === "get_local_ai_model_status").length;
    await timers.advance(999);
    expect(polls()).toBe(0);
    await timers.advance(1);
    expect(polls()).toBe(1);
    await timers.advance(3000);
    expect(polls()).toBe(4);
    expect(model.modelStatus?.state).toBe("ready");
    await timers.advance(5000);
    expect(polls()).toBe(4);
    expect(host.calls.filter((c) => c.cmd === "get_local_ai_runtime_status").length).toBeGreaterThanOrEqual(4);
    model.close();
  });

  it.each([
    ["a model download", "download_local_ai_model", "モデルファイルの検証に失敗しました", (m: SettingsModel) => m.downloadModel(), (m: SettingsModel) => m.errors.model],
    ["a runtime preparation", "prepare_local_ai_llama_runtime", "ローカル翻訳ランタイムの検証に失敗しました", (m: SettingsModel) => m.prepareRuntime(), (m: SettingsModel) => m.errors.runtime],
  ] as const)("%s refused by the back end shows its message", async (_, command, message, start, shown) => {
    fakeHost((call) => {
      if (call.cmd === command) throw message;
      return STORED;
    });
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.open(null);
    await flush();
    await start(model);
    await flush();
    expect(shown(model)).toBe(message);
    model.close();
  });

  it("a failed runtime preparation shows its reason and no placeholder box", async () => {
    fakeHost(() => STORED);
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.open(null);
    await flush();
    model.storeRuntimeStatus({ state: "failed", errorMessage: "ローカル翻訳ランタイムを準備できませんでした", totalBytes: 0 });
    model.setActiveCategory("operations");
    const html = renderToString(createElement(I18nProvider, null, createElement(SettingsPage, { model, t: ja, version: 1 })));
    const card = html.slice(html.indexOf("local-ai-runtime-card"));
    const runtimeCard = card.slice(0, card.indexOf('<label class="settings-toggle-row"'));
    expect(runtimeCard).toContain('<div class="settings-inline-error">ローカル翻訳ランタイムを準備できませんでした</div>');
    expect(runtimeCard.match(/settings-inline-error/g)?.length).toBe(1);
    expect(runtimeCard).not.toContain("取得失敗時はここにエラーを表示します");
    expect(runtimeCard).toContain("ダウンロードを再試行");
    model.close();
  });

  it("a stale usage answer is dropped", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let next = 0;
    fakeHost((call) => (call.cmd === "get_history_usage_stats" ? answers[next++].promise : STORED));
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    const first = model.loadUsageStats();
    const second = model.loadUsageStats();
    answers[1].resolve({ totalItems: 2 });
    await second;
    answers[0].resolve({ totalItems: 1 });
    await first;
    expect(model.usage).toEqual({ totalItems: 2 });
    expect(model.usageLoading).toBe(false);
    // A failure of the older request leaves no error behind either.
    answers.push(deferred(), deferred());
    const third = model.loadUsageStats();
    const fourth = model.loadUsageStats();
    answers[3].resolve({ totalItems: 3 });
    await fourth;
    answers[2].reject("boom");
    await third;
    expect(model.usage).toEqual({ totalItems: 3 });
    expect(model.usageError).toBeNull();
  });

  it("an unmatched stored value shows the first timing option but leaves the idle select empty", () => {
    fakeHost(() => null);
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.w = { ...model.w, snippetSuggestionMinChars: 6, localAiUnloadAfterIdleMinutes: 15 };
    const html = renderToString(createElement(I18nProvider, null, createElement(SettingsPage, { model, t: ja, version: 2 })));
    expect(html).toContain('<option value="1" selected="">; + 1文字</option>');
    expect(html).toMatch(/<option value="" disabled="" hidden="" selected=""><\/option><option value="5">5分<\/option>/);
  });

  it("usage loads 120 ms after opening, and not when the view left first", async () => {
    const host = fakeHost(() => STORED);
    const timers = new FakeTimers();
    const model = new SettingsModel(callbacks().cb, timers);
    model.open(null);
    await timers.advance(119);
    model.close();
    await timers.advance(500);
    expect(host.calls.some((c) => c.cmd === "get_history_usage_stats")).toBe(false);
  });
});

describe("controls with rules of their own", () => {
  async function opened(answer: (cmd: string, args: unknown) => unknown) {
    const host = fakeHost((call) => answer(call.cmd, call.args) ?? STORED);
    const { cb, seen } = callbacks();
    const timers = new FakeTimers();
    const model = new SettingsModel(cb, timers);
    model.open(null);
    await flush();
    return { host, model, seen, timers };
  }

  it("the excluded-apps field sends one entry for Chat.exe, chat and shows the stored list", async () => {
    const { host, model, seen } = await opened((cmd, args) =>
      cmd === "save_privacy_excluded_source_apps" ? { ...STORED, privacyExcludedSourceApps: ["chat"], echoed: args } : undefined,
    );
    model.setListText("privacyExcluded", "Chat.exe, chat");
    await model.saveListText("privacyExcluded");
    expect(host.calls.filter((c) => c.cmd === "save_privacy_excluded_source_apps").map((c) => c.args)).toEqual([{ apps: ["Chat.exe"] }]);
    expect(model.texts.privacyExcluded).toBe("chat");
    expect(seen.settings.length).toBe(2);
  });

  it("an unchanged list sends nothing and is rewritten one name per line", async () => {
    const { host, model } = await opened(() => undefined);
    model.setListText("privacyExcluded", "  slack ; ");
    await model.saveListText("privacyExcluded");
    expect(host.calls.some((c) => c.cmd === "save_privacy_excluded_source_apps")).toBe(false);
    expect(model.texts.privacyExcluded).toBe("slack");
  });

  it("unticking the last expansion key is refused; Space comes back first", async () => {
    const { host, model } = await opened((cmd, args) =>
      cmd === "save_snippet_expansion_trigger_keys" ? { ...STORED, snippetExpansionTriggerKeys: (args as { keys: string[] }).keys } : undefined,
    );
    await model.toggleKey("expansion", "enter", false);
    await model.toggleKey("expansion", "tab", false);
    expect(await model.toggleKey("expansion", "space", false)).toBe(false);
    expect(model.errors.snippet).toBe("展開キーは1つ以上選んでください");
    await model.toggleKey("expansion", "tab", true);
    await model.toggleKey("expansion", "enter", true);
    await model.toggleKey("expansion", "space", false);
    await model.toggleKey("expansion", "space", true);
    const sent = host.calls.filter((c) => c.cmd === "save_snippet_expansion_trigger_keys").map((c) => (c.args as { keys: string[] }).keys);
    expect(sent.at(-1)).toEqual(["space", "enter", "tab"]);
    expect(sent).not.toContainEqual([]);
  });

  it("a refused autostart returns the switch to OFF with its text", async () => {
    const { model } = await opened((cmd) => {
      if (cmd === "save_auto_start_enabled") throw "自動起動の登録に失敗しました";
      return undefined;
    });
    await model.saveAutoStart(true);
    expect(model.w.autoStartEnabled).toBe(false);
    expect(model.errors.startup).toBe("自動起動を設定できませんでした");
  });

  it("a retention reduction asks first and reports what it deleted", async () => {
    const { host, model, seen, timers } = await opened((cmd) => {
      if (cmd === "preview_history_retention_change") return { newLimit: "100", currentUnpinnedItems: 350, willDeleteItems: 250 };
      if (cmd === "apply_history_retention_limit") return { deletedItems: 250, failedImageFiles: 0 };
      return undefined;
    });
    await model.changeRetention("100");
    expect(model.retentionPreview?.willDeleteItems).toBe(250);
    expect(host.calls.some((c) => c.cmd === "apply_history_retention_limit")).toBe(false);
    await model.confirmRetention();
    expect(model.w.historyRetentionLimit).toBe("100");
    expect(model.messages.retention).toEqual({ tone: "success", text: "保存件数を100件に変更しました。削除された250件は自動バックアップから復元できます。" });
    expect(seen.changes).toEqual([{ reason: "retention", deletedItems: 250 }]);
    await timers.advance(3600);
    expect(model.messages.retention).toBeNull();
  });

  it("the launch recorder saves Ctrl+Alt+Space and reports the recording flag", async () => {
    const { host, model, seen } = await opened((cmd, args) =>
      cmd === "save_launch_shortcut" ? { ...STORED, launchShortcut: (args as { shortcut: string }).shortcut } : undefined,
    );
    model.shortcuts.startRecording("launch");
    model.shortcuts.handleKey({ key: "z", code: "KeyZ", ctrlKey: false, altKey: false, shiftKey: true, metaKey: false });
    expect(model.shortcuts.targets.launch.error).toBe("修飾キーを1つ以上含めてください");
    expect(model.shortcuts.recording).toBe(true);
    model.shortcuts.handleKey({ key: " ", code: "Space", ctrlKey: true, altKey: true, shiftKey: false, metaKey: false });
    await flush();
    expect(host.calls.filter((c) => c.cmd === "save_launch_shortcut").map((c) => c.args)).toEqual([{ shortcut: "CommandOrControl+Alt+Space" }]);
    expect(model.shortcuts.targets.launch.status).toBe("active");
    expect(model.shortcuts.mainLine("launch")).toBe("Ctrl + Alt + Space");
    expect(seen.recording).toEqual([false, true, false, false]);
  });
});

describe("applications offered for text expansion", () => {
  it("offers each application the history saw once, never a listed or private one, and ticking one saves it", async () => {
    const stored = { ...STORED, snippetExpansionAppOverrides: [{ appKey: "mousepad", appLabel: "Mousepad", enabled: true }] };
    const items = [
      { sourceAppKey: "gnome-calculator", sourceAppLabel: "gnome-calculator" },
      { sourceAppKey: "mousepad", sourceAppLabel: "Mousepad" },
      { sourceAppKey: "Gnome-Calculator", sourceAppLabel: "later copy" },
      { sourceAppKey: "keepassxc", sourceAppLabel: "KeePassXC", sourceAppPrivate: true },
      { sourceAppKey: null, sourceAppLabel: null },
      { sourceAppKey: "  ", sourceAppLabel: "blank" },
      { sourceAppKey: "soffice.bin", sourceAppLabel: "" },
    ];
    const host = fakeHost((call) => {
      if (call.cmd === "query_history_items") return { items };
      if (call.cmd === "save_snippet_expansion_app_overrides") return { ...stored, snippetExpansionAppOverrides: call.args?.overrides };
      return stored;
    });
    const model = new SettingsModel(callbacks().cb, new FakeTimers());
    model.open(null);
    await flush();
    expect(model.offeredSourceApps).toEqual([
      { appKey: "gnome-calculator", appLabel: "gnome-calculator" },
      { appKey: "soffice.bin", appLabel: "soffice.bin" },
    ]);
    const html = renderToString(createElement(I18nProvider, null, createElement(SettingsPage, { model, t: ja, version: 0 })));
    expect(html).toContain("履歴にあるアプリ");
    expect(html).toContain("gnome-calculator");
    expect(await model.addOverride(model.offeredSourceApps[0], true)).toBe(true);
    expect(host.calls.filter((c) => c.cmd === "save_snippet_expansion_app_overrides").map((c) => c.args)).toEqual([
      { overrides: [{ appKey: "mousepad", appLabel: "Mousepad", enabled: true }, { appKey: "gnome-calculator", appLabel: "gnome-calculator", enabled: true }] },
    ]);
    expect(model.offeredSourceApps).toEqual([{ appKey: "soffice.bin", appLabel: "soffice.bin" }]);
    model.close();
  });
});
