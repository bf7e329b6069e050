// Stand-ins until each window's view is built; every one names itself so a
// test can tell which view a page chose.
import { MainWindow } from "../main-window/MainWindow";
import type { ViewName } from "./views";

export function PlaceholderView({ name }: { name: ViewName }) {
  if (name === "MainWindow") return <MainWindow />;
  return <main data-view={name} />;
}
