// The web host's virtual screen: every window of the program as a
// same-origin frame, placed by the host's records, and the dialogs as a
// path field. It holds the one event stream of all windows (a browser
// allows only a few connections per origin, fewer than the program can have
// windows) and hands each frame its messages.
import type { Deliver, Pushed } from "../app/transport";

export interface ScreenState { x: number; y: number; width: number; height: number; scale: number }
export interface WindowState {
  label: string;
  wid: string;
  url: string;
  title: string;
  rect: { x: number; y: number; width: number; height: number };
  visible: boolean;
  focused: boolean;
  minimized: boolean;
  decorations: boolean;
  transparent: boolean;
  alwaysOnTop: boolean;
  ignoreCursorEvents: boolean;
  // Kept apart from the two above by the window code; the desktop shows the
  // union of each pair, as a real window would.
  clickThrough: boolean;
  topmost: boolean;
  z: number;
}
export interface DialogState {
  id: number;
  label: string;
  kind: "save" | "open";
  title: string | null;
  defaultPath: string | null;
  filters: { name: string; extensions: string[] }[];
}
export interface TrayItem { id: string; label: string; enabled: boolean }
export interface TrayState { tooltip: string; items: TrayItem[] }
export interface DesktopState {
  screen: ScreenState;
  windows: WindowState[];
  dialog: DialogState | null;
  tray: TrayState | null;
}

function shows(w: WindowState): boolean {
  return w.visible && !w.minimized;
}

// The page must never leave a person in front of an empty screen: when it
// (re)loads with nothing showing, or the last window that showed went away
// (a closed library), it clicks the tray icon, which brings the main window
// back as on the desktop.
export function revealsMainWindow(previous: WindowState[] | null, next: WindowState[]): boolean {
  if (next.some(shows)) return false;
  if (!next.some((w) => w.label === "main")) return false;
  if (previous === null) return true;
  const left = new Set(next.map((w) => w.wid));
  return previous.some((w) => shows(w) && !left.has(w.wid));
}

// The note at the foot of the desktop page: what it is, and what it cannot do.
export function desktopNote(simulated: boolean): string {
  return simulated
    ? "Simulated desktop: other applications' copies do not reach it. Copy a text here:"
    : "Marlovent on this desktop, in a browser: copies made in other applications are recorded. " +
        "A card click puts its item on the clipboard; pasting it into another window needs the desktop application " +
        "(marlovent without MARLOVENT_HOST=web).";
}

// Messages wait here until their frame registers (it loads after the
// message was sent) and go to the latest registration.
export class FrameRouter {
  private readonly frames = new Map<string, Deliver>();
  private readonly held = new Map<string, Pushed[]>();

  register(wid: string, deliver: Deliver): void {
    this.frames.set(wid, deliver);
    const waiting = this.held.get(wid) ?? [];
    this.held.delete(wid);
    for (const message of waiting) deliver(message);
  }

  route(wid: string, message: Pushed): void {
    const deliver = this.frames.get(wid);
    if (deliver) {
      deliver(message);
      return;
    }
    const waiting = this.held.get(wid) ?? [];
    if (waiting.length < 1000) waiting.push(message);
    this.held.set(wid, waiting);
  }

  forget(wid: string): void {
    this.frames.delete(wid);
    this.held.delete(wid);
  }
}

// One message of the desktop's stream: a new desktop state, or a message for
// the page of one window (named by its wid), which goes to that frame.
export function takeStreamData(data: string, render: (state: DesktopState) => void, router: FrameRouter): void {
  let message: Pushed;
  try {
    message = JSON.parse(data) as Pushed;
  } catch {
    return;
  }
  if (!message || typeof message !== "object") return;
  if (message.desktop && typeof message.desktop === "object") render(message.desktop as DesktopState);
  else if (typeof message.wid === "string" && message.message && typeof message.message === "object") {
    router.route(message.wid, message.message as Pushed);
  }
}

// Frames stack by their record, always-on-top windows above the rest.
export function stackOrder(w: WindowState): number {
  return (w.alwaysOnTop || w.topmost ? 1_000_000 : 0) + w.z;
}

// Clicks go through to what lies below.
export function passesClicks(w: WindowState): boolean {
  return w.ignoreCursorEvents || w.clickThrough;
}

export function frameUrl(w: WindowState): string {
  const separator = w.url.includes("?") ? "&" : "?";
  return `/${w.url}${separator}wid=${encodeURIComponent(w.wid)}`;
}

// Physical pixels of the record to CSS pixels of this page.
export function frameBox(w: WindowState, screen: ScreenState) {
  const s = screen.scale > 0 ? screen.scale : 1;
  return {
    left: (w.rect.x - screen.x) / s,
    top: (w.rect.y - screen.y) / s,
    width: w.rect.width / s,
    height: w.rect.height / s,
  };
}
