// The one automatic update check of a page's life: 7 s after start, only
// when the setting asks for it; every failure is silent.
import { checkForUpdate, getSettings } from "../app/commands";
import type { Timers } from "../app/timers";
import type { UpdateInfo } from "./updateFlow";

export const STARTUP_CHECK_DELAY_MS = 7000;

// Returns the cancel function for a page that goes away first.
export function scheduleStartupUpdateCheck(timers: Timers, onFound: (info: UpdateInfo) => void): () => void {
  let live = true;
  const handle = timers.setTimeout(() => {
    void (async () => {
      try {
        const settings = await getSettings();
        if (!live || settings?.updateCheckOnStartupEnabled !== true) return;
        const info = await checkForUpdate();
        if (live && info) onFound(info);
      } catch {
        // The start-up check leaves no trace.
      }
    })();
  }, STARTUP_CHECK_DELAY_MS);
  return () => {
    live = false;
    timers.clearTimeout(handle);
  };
}
