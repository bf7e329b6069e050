// The library window by its label: reused when it exists, else created, and
// told to switch to its image section when asked for an image search.
import { emit } from "../app/events";
import type { PhysicalPosition, PhysicalSize, SizeValue, PositionValue } from "../app/window";
import { LIBRARY_STATE_KEY, restoredLibraryGeometry } from "./libraryModel";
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

// What the library's own window offers for keeping its place.
export interface LibraryHostWindow {
  innerSize(): Promise<PhysicalSize>;
  outerPosition(): Promise<PhysicalPosition>;
  scaleFactor(): Promise<number>;
  isMaximized(): Promise<boolean>;
  setSize(value: SizeValue): Promise<void>;
  setPosition(value: PositionValue): Promise<void>;
  maximize(): Promise<void>;
}
interface KeyValueStore { getItem(key: string): string | null; setItem(key: string, value: string): void }

export async function restoreLibraryGeometry(w: LibraryHostWindow, store: KeyValueStore): Promise<void> {
  const g = restoredLibraryGeometry(store.getItem(LIBRARY_STATE_KEY));
  if (!g) return;
  await w.setSize({ type: "Logical", width: g.width, height: g.height }).catch(() => undefined);
  await w.setPosition({ type: "Logical", x: g.x, y: g.y }).catch(() => undefined);
  if (g.maximized) await w.maximize().catch(() => undefined);
}

// The size kept is the one setSize takes back: the outer size holds the
// window manager's frame, and storing it grew the window at every opening.
export async function saveLibraryGeometry(w: LibraryHostWindow, store: KeyValueStore): Promise<void> {
  try {
    const [size, position, scale, maximized] = await Promise.all([w.innerSize(), w.outerPosition(), w.scaleFactor(), w.isMaximized()]);
    const s = scale || 1;
    store.setItem(LIBRARY_STATE_KEY, JSON.stringify({
      width: Math.round(size.width / s), height: Math.round(size.height / s),
      x: Math.round(position.x / s), y: Math.round(position.y / s), maximized,
    }));
  } catch {
    // The stored value stays.
  }
}
