// The loading stages an image goes through in the popup and the viewer: a
// status after 260 ms, a longer text after 2200 ms, failure after 15000 ms.
import { useEffect, useState } from "react";

export type LoadState = "idle" | "loading" | "ready" | "failed";
export type LoadStage = "quiet" | "loading" | "long";

export const LOADING_SHOW_MS = 260;
export const LOADING_LONG_MS = 2200;
export const LOADING_FAIL_MS = 15000;

// The stage to show while `state` is loading; `onTimeout` runs when the
// load has run too long. `key` restarts the clock.
export function useLoadStage(state: LoadState, key: string, onTimeout: () => void): LoadStage {
  const [stage, setStage] = useState<LoadStage>("quiet");
  useEffect(() => {
    setStage("quiet");
    if (state !== "loading") return;
    const timers = [
      window.setTimeout(() => setStage("loading"), LOADING_SHOW_MS),
      window.setTimeout(() => setStage("long"), LOADING_LONG_MS),
      window.setTimeout(onTimeout, LOADING_FAIL_MS),
    ];
    return () => timers.forEach((t) => window.clearTimeout(t));
    // The callback is the caller's setter; the clock follows state and key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state, key]);
  return stage;
}
