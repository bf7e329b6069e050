import { describe, expect, it } from "vitest";
import { translate } from "../i18n/translate";
import { defaultFilter, type HistoryFilter } from "./historyFilter";
import { filterChips, filterSummary, isQuickFilterSelected, modeOption, QUICK_FILTERS } from "./searchOptions";

const t = (key: string, params?: Record<string, unknown>) => translate("ja", key, params);
const f = (patch: Partial<HistoryFilter>, mode = "smart"): HistoryFilter => ({ ...defaultFilter(mode), ...patch });
const pinned = QUICK_FILTERS.find((q) => q.id === "pinned")!;

describe("search filter chips and summary", () => {
  it.each([
    ["the default filter", f({}), "smart", [], null],
    ["source all, kind image, pinned", f({ source: "all", kind: "image", pinnedOnly: true }), "smart", ["すべて", "画像", "ピン留めのみ"], "すべて +2"],
    ["smart against a partial default", f({ searchMode: "smart" }, "partial"), "partial", ["スマート検索"], "スマート検索"],
    ["partial again under that default", f({ searchMode: "partial" }, "partial"), "partial", [], null],
    ["an AI category and a period", f({ aiCategory: "code", dateRange: "7d" }), "smart", ["AI", "過去7日"], "AI +1"],
    ["values outside the tables", f({ source: "x" as never, kind: "y" as never, dateRange: "z" as never }), "smart", ["対象", "種類", "期間"], "対象 +2"],
  ])("%s", (_, filter, mode, chips, summary) => {
    expect(filterChips(filter, mode, t)).toEqual(chips);
    expect(filterSummary(filterChips(filter, mode, t))).toBe(summary);
  });

  it("the pinned quick filter from an image filter gives kind all, pinned only and all dates, and unselects on kind text", () => {
    const chosen = { ...f({ kind: "image" }), ...pinned.sets };
    expect(chosen).toMatchObject({ kind: "all", pinnedOnly: true, dateRange: "all" });
    expect(isQuickFilterSelected(chosen, pinned)).toBe(true);
    expect(filterChips(chosen, "smart", t)).toEqual(["ピン留めのみ"]);
    expect(isQuickFilterSelected({ ...chosen, kind: "text" }, pinned)).toBe(false);
    expect(t(pinned.labelKey)).toBe("ピン");
  });

  it("a mode outside the table reads as smart", () => {
    expect(t(modeOption("phrase").labelKey)).toBe("スマート検索");
    expect(t(modeOption("phrase").descriptionKey)).toBe("通常検索とローカルの意味検索を組み合わせて探します。");
  });
});
