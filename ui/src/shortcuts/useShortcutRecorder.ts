// While recording, every key press in the page goes to the recorder and
// nowhere else.
import { useEffect } from "react";
import type { ShortcutTargets } from "./shortcutTargets";

export function useShortcutRecorder(targets: ShortcutTargets, recording: boolean): void {
  useEffect(() => {
    if (!recording) return;
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      targets.handleKey(e);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [targets, recording]);
}
