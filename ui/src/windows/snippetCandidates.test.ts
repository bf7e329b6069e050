import { describe, expect, it } from "vitest";
import { FakeShell, monitor, settle } from "./fakeShell";
import {
  candidatesAtCaret, candidatesPosition, candidatesSize, parseCandidates, selectedRow, SNIPPET_CANDIDATES_LABEL, SNIPPET_CANDIDATES_UPDATE,
  SnippetCandidatesSurface, type TextExpansionCandidate,
} from "./snippetCandidates";

const candidate = (i: number, preview: string | null = null): TextExpansionCandidate => ({
  snippetId: i, trigger: `;s${i}`, title: `t${i}`, category: null, description: null, preview,
});
const many = (n: number) => Array.from({ length: n }, (_, i) => candidate(i + 1));
const area = { left: 0, top: 0, width: 1920, height: 1040 };

describe("snippet candidate popup", () => {
  it.each([
    ["three without previews", many(3), { width: 324, height: 136 }],
    ["three with one preview", [candidate(1), candidate(2, "本文"), candidate(3)], { width: 324, height: 178 }],
    ["a blank preview counts as none", [candidate(1, "   ")], { width: 324, height: 56 }],
    ["fifteen give ten rows", many(15), { width: 324, height: 416 }],
  ])("size: %s", (_name, list, expected) => {
    expect(candidatesSize(list)).toEqual(expected);
  });

  it.each([
    ["below and right of the pointer", { x: 500, y: 300 }, 136, { x: 514, y: 318 }],
    ["above the pointer 50 px over the bottom", { x: 500, y: 990 }, 136, { x: 514, y: 990 - 136 - 18 }],
    ["the right edge stays 10 px inside", { x: 1915, y: 300 }, 136, { x: 1920 - 324 - 10, y: 318 }],
    ["the top-left corner holds 10 px", { x: -50, y: -50 }, 136, { x: 10, y: 10 }],
  ])("position: %s", (_name, point, height, expected) => {
    expect(candidatesPosition(point, area, height)).toEqual(expected);
  });

  it.each([
    ["under the caret, left edges aligned", { x: 500, y: 300, width: 1, height: 18 }, 136, { x: 500, y: 322 }],
    ["above the caret near the bottom", { x: 500, y: 950, width: 1, height: 18 }, 136, { x: 500, y: 950 - 4 - 136 }],
    ["the right edge stays 10 px inside", { x: 1900, y: 300, width: 1, height: 18 }, 136, { x: 1920 - 324 - 10, y: 322 }],
  ])("position at the caret: %s", (_name, caret, height, expected) => {
    expect(candidatesAtCaret(caret, area, height)).toEqual(expected);
  });

  it("a caret from the back end places the list under it, in logical pixels; the pointer is not asked", async () => {
    const shell = new FakeShell();
    shell.monitors = [monitor(0, 0, 1920, 1080, 1.5)];
    shell.cursor = { x: 750, y: 450 };
    const surface = new SnippetCandidatesSurface(shell);
    await surface.show({ state: "prefix", prefix: ";s", selectedIndex: 0, candidates: many(3), caret: { x: 300, y: 150, width: 2, height: 27 } });
    // 300 / 1.5 = 200; (150 + 27) / 1.5 + 4 = 122.
    expect(shell.log).toContain(`position ${SNIPPET_CANDIDATES_LABEL} 200,122`);
    await surface.show({ state: "prefix", prefix: ";s", selectedIndex: 0, candidates: many(3), caret: { x: 300, y: 150, width: 2, height: 0 } });
    // A caret without height is none: beside the pointer.
    expect(shell.log).toContain(`position ${SNIPPET_CANDIDATES_LABEL} 514,318`);
  });

  it.each([
    ["7 of three selects the last", 7, 2],
    ["a negative value selects the first", -3, 0],
    ["a fraction is floored", 1.7, 1],
  ])("selectedIndex %s", (_name, index, row) => {
    const p = parseCandidates({ requestId: 1, state: "prefix", prefix: ";s", selectedIndex: index, candidates: many(3) })!;
    expect(selectedRow(p)).toBe(row);
  });

  it("a URL payload keeps ten rows and drops bad candidates; a bad payload is none", () => {
    const list = [...many(12), { snippetId: "x", trigger: ";x", title: "x" }];
    expect(parseCandidates({ requestId: 1, state: "prefix", prefix: "", selectedIndex: 0, candidates: list }, 10)!.candidates).toHaveLength(10);
    expect(parseCandidates({ requestId: 1, state: "prefix", prefix: "", candidates: list })!.candidates).toHaveLength(12);
    expect(parseCandidates({ requestId: 1, state: "weird", prefix: "", candidates: [] })).toBeNull();
    expect(parseCandidates({ state: "prefix", prefix: "", candidates: [] })).toBeNull();
  });

  it("state \"invalid\" hides the popup, even with candidates", async () => {
    const shell = new FakeShell();
    shell.monitors = [monitor(0, 0, 1920, 1080, 1.5)];
    shell.cursor = { x: 750, y: 450 };
    const surface = new SnippetCandidatesSurface(shell);
    await surface.show({ state: "prefix", prefix: ";s", selectedIndex: 0, candidates: many(3) });
    const popup = shell.records.get(SNIPPET_CANDIDATES_LABEL)!;
    expect(popup).toMatchObject({ visible: true, focused: false, focusable: false, alwaysOnTop: true });
    // 750 / 1.5 + 14 logical, set in logical pixels at scale 1.5.
    expect(shell.log).toContain(`position ${SNIPPET_CANDIDATES_LABEL} 514,318`);
    await surface.show({ state: "invalid", prefix: ";s", selectedIndex: 0, candidates: many(3) });
    await settle();
    expect(popup.visible).toBe(false);
    expect(shell.emitted.at(-1)).toMatchObject({ event: SNIPPET_CANDIDATES_UPDATE, payload: { state: "none", candidates: [], requestId: 1 } });
  });
});
