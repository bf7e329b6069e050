// Which view a page shows, from its `preview` query parameter.
export type ViewName =
  | "MainWindow"
  | "ImagePreviewWindow"
  | "ImageViewerWindow"
  | "LibraryWindow"
  | "TextPreviewWindow"
  | "SnippetCandidatesWindow";

const BY_PREVIEW: Record<string, ViewName> = {
  image: "ImagePreviewWindow",
  "image-viewer": "ImageViewerWindow",
  library: "LibraryWindow",
  text: "TextPreviewWindow",
  "snippet-candidates": "SnippetCandidatesWindow",
};

export function viewFor(search: string): ViewName {
  const preview = new URLSearchParams(search).get("preview");
  return (preview !== null && Object.hasOwn(BY_PREVIEW, preview) ? BY_PREVIEW[preview] : undefined) ?? "MainWindow";
}
