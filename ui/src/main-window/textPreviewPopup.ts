// The main window's text previews shown in the popup window beside it.
import type { PopupShell } from "../windows/shell";
import { TextPreviewSurface } from "../windows/textPreview";
import type { TextPreviewPopup } from "./textPreview";

export function textPreviewPopup(shell: PopupShell): TextPreviewPopup {
  const surface = new TextPreviewSurface(shell);
  return {
    show: (r, side) => surface.open({ ...r, anchorRect: { ...r.anchorRect, bottom: r.anchorRect.top + r.anchorRect.height } }, side),
    hide: (requestId) => void surface.hide(requestId).catch(() => undefined),
  };
}
