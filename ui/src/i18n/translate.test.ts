import { describe, expect, it } from "vitest";
import { EN_MESSAGES, JA_MESSAGES, MESSAGE_KEYS } from "./messages";
import { normalizeLanguage, resolveLanguage, translate } from "./translate";

describe("message tables", () => {
  it("hold the same 243 keys in the same order", () => {
    expect(MESSAGE_KEYS).toHaveLength(243);
    expect(new Set(MESSAGE_KEYS).size).toBe(243);
    expect(Object.keys(EN_MESSAGES)).toEqual(MESSAGE_KEYS);
    expect(Object.keys(JA_MESSAGES)).toEqual(MESSAGE_KEYS);
  });
  it.each([
    ["language.system", "Use system language", "システムに合わせる"],
    ["app.header.rescue", "Rescue {{count}}", "復元候補 {{count}}"],
    ["history.empty.noQueryMatch", 'No history matches "{{query}}"', "「{{query}}」に一致する履歴はありません"],
    ["actions.hide", "Hide", "表示しない"],
    ["library.title", "Marlovent Library", "Marlovent ライブラリ"],
  ])("%s", (key, en, ja) => {
    expect(EN_MESSAGES[key]).toBe(en);
    expect(JA_MESSAGES[key]).toBe(ja);
  });
});

describe("translate", () => {
  it("fills placeholders, with 0 kept and missing values empty", () => {
    expect(translate("en", "app.header.tray", { count: 0 })).toBe("Tray 0");
    expect(translate("ja", "app.header.tray", { count: 0 })).toBe("トレイ 0");
    expect(translate("en", "search.filters.activeCount")).toBe(" active");
    expect(translate("en", "search.filters.activeCount", { count: null })).toBe(" active");
  });
  it("shows an unknown key as itself", () => {
    expect(translate("en", "no.such.key")).toBe("no.such.key");
  });
  it("does not escape what it fills in", () => {
    expect(translate("ja", "history.empty.noQueryMatch", { query: "<b>" })).toBe("「<b>」に一致する履歴はありません");
  });
});

describe("languages", () => {
  it.each([
    ["ja", "ja"], ["en", "en"], ["system", "system"], ["fr", "system"], [null, "system"], [undefined, "system"],
  ])("%j normalises to %s", (value, expected) => {
    expect(normalizeLanguage(value)).toBe(expected);
  });
  it.each([
    ["system", "ja-JP", "ja"], ["system", "JA", "ja"], ["system", "en-US", "en"], ["system", null, "en"],
    ["ja", "en-US", "ja"], ["en", "ja-JP", "en"],
  ] as const)("%s with %j resolves to %s", (language, browser, expected) => {
    expect(resolveLanguage(language, browser)).toBe(expected);
  });
});
