import { describe, expect, it } from "vitest";
import { FakeTimers, FakeVisibility } from "./fakeTimers";
import { onceDrawnOrHidden, repeatWhileVisible } from "./visibleRhythm";

// Each case: shown at start, then [time, shown] switches; the runs expected
// within 300 s, in seconds from the start, for a 60 s period.
const cases: { name: string; shown: boolean; switches: [number, boolean][]; runs: number[] }[] = [
  { name: "shown throughout", shown: true, switches: [], runs: [60, 120, 180, 240, 300] },
  { name: "hidden past a due run catches up on show", shown: true, switches: [[30, false], [200, true]], runs: [200, 260] },
  { name: "hidden briefly keeps the rhythm", shown: true, switches: [[70, false], [100, true]], runs: [60, 120, 180, 240, 300] },
  { name: "started hidden waits for the rest of the period", shown: false, switches: [[30, true]], runs: [60, 120, 180, 240, 300] },
  { name: "never shown never runs", shown: false, switches: [], runs: [] },
  { name: "shown twice in a row sets one timer", shown: true, switches: [[10, true], [20, true]], runs: [60, 120, 180, 240, 300] },
];

describe("a rhythm that pauses while the page is hidden", () => {
  it.each(cases)("$name", async ({ shown, switches, runs }) => {
    const timers = new FakeTimers();
    const start = timers.now();
    const visibility = new FakeVisibility(shown);
    const seen: number[] = [];
    repeatWhileVisible(timers, visibility, 60_000, () => seen.push((timers.now() - start) / 1000));
    let at = 0;
    for (const [time, state] of switches) {
      await timers.advance(time * 1000 - at);
      at = time * 1000;
      visibility.set(state);
    }
    await timers.advance(300_000 - at);
    expect(seen).toEqual(runs);
  });

  it("holds no timer while hidden, so nothing wakes the page", async () => {
    const timers = new FakeTimers();
    const visibility = new FakeVisibility(true);
    repeatWhileVisible(timers, visibility, 60_000, () => undefined);
    expect(timers.count).toBe(1);
    visibility.set(false);
    expect(timers.count).toBe(0);
    visibility.set(true);
    expect(timers.count).toBe(1);
  });

  it("stops for good: no timer, no listener, no run after a later show", async () => {
    const timers = new FakeTimers();
    const visibility = new FakeVisibility(false);
    let runs = 0;
    const stop = repeatWhileVisible(timers, visibility, 60_000, () => void runs++);
    stop();
    visibility.set(true);
    await timers.advance(200_000);
    expect([runs, timers.count, visibility.listenerCount]).toEqual([0, 0, 0]);
  });
});

// Each case: shown at start, the steps in order, and when the held work ran
// (the index of the step after which it had run, or null for never).
const heldCases: { name: string; shown: boolean; steps: ("drawn" | "hide" | "show" | "cancel")[]; ranAfter: number | null }[] = [
  { name: "a shown page runs it after its first frames", shown: true, steps: ["show", "drawn", "hide"], ranAfter: 1 },
  { name: "a hidden start runs it at once, and once", shown: false, steps: ["show", "drawn"], ranAfter: -1 },
  { name: "a page hidden before its frames runs it on the hide", shown: true, steps: ["hide", "show", "drawn"], ranAfter: 0 },
  { name: "a cancel before the frames runs nothing", shown: true, steps: ["cancel", "drawn", "hide"], ranAfter: null },
];

describe("work held until the first frames", () => {
  it.each(heldCases)("$name", ({ shown, steps, ranAfter }) => {
    const visibility = new FakeVisibility(shown);
    let frames: (() => void) | null = null;
    const ran: number[] = [];
    let step = -1;
    const cancel = onceDrawnOrHidden(visibility, (callback) => (frames = callback), () => ran.push(step));
    for (step = 0; step < steps.length; step += 1) {
      const action = steps[step];
      if (action === "drawn") (frames as (() => void) | null)?.();
      else if (action === "cancel") cancel();
      else visibility.set(action === "show");
    }
    expect(ran).toEqual(ranAfter === null ? [] : [ranAfter]);
    expect(visibility.listenerCount).toBe(0);
  });
});
