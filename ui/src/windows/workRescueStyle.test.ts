// The input rescue view's look, declaration by declaration, read from the
// style sheet the page loads: each row is one rule of the view's design.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const css = readFileSync(new URL("./workRescue.css", import.meta.url), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

// selector → property → value, for rules outside media queries and themes.
function declarations(source: string): Map<string, Map<string, string>> {
  const out = new Map<string, Map<string, string>>();
  const body = source.replace(/@media[^{]*\{([\s\S]*?\})\s*\}/g, "");
  for (const block of body.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const selectors = block[1].split(",").map((s) => s.trim().replace(/\s+/g, " "));
    for (const selector of selectors) {
      if (selector.startsWith(":root")) continue;
      const props = out.get(selector) ?? new Map<string, string>();
      for (const d of block[2].split(";")) {
        const at = d.indexOf(":");
        if (at > 0) props.set(d.slice(0, at).trim(), d.slice(at + 1).trim());
      }
      out.set(selector, props);
    }
  }
  return out;
}

const rules = declarations(css);

describe("input rescue view look", () => {
  it.each([
    [".work-rescue-view", "gap", "8px"], [".work-rescue-view", "padding-right", "7px"], [".work-rescue-view", "overflow", "hidden"],
    [".work-rescue-view", "color", "var(--ink)"],
    [".work-rescue-header", "min-height", "34px"], [".work-rescue-header h2", "color", "#163f3c"],
    [".work-rescue-header h2", "font-size", "0.95rem"], [".work-rescue-header h2", "font-weight", "900"], [".work-rescue-header h2", "line-height", "1.1"],
    [".work-rescue-header h2", "text-overflow", "ellipsis"],
    [".work-rescue-tabs", "grid-template-columns", "repeat(4, minmax(0, 1fr))"], [".work-rescue-tabs", "gap", "4px"],
    [".work-rescue-tab", "min-height", "30px"], [".work-rescue-tab", "padding", "5px 6px"], [".work-rescue-tab", "color", "var(--muted)"],
    [".work-rescue-tab", "font-size", "0.72rem"], [".work-rescue-tab", "font-weight", "850"], [".work-rescue-tab", "background", "#fffdfab8"],
    [".work-rescue-tab", "border", "1px solid #6c676024"], [".work-rescue-tab", "border-radius", "7px"],
    [".work-rescue-tab-active", "color", "#104a46"], [".work-rescue-tab-active", "background", "#dcefeba3"], [".work-rescue-tab-active", "border-color", "#1d766f47"],
    [".work-rescue-tab:focus-visible", "outline", "3px solid #1d766f29"], [".work-rescue-tab:focus-visible", "outline-offset", "1px"],
    [".work-rescue-search", "background", "#fffdfac2"], [".work-rescue-search", "border", "1px solid #6c676024"], [".work-rescue-search", "border-radius", "8px"],
    [".work-rescue-search", "padding", "5px 8px"], [".work-rescue-search > span", "font-weight", "850"], [".work-rescue-search input", "border", "0"],
    [".work-rescue-search input", "font-size", "0.78rem"], [".work-rescue-search input", "font-weight", "760"],
    [".work-rescue-content", "grid-template-columns", "minmax(190px, 0.9fr) minmax(0, 1.1fr)"], [".work-rescue-content", "gap", "8px"],
    [".work-rescue-list", "scrollbar-gutter", "stable"], [".work-rescue-detail", "overflow", "auto"],
    [".work-rescue-group", "width", "100%"], [".work-rescue-group", "padding", "7px 8px"], [".work-rescue-group", "gap", "4px"],
    [".work-rescue-group", "background", "#fffdfad1"], [".work-rescue-group", "border", "1px solid #ded7ccd1"], [".work-rescue-group", "border-radius", "8px"],
    [".work-rescue-group", "box-shadow", "var(--card-shadow)"], [".work-rescue-group-selected", "background", "#dcefeb80"],
    [".work-rescue-group-selected", "border-color", "#1d766f57"], [".work-rescue-group:focus-visible", "outline", "3px solid #1d766f24"],
    [".work-rescue-group-title", "color", "#163f3c"], [".work-rescue-group-title", "font-size", "0.8rem"], [".work-rescue-group-window", "font-size", "0.72rem"],
    [".work-rescue-group-window", "white-space", "nowrap"], [".work-rescue-group-meta", "color", "#7c756b"], [".work-rescue-group-meta", "font-size", "0.68rem"],
    [".work-rescue-group-ai-summary", "color", "#596979"], [".work-rescue-group-ai-summary", "white-space", "nowrap"],
    [".work-rescue-lost-badge", "border-radius", "999px"], [".work-rescue-lost-badge", "padding", "2px 5px"], [".work-rescue-lost-badge", "font-size", "0.62rem"],
    [".work-rescue-lost-badge", "color", "#8d3e2c"], [".work-rescue-lost-badge", "background", "#c65c441f"],
    [".work-rescue-pinned-badge", "color", "#104a46"], [".work-rescue-pinned-badge", "background", "#1d766f1f"],
    [".work-rescue-ocr-badge", "color", "#7a4d10"], [".work-rescue-ocr-badge", "background", "#a8772624"],
    [".work-rescue-ai-badge", "color", "#2d3f61"], [".work-rescue-ai-badge", "background", "#475b7e1f"],
    [".work-rescue-app-section h3", "color", "var(--muted)"], [".work-rescue-app-section h3", "font-weight", "900"],
    [".work-rescue-detail-meta", "background", "#fffdfacc"], [".work-rescue-preview", "border", "1px solid #ded7ccd1"], [".work-rescue-preview", "padding", "8px"],
    [".work-rescue-detail-meta h3", "font-size", "0.84rem"], [".work-rescue-detail-meta > p", "overflow-wrap", "anywhere"],
    [".work-rescue-detail-meta dl", "grid-template-columns", "repeat(3, minmax(0, 1fr))"], [".work-rescue-detail-meta dt", "font-size", "0.64rem"],
    [".work-rescue-detail-meta dd", "font-size", "0.72rem"], [".work-rescue-detail-meta dd", "white-space", "nowrap"],
    [".work-rescue-ai-meta", "border-top", "1px solid #ded7ccb8"], [".work-rescue-ai-meta", "color", "#596979"],
    [".work-rescue-ai-keywords", "color", "#40516d"], [".work-rescue-ai-keywords", "background", "#6679911a"], [".work-rescue-ai-keywords", "font-size", "0.62rem"],
    [".work-rescue-actions", "gap", "5px"], [".work-rescue-actions button", "min-height", "29px"],
    [".work-rescue-view .work-rescue-danger-button", "color", "var(--danger)"], [".work-rescue-view .work-rescue-danger-button", "background", "#9d2f2f12"],
    [".work-rescue-view .work-rescue-danger-button", "border", "1px solid #9d2f2f38"], [".work-rescue-view .work-rescue-danger-button:hover", "background", "#9d2f2f1f"],
    [".work-rescue-view .work-rescue-danger-button:hover", "border-color", "#9d2f2f57"], [".work-rescue-view button:disabled", "cursor", "wait"],
    [".work-rescue-view button:disabled", "opacity", "0.5"],
    [".work-rescue-version", "min-height", "30px"], [".work-rescue-version", "grid-template-columns", "minmax(70px, auto) auto auto"],
    [".work-rescue-version", "padding", "5px 7px"], [".work-rescue-version", "font-size", "0.7rem"], [".work-rescue-version", "background", "#fffdfab8"],
    [".work-rescue-version", "border", "1px solid #6c67601f"], [".work-rescue-version-active", "background", "#dcefeb8a"],
    [".work-rescue-version-active", "border-color", "#1d766f4d"],
    [".work-rescue-preview h4 > span", "font-size", "0.68rem"], [".work-rescue-preview pre", "line-height", "1.52"],
    [".work-rescue-preview pre", "white-space", "pre-wrap"], [".work-rescue-preview pre", "overflow-wrap", "anywhere"],
    [".work-rescue-sensitive-preview", "font-weight", "780"],
    [".work-rescue-delete-confirm", "color", "#6d3430"], [".work-rescue-delete-confirm", "background", "#9d2f2f12"],
    [".work-rescue-delete-confirm", "justify-content", "flex-end"], [".work-rescue-delete-confirm button", "border", "1px solid #6c676029"],
    [".work-rescue-action-message", "line-height", "1.4"], [".work-rescue-action-message-success", "color", "#104a46"],
    [".work-rescue-action-message-success", "border", "1px solid #1d766f38"], [".work-rescue-action-message-error", "border", "1px solid #9d2f2f3d"],
  ])("%s has %s: %s", (selector, property, value) => {
    expect(rules.get(selector)?.get(property)).toBe(value);
  });

  it("stacks the list over the detail at 680 px, the list at most 42vh", () => {
    const narrow = css.match(/@media \(max-width: 680px\) \{([\s\S]*?\})\s*\}/)?.[1] ?? "";
    expect(declarations(narrow).get(".work-rescue-list")?.get("max-height")).toBe("42vh");
    expect(declarations(narrow).get(".work-rescue-content")?.get("grid-template-columns")).toBe("minmax(0, 1fr)");
  });

  it.each(["light", "dark"])("the %s theme restyles the boxes, the controls and the selection", (theme) => {
    for (const cls of ["work-rescue-group", "work-rescue-tab", "work-rescue-version", "work-rescue-group-selected", "work-rescue-delete-confirm"]) {
      expect(css).toContain(`:root[data-marlo-theme="${theme}"] .${cls}`);
    }
  });
});
