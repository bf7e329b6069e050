// The main window's size and place kept through the back end's settings,
// for the page's life.
import { useEffect } from "react";
import { getWindowSizeSetting, saveWindowPositionSetting, saveWindowSizeSetting } from "../app/commands";
import { currentWindow } from "../app/window";
import { browserTimers } from "../app/timers";
import { WindowGeometry } from "./windowGeometry";

export function useWindowGeometry(): void {
  useEffect(() => {
    let geometry: WindowGeometry | null = null;
    let live = true;
    void currentWindow()
      .then((w) => {
        if (!live) return;
        geometry = new WindowGeometry(
          {
            scaleFactor: () => w.scaleFactor(),
            setLogicalSize: (width, height) => w.setSize({ type: "Logical", width, height }),
            outerPosition: () => w.outerPosition(),
            onResized: (handler) => w.onResized(handler),
          },
          {
            getWindowSizeSetting: () => getWindowSizeSetting(),
            saveWindowSizeSetting: (size) => saveWindowSizeSetting(size),
            saveWindowPositionSetting: (position) => saveWindowPositionSetting(position),
          },
          browserTimers,
          () => document.body.dataset.marloventSurface === "quick-paste",
        );
        void geometry.start();
      })
      .catch(() => undefined);
    // Every hide, the back end's included, passes through this page event
    // while the window is still where the user left it.
    const save = () => void geometry?.savePosition();
    window.addEventListener("marlovent-surface-will-hide", save);
    window.addEventListener("pagehide", save);
    window.addEventListener("beforeunload", save);
    return () => {
      live = false;
      geometry?.stop();
      window.removeEventListener("marlovent-surface-will-hide", save);
      window.removeEventListener("pagehide", save);
      window.removeEventListener("beforeunload", save);
    };
  }, []);
}
