// A repeating job that only a shown page needs. Its timer is stopped while
// the page is hidden, so a hidden window is not woken for it; on show it
// runs at once when a whole period has passed since its last run, and
// otherwise waits out the rest of the period, so the rhythm while shown is
// the same as if it had never stopped.
import type { Timers } from "./timers";

export interface PageVisibility {
  visible(): boolean;
  // Returns the function that stops listening.
  onChange(listener: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  visible: () => document.visibilityState !== "hidden",
  onChange: (listener) => {
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};

// Runs `run` every `periodMs` from now while the page is visible (a run at
// start is the caller's). Returns the function that stops it.
export function repeatWhileVisible(timers: Timers, visibility: PageVisibility, periodMs: number, run: () => void): () => void {
  let timer: unknown = null;
  let lastRun = timers.now();
  let stopped = false;
  const clear = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  const arm = (ms: number) => {
    clear();
    timer = timers.setTimeout(fire, ms);
  };
  function fire(): void {
    timer = null;
    if (stopped || !visibility.visible()) return;
    lastRun = timers.now();
    arm(periodMs);
    run();
  }
  const onChange = () => {
    if (stopped) return;
    if (!visibility.visible()) return clear();
    if (timer !== null) return;
    const due = lastRun + periodMs - timers.now();
    if (due <= 0) fire();
    else arm(due);
  };
  const unlisten = visibility.onChange(onChange);
  if (visibility.visible()) arm(periodMs);
  return () => {
    stopped = true;
    clear();
    unlisten();
  };
}

// Runs `run` once, after `drawn` reports the page's first frames, or as soon
// as the page is hidden, since a hidden page draws none: work held back for
// the first picture would otherwise wait for a show, and land on it.
// Returns the function that cancels it.
export function onceDrawnOrHidden(visibility: PageVisibility, drawn: (callback: () => void) => void, run: () => void): () => void {
  let done = false;
  let unlisten: () => void = () => undefined;
  const once = () => {
    if (done) return;
    done = true;
    unlisten();
    run();
  };
  if (!visibility.visible()) {
    once();
    return () => undefined;
  }
  unlisten = visibility.onChange(() => !visibility.visible() && once());
  drawn(once);
  return () => {
    done = true;
    unlisten();
  };
}
