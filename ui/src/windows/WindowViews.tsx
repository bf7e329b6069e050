// The views of the windows other than `main`. Each closes when its window
// is asked to close.
import type { ViewName } from "../app/views";
import { ImagePreviewWindow } from "./ImagePreviewWindow";
import { ImageViewerWindow } from "./ImageViewerWindow";
import { LibraryWindow } from "./LibraryWindow";
import { SnippetCandidatesWindow } from "./SnippetCandidatesWindow";
import { TextPreviewWindow } from "./TextPreviewWindow";
import { useCloseOnRequest } from "./ownWindow";
import "./windows.css";
import "./library.css";

function Pending({ name }: { name: ViewName }) {
  return <main data-view={name} />;
}

function View({ name }: { name: Exclude<ViewName, "MainWindow"> }) {
  switch (name) {
    case "ImagePreviewWindow":
      return <ImagePreviewWindow />;
    case "ImageViewerWindow":
      return <ImageViewerWindow />;
    case "LibraryWindow":
      return <LibraryWindow />;
    case "TextPreviewWindow":
      return <TextPreviewWindow />;
    case "SnippetCandidatesWindow":
      return <SnippetCandidatesWindow />;
    default:
      return <Pending name={name} />;
  }
}

export function WindowView({ name }: { name: Exclude<ViewName, "MainWindow"> }) {
  useCloseOnRequest();
  return (
    <div data-view={name} className="window-view-root">
      <View name={name} />
    </div>
  );
}
