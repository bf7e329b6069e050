// The entries of a card's action menu for the item's kind, in four groups.
export type MenuEntryId =
  | "copy" | "copy-plain" | "paste-plain" | "detail" | "tray" | "library" | "transform" | "ocr-run" | "ocr-copy"
  | "ocr-save" | "translate" | "open-location" | "copy-paths" | "pin" | "delete";

export interface MenuCallbacks {
  onCopy?: unknown; onCopyPlainText?: unknown; onPastePlainText?: unknown; onShowDetail?: unknown;
  onAddToPasteQueue?: unknown; onSaveToCollection?: unknown; onSaveAsSnippet?: unknown; onTransform?: unknown;
  onRunImageOcr?: unknown; onCopyImageOcrText?: unknown; onSaveImageOcrText?: unknown; onTranslate?: unknown;
  onCopyPaths?: unknown; onOpenLocation?: unknown; onTogglePin?: unknown; onDelete?: unknown;
}

export interface MenuEntry {
  id: MenuEntryId;
  labelKey: string;
  danger?: boolean;
}

export function menuGroups(
  props: MenuCallbacks & { itemKind?: string; isPinned: boolean; isInPasteQueue?: boolean; fileItemCount?: number },
): MenuEntry[][] {
  const kind = props.itemKind ?? "text";
  const files = props.fileItemCount ?? 0;
  const rich = kind === "rich_text";
  const file = kind === "file";
  const groups: (MenuEntry | false)[][] = [
    [
      { id: "copy", labelKey: "actions.copy" },
      rich && Boolean(props.onCopyPlainText) && { id: "copy-plain", labelKey: "history.actions.copyPlain" },
      rich && Boolean(props.onPastePlainText) && { id: "paste-plain", labelKey: "history.actions.pastePlain" },
    ],
    [
      Boolean(props.onShowDetail) && { id: "detail", labelKey: "history.actions.showDetail" },
      Boolean(props.onAddToPasteQueue) && {
        id: "tray",
        labelKey: props.isInPasteQueue ? "history.actions.addToTrayAgain" : "actions.addToTray",
      },
      Boolean(props.onSaveAsSnippet || props.onSaveToCollection) && { id: "library", labelKey: "actions.saveToLibrary" },
      Boolean(props.onTransform) && { id: "transform", labelKey: "history.actions.transform" },
      Boolean(props.onRunImageOcr) && { id: "ocr-run", labelKey: "history.actions.extractOcr" },
      Boolean(props.onCopyImageOcrText) && { id: "ocr-copy", labelKey: "history.actions.copyOcr" },
      Boolean(props.onSaveImageOcrText) && { id: "ocr-save", labelKey: "history.actions.saveOcrToHistory" },
      Boolean(props.onTranslate) && { id: "translate", labelKey: "history.actions.translate" },
      file && Boolean(props.onOpenLocation) && {
        id: "open-location",
        labelKey: files > 1 ? "history.actions.openParentFolder" : "history.actions.openFileLocation",
      },
      file && Boolean(props.onCopyPaths) && {
        id: "copy-paths",
        labelKey: files > 1 ? "history.actions.copyPaths" : "history.actions.copyPath",
      },
    ],
    [{ id: "pin", labelKey: props.isPinned ? "history.actions.unpin" : "history.actions.pin" }],
    [{ id: "delete", labelKey: "actions.delete", danger: true }],
  ];
  return groups.map((g) => g.filter((e): e is MenuEntry => e !== false)).filter((g) => g.length > 0);
}

// Where the menu goes: right-aligned under its button, above it when it
// does not fit below. When it fits neither way it goes beside the button
// (left, else right), level with it as far as the window allows: pinned to
// the bottom margin over the button, the menu would take the button's own
// click and could not be opened or closed from it. Only when there is no
// room beside either is it pinned to the bottom margin.
export function placeMenu(
  anchor: { top: number; bottom: number; left: number; right: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number; placement: "bottom" | "top" } {
  const margin = 8;
  const gap = 6;
  let left = anchor.right - size.width;
  if (left + size.width > viewport.width - margin) left = viewport.width - margin - size.width;
  left = Math.max(margin, left);
  let top = anchor.bottom + gap;
  let placement: "bottom" | "top" = "bottom";
  if (top + size.height > viewport.height - margin) {
    if (anchor.top - gap - size.height >= margin) {
      top = anchor.top - gap - size.height;
      placement = "top";
    } else {
      const bottomMost = Math.max(margin, viewport.height - margin - size.height);
      const onLeft = anchor.left - gap - size.width;
      const onRight = anchor.right + gap;
      if (onLeft >= margin) {
        left = onLeft;
        top = Math.max(margin, Math.min(anchor.top, bottomMost));
      } else if (onRight + size.width <= viewport.width - margin) {
        left = onRight;
        top = Math.max(margin, Math.min(anchor.top, bottomMost));
      } else {
        top = bottomMost;
      }
    }
  }
  return { left, top, placement };
}

export function estimatedMenuHeight(kind: string, callbacks: MenuCallbacks): number {
  let height = kind === "file" ? 286 : kind === "rich_text" ? 234 + (callbacks.onPastePlainText ? 38 : 0) : 198;
  for (const key of [
    "onAddToPasteQueue", "onSaveToCollection", "onSaveAsSnippet", "onTransform", "onRunImageOcr",
    "onCopyImageOcrText", "onSaveImageOcrText", "onTranslate",
  ] as const) {
    if (callbacks[key]) height += 38;
  }
  return height + 24;
}

// The entry the arrow keys, Home and End move the focus to from entry `at`
// of `count`, wrapping at both ends; null for any other key.
export function menuKeyTarget(key: string, at: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case "ArrowDown": return at < 0 ? 0 : (at + 1) % count;
    case "ArrowUp": return at < 0 ? count - 1 : (at - 1 + count) % count;
    case "Home": return 0;
    case "End": return count - 1;
    default: return null;
  }
}
