// The view a page shows, by the name its `preview` parameter chose.
import { MainWindow } from "../main-window/MainWindow";
import { WindowView } from "../windows/WindowViews";
import type { ViewName } from "./views";

export function PlaceholderView({ name }: { name: ViewName }) {
  if (name === "MainWindow") return <MainWindow />;
  return <WindowView name={name} />;
}
