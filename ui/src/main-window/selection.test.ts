import { describe, expect, it } from "vitest";
import {
  applySelectionRule, eventKeyName, isApplePlatform, matchesShortcut, moveSelection, parseShortcut, type KeyLike,
} from "./selection";
import { clickCandidatePoints, hitTestCard } from "./surfaceClick";

const list = [{ id: 10 }, { id: 20 }, { id: 30 }];

describe("selection", () => {
  it.each([
    [[], 10, false, null],
    [list, 20, false, 20],
    [list, 20, true, 10],
    [list, 99, false, 10],
    [list, null, false, 10],
  ] as const)("rule over %j with %j (preferFirst %j) selects %j", (items, selected, preferFirst, expected) => {
    expect(applySelectionRule(items, selected, preferFirst)).toBe(expected);
  });

  it.each([
    [null, "next", false, 20],
    [null, "previous", false, 20],
    [30, "next", false, 30],
    [10, "previous", false, 10],
    [30, "next", true, 10],
    [10, "previous", true, 30],
    [20, "next", false, 30],
    [99, "next", true, 20],
  ] as const)("from %j moving %s (wrap %j) selects %j", (selected, direction, wrap, expected) => {
    expect(moveSelection(list, selected, direction, wrap)).toBe(expected);
  });

  it("selects nothing in an empty list", () => {
    expect(moveSelection([], 1, "next", true)).toBeNull();
  });
});

describe("launch shortcut", () => {
  const key = (k: Partial<KeyLike>): KeyLike => ({ key: "", code: "", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...k });

  it.each([
    ["", null],
    ["Ctrl+Shift", null],
    [" Ctrl + Shift + V ", { key: "V", ctrl: true, alt: false, shift: true, meta: false, commandOrControl: false }],
    ["CommandOrControl+Alt+Space", { key: "Space", ctrl: false, alt: true, shift: false, meta: false, commandOrControl: true }],
    ["Super+Option+K", { key: "K", ctrl: false, alt: true, shift: false, meta: true, commandOrControl: false }],
  ])("parses %j", (text, parsed) => {
    expect(parseShortcut(text)).toEqual(parsed);
  });

  it.each([
    [{ key: " ", code: "Space" }, "Space"],
    [{ key: "v", code: "KeyV" }, "V"],
    [{ key: "!", code: "Digit1" }, "1"],
    [{ key: "é", code: "" }, "É"],
    [{ key: "ArrowDown", code: "ArrowDown" }, "ArrowDown"],
  ])("names %j as %s", (event, name) => {
    expect(eventKeyName(event)).toBe(name);
  });

  it("matches modifiers exactly, with CommandOrControl by platform", () => {
    const ctrlShiftV = parseShortcut("Ctrl+Shift+V");
    expect(matchesShortcut(key({ key: "V", code: "KeyV", ctrlKey: true, shiftKey: true }), ctrlShiftV, false)).toBe(true);
    expect(matchesShortcut(key({ key: "V", code: "KeyV", ctrlKey: true, shiftKey: true, altKey: true }), ctrlShiftV, false)).toBe(false);
    expect(matchesShortcut(key({ key: "v", code: "KeyV", ctrlKey: true }), ctrlShiftV, false)).toBe(false);
    const cmdOrCtrl = parseShortcut("CmdOrCtrl+K");
    expect(matchesShortcut(key({ key: "k", code: "KeyK", ctrlKey: true }), cmdOrCtrl, false)).toBe(true);
    expect(matchesShortcut(key({ key: "k", code: "KeyK", ctrlKey: true }), cmdOrCtrl, true)).toBe(false);
    expect(matchesShortcut(key({ key: "k", code: "KeyK", metaKey: true }), cmdOrCtrl, true)).toBe(true);
    expect(matchesShortcut(key({ key: "k" }), null, false)).toBe(false);
    expect(isApplePlatform("MacIntel", "")).toBe(true);
    expect(isApplePlatform("Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)")).toBe(false);
  });
});

describe("surface click hit test", () => {
  it("converts physical screen points with the inner position and the scale factor", () => {
    const points = clickCandidatePoints(1450, 930, {
      innerPosition: { x: 1000, y: 600 },
      outerPosition: { x: 990, y: 570 },
      innerSize: null,
      outerSize: null,
      scaleFactor: 1.5,
    });
    expect(points).toEqual([{ x: 300, y: 220 }]);
  });

  it("falls back to the outer position minus border and title, still scaled", () => {
    const points = clickCandidatePoints(1150, 645, {
      innerPosition: null,
      outerPosition: { x: 1000, y: 600 },
      innerSize: { width: 600, height: 900 },
      outerSize: { width: 612, height: 945 },
      scaleFactor: 1.5,
    });
    // border 6, title 39
    expect(points[0]).toEqual({ x: 100, y: 30 });
    expect(points[2]).toEqual({ x: 96, y: 4 });
    expect(points).toHaveLength(6);
  });

  // A tiny page: cards stacked 50 logical px high, a copy button on the right.
  function page() {
    const el = (classes: string[], attrs: Record<string, string>, parent: FakeEl | null): FakeEl => ({ classes, attrs, parent });
    const cards = [1, 2, 3, 4].map((id) => el(["clipboard-card"], { "data-history-item-id": String(id), role: "button" }, null));
    const actions = cards.map((c) => el(["clipboard-card-actions"], {}, c));
    return (x: number, y: number) => {
      const card = cards[Math.floor(y / 50)];
      if (!card) return null;
      return wrap(x > 350 ? actions[cards.indexOf(card)] : card);
    };
  }

  it("pastes the card under the point at scale 1.5, not the one the raw difference points at", () => {
    const g = { innerPosition: { x: 0, y: 0 }, outerPosition: null, innerSize: null, outerSize: null, scaleFactor: 1.5 };
    // Physical (150, 160) is logical (100, 106.7): the third card. Undivided it would be the fourth.
    expect(hitTestCard(clickCandidatePoints(150, 160, g), { width: 400, height: 600 }, page())).toBe(3);
  });

  it("ignores a click on a card's actions and a point outside the viewport", () => {
    const g = { innerPosition: { x: 0, y: 0 }, outerPosition: null, innerSize: null, outerSize: null, scaleFactor: 1 };
    expect(hitTestCard(clickCandidatePoints(380, 10, g), { width: 400, height: 600 }, page())).toBeNull();
    expect(hitTestCard(clickCandidatePoints(10, 700, g), { width: 400, height: 600 }, page())).toBeNull();
    expect(hitTestCard(clickCandidatePoints(-5, 10, g), { width: 400, height: 600 }, page())).toBeNull();
  });
});

interface FakeEl {
  classes: string[];
  attrs: Record<string, string>;
  parent: FakeEl | null;
}

// Just enough of Element for the hit test: closest() over class and
// role selectors, getAttribute().
function wrap(node: FakeEl): Element {
  const matches = (n: FakeEl, selector: string) =>
    selector.split(",").some((part) => {
      const s = part.trim();
      if (s.startsWith(".")) return n.classes.includes(s.slice(1));
      if (s === '[role="button"]:not(.clipboard-card)') return n.attrs.role === "button" && !n.classes.includes("clipboard-card");
      return false;
    });
  const closest = (selector: string): Element | null => {
    for (let n: FakeEl | null = node; n; n = n.parent) if (matches(n, selector)) return wrap(n);
    return null;
  };
  return { closest, getAttribute: (name: string) => node.attrs[name] ?? null } as unknown as Element;
}
