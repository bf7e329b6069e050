// The library window by its label: reused when it exists, else created, and
// told to switch to its image section when asked for an image search.
import { emit } from "../app/events";
import { query } from "./ownWindow";
import { type PopupShell, settled } from "./shell";

export const LIBRARY_LABEL = "marlovent-library";
export const LIBRARY_CHANGED = "library:changed";
export const LIBRARY_OPEN_IMAGES = "library:open-images";
const CREATE_WAIT_MS = 500;

export async function openLibraryWindowIn(shell: PopupShell, section?: string | null, q?: string | null): Promise<void> {
  const images = section === "images";
  const existing = await settled(shell.find(LIBRARY_LABEL));
  if (existing) {
    await existing.show().catch(() => undefined);
    await existing.unminimize().catch(() => undefined);
    await existing.setFocus().catch(() => undefined);
    if (images) await shell.emitTo(LIBRARY_LABEL, LIBRARY_OPEN_IMAGES, { query: q ?? null }).catch(() => undefined);
    return;
  }
  const trimmed = (q ?? "").trim();
  const made = await shell.create(LIBRARY_LABEL, {
    url: query({ preview: "library", section: images ? "images" : null, q: images && trimmed !== "" ? trimmed : null }),
    title: "Marlovent ライブラリ",
    width: 1100,
    height: 720,
    minWidth: 900,
    minHeight: 600,
    center: true,
    visible: true,
    decorations: true,
    resizable: true,
    skipTaskbar: false,
    focus: true,
    focusable: true,
    alwaysOnTop: false,
  }, CREATE_WAIT_MS);
  if (!made) throw "ライブラリを開けませんでした";
}

export function emitLibraryChanged(reason: string): Promise<void> {
  return emit(LIBRARY_CHANGED, { reason }).catch(() => undefined);
}
