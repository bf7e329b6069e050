// The views of the windows other than `main`. Each closes when its window
// is asked to close.
import type { ViewName } from "../app/views";
import { useCloseOnRequest } from "./ownWindow";

function Pending({ name }: { name: ViewName }) {
  return <main data-view={name} />;
}

export function WindowView({ name }: { name: Exclude<ViewName, "MainWindow"> }) {
  useCloseOnRequest();
  return <Pending name={name} />;
}
