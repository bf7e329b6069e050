import { describe, expect, it } from "vitest";
import { resolveTheme } from "./theme";

describe("resolveTheme", () => {
  it.each([
    ["standard", false, "standard"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["lightweight", true, "lightweight"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["sepia", true, "standard"],
    [null, false, "standard"],
  ])("%j with a dark preference %j resolves to %s", (setting, prefersDark, resolved) => {
    expect(resolveTheme(setting, prefersDark)).toBe(resolved);
  });
});
