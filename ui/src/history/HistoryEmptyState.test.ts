import { describe, expect, it } from "vitest";
import { shortenQuery } from "./HistoryEmptyState";

describe("shortened query of the empty state", () => {
  it.each([
    ["  a   b\tc ", "a b c"],
    ["あ".repeat(28), "あ".repeat(28)],
    ["x".repeat(40), `${"x".repeat(27)}...`],
    ["😀".repeat(30), `${"😀".repeat(27)}...`],
  ])("%j shows as %j", (query, shown) => {
    expect(shortenQuery(query)).toBe(shown);
  });
});
