import { describe, expect, it } from "vitest";

import { type TooltipDocument, suppressTooltipsWhenHidden } from "./tooltipReset";

function fakeDocument(focusedInTooltip: boolean) {
  const listeners = new Set<() => void>();
  const focused = { blurred: false, closest: () => (focusedInTooltip ? {} : null), blur: () => (focused.blurred = true) };
  const doc: TooltipDocument & { fire(state: string): void } = {
    visibilityState: "visible",
    body: { dataset: {} },
    activeElement: focused,
    addEventListener: (_type, listener) => void listeners.add(listener),
    removeEventListener: (_type, listener) => void listeners.delete(listener),
    fire(state) {
      this.visibilityState = state;
      for (const listener of listeners) listener();
    },
  };
  return { doc, focused };
}

describe("suppressTooltipsWhenHidden", () => {
  it("suppresses the tooltips and lets go of a focused tooltip button when the window hides", () => {
    const { doc, focused } = fakeDocument(true);
    suppressTooltipsWhenHidden(doc);
    doc.fire("visible");
    expect(doc.body.dataset.tooltipSuppressed).toBeUndefined();
    doc.fire("hidden");
    expect(doc.body.dataset.tooltipSuppressed).toBe("true");
    expect(focused.blurred).toBe(true);
  });

  it("keeps the focus of an element without a tooltip, and stops when asked", () => {
    const { doc, focused } = fakeDocument(false);
    const stop = suppressTooltipsWhenHidden(doc);
    doc.fire("hidden");
    expect(focused.blurred).toBe(false);
    delete doc.body.dataset.tooltipSuppressed;
    stop();
    doc.fire("hidden");
    expect(doc.body.dataset.tooltipSuppressed).toBeUndefined();
  });
});
