// The view a page shows, by the name its `preview` parameter chose. The main
// window is in the page's first script; the other windows' views load with
// their own, so the main window's first paint does not wait for them.
import { lazy, Suspense } from "react";
import { MainWindow } from "./main-window/MainWindow";
import type { ViewName } from "./app/views";

const WindowView = lazy(() => import("./windows/WindowViews").then((m) => ({ default: m.WindowView })));

export function PlaceholderView({ name }: { name: ViewName }) {
  if (name === "MainWindow") return <MainWindow />;
  return (
    <Suspense fallback={null}>
      <WindowView name={name} />
    </Suspense>
  );
}
