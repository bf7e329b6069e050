// The image viewer window: one at most, reused for every image, with its
// size and place kept in the page's local storage between openings.
import { query } from "./ownWindow";
import { type PopupShell, settled, type ShellWindow, workAreaLogical } from "./shell";

export const IMAGE_VIEWER_LABEL = "marlovent-image-viewer";
export const IMAGE_VIEWER_UPDATE = "marlovent-image-viewer-update";
export const VIEWER_STATE_KEY = "marlovent:image-viewer-window-state";
export const VIEWER_MIN = { width: 720, height: 520 };
const CREATE_WAIT_MS = 900;

export interface ViewerPayload { imageFilePath: string; itemId: number | null }
export interface Geometry { x: number; y: number; width: number; height: number }

export async function initialViewerGeometry(shell: PopupShell): Promise<Geometry> {
  const primary = await settled(shell.primaryMonitor());
  if (!primary) return { x: 80, y: 80, width: 1000, height: 760 };
  const { rect } = workAreaLogical(primary, shell);
  const width = Math.min(1120, Math.max(760, Math.round(rect.width * 0.72)));
  const height = Math.min(820, Math.max(540, Math.round(rect.height * 0.74)));
  return {
    x: Math.round(rect.left + (rect.width - width) / 2),
    y: Math.round(rect.top + (rect.height - height) / 2),
    width,
    height,
  };
}

export async function openImageViewer(shell: PopupShell, imageFilePath: string, itemId?: number | null): Promise<void> {
  if (typeof imageFilePath !== "string" || imageFilePath.trim() === "") return;
  const id = typeof itemId === "number" && Number.isFinite(itemId) ? itemId : null;
  const existing = await settled(shell.find(IMAGE_VIEWER_LABEL));
  if (existing) {
    await shell.emitTo(IMAGE_VIEWER_LABEL, IMAGE_VIEWER_UPDATE, { imageFilePath, itemId: id } satisfies ViewerPayload).catch(() => undefined);
    // Brought to the front, a minimised viewer also comes back.
    await existing.unminimize().catch(() => undefined);
    await existing.show().catch(() => undefined);
    await existing.setFocus().catch(() => undefined);
    return;
  }
  const g = await initialViewerGeometry(shell);
  await shell.create(IMAGE_VIEWER_LABEL, {
    url: query({ preview: "image-viewer", imagePath: imageFilePath, itemId: id }),
    title: "Marlovent 画像ビューア",
    ...g,
    minWidth: VIEWER_MIN.width,
    minHeight: VIEWER_MIN.height,
    visible: true,
    decorations: true,
    resizable: true,
    skipTaskbar: false,
    focus: true,
    focusable: true,
    alwaysOnTop: false,
  }, CREATE_WAIT_MS);
}

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function parse(store: KeyValueStore, key: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(store.getItem(key) ?? "");
    return value && typeof value === "object" ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// Once at start; a stored size under the minimum is ignored.
export async function restoreViewerGeometry(w: ShellWindow, store: KeyValueStore): Promise<void> {
  const stored = parse(store, VIEWER_STATE_KEY);
  if (!stored) return;
  const { width, height, x, y } = stored;
  if (finite(width) && finite(height) && width >= VIEWER_MIN.width && height >= VIEWER_MIN.height) {
    await w.setSize({ type: "Logical", width, height }).catch(() => undefined);
    if (finite(x) && finite(y)) await w.setPosition({ type: "Logical", x, y }).catch(() => undefined);
  }
}

// A maximized window leaves the stored geometry alone. The size stored is
// the one setSize takes back, so the frame does not add up at each opening.
export async function saveViewerGeometry(w: ShellWindow, store: KeyValueStore): Promise<void> {
  const size = await settled(w.innerSize());
  const position = await settled(w.outerPosition());
  const maximized = await settled(w.isMaximized());
  if (!size || maximized) return;
  const scale = (await settled(w.scaleFactor())) || 1;
  const out: Record<string, number> = { width: Math.round(size.width / scale), height: Math.round(size.height / scale) };
  if (position) {
    out.x = Math.round(position.x / scale);
    out.y = Math.round(position.y / scale);
  }
  try {
    store.setItem(VIEWER_STATE_KEY, JSON.stringify(out));
  } catch {
    // Storage that refuses keeps the old value.
  }
}

export function viewerPayloadFromUrl(search: string): ViewerPayload | null {
  const q = new URLSearchParams(search);
  const path = q.get("imagePath");
  if (!path || path.trim() === "") return null;
  const raw = q.get("itemId");
  const id = raw === null || raw === "" ? null : Number(raw);
  return { imageFilePath: path, itemId: id !== null && Number.isFinite(id) ? id : null };
}
