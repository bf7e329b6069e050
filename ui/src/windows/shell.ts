// The part of the host the popups and windows of the page drive, as one
// interface: the page's own functions in the program, a scripted desktop in
// the unit tests.
import { emitTo, listen, type Unlisten } from "../app/events";
import { client } from "../app/ipc";
import {
  cursorPosition,
  findWindow,
  HostWindow,
  type Monitor,
  monitorFromPoint,
  type PhysicalPosition,
  type PhysicalSize,
  type PositionValue,
  primaryMonitor,
  type SizeValue,
  type WindowOptions,
} from "../app/window";
import type { Timers } from "../app/timers";
import { createWindowWithin } from "./ownWindow";

export type { Monitor, PhysicalPosition, PhysicalSize };

export interface ShellWindow {
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  unminimize(): Promise<void>;
  setSize(value: SizeValue): Promise<void>;
  setPosition(value: PositionValue): Promise<void>;
  setSkipTaskbar(on: boolean): Promise<void>;
  setFocusable(on: boolean): Promise<void>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  setIgnoreCursorEvents(on: boolean): Promise<void>;
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  // The size setSize takes: without the window manager's frame.
  innerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  currentMonitor(): Promise<Monitor | null>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
}

export interface PopupShell extends Timers {
  // The window of the page that drives the popups (`main`).
  self(): Promise<ShellWindow>;
  find(label: string): Promise<ShellWindow | null>;
  // Null when the host reported a failure or did not answer within `waitMs`.
  create(label: string, options: WindowOptions, waitMs: number): Promise<ShellWindow | null>;
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  // Events to this page's window.
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  cursorPosition(): Promise<PhysicalPosition>;
  // The page's available screen size, for when no monitor is known.
  availableScreen(): { width: number; height: number };
  devicePixelRatio(): number;
}

export function hostShell(): PopupShell {
  return {
    setTimeout: (callback, ms) => window.setTimeout(callback, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    now: () => Date.now(),
    self: async () => new HostWindow(await client().label()),
    find: (label) => findWindow(label),
    create: (label, options, waitMs) => createWindowWithin(label, options, waitMs),
    emitTo: (label, event, payload) => emitTo(label, event, payload),
    listen: async <T,>(event: string, handler: (payload: T) => void) =>
      listen<T>(event, (e) => handler(e.payload), { kind: "Window", label: await client().label() }),
    monitorFromPoint,
    primaryMonitor,
    cursorPosition,
    availableScreen: () => ({ width: window.screen?.availWidth ?? window.innerWidth, height: window.screen?.availHeight ?? window.innerHeight }),
    devicePixelRatio: () => window.devicePixelRatio || 1,
  };
}

export async function settled<T>(promise: Promise<T>): Promise<T | null> {
  try {
    return await promise;
  } catch {
    return null;
  }
}

export interface LogicalRect { left: number; top: number; width: number; height: number }

// The monitor for a point on the screen: the one there, else the window's,
// else the primary one.
export async function monitorFor(shell: PopupShell, window: ShellWindow, x: number, y: number): Promise<Monitor | null> {
  return (await settled(shell.monitorFromPoint(x, y)))
    ?? (await settled(window.currentMonitor()))
    ?? (await settled(shell.primaryMonitor()));
}

export function workAreaLogical(monitor: Monitor | null, shell: PopupShell): { rect: LogicalRect; scale: number } {
  if (!monitor) {
    const s = shell.availableScreen();
    return { rect: { left: 0, top: 0, width: s.width, height: s.height }, scale: 1 };
  }
  const scale = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  const wa = monitor.workArea;
  return {
    rect: { left: wa.position.x / scale, top: wa.position.y / scale, width: wa.size.width / scale, height: wa.size.height / scale },
    scale,
  };
}

// Geometry of the driving window and one of its page rectangles, on the
// screen in logical pixels of the monitor that holds the rectangle.
export interface ScreenGeometry {
  monitor: Monitor | null;
  scale: number;
  viewport: LogicalRect;
  windowRect: LogicalRect | null;
  anchorRect: LogicalRect;
  windowPosition: PhysicalPosition | null;
  windowScale: number;
}

export async function screenGeometry(shell: PopupShell, pageRect: LogicalRect): Promise<ScreenGeometry> {
  const self = await shell.self();
  const position = await settled(self.outerPosition());
  const size = await settled(self.outerSize());
  const windowScale = (await settled(self.scaleFactor())) || shell.devicePixelRatio() || 1;
  const px = position?.x ?? 0;
  const py = position?.y ?? 0;
  const centreX = px + (pageRect.left + pageRect.width / 2) * windowScale;
  const centreY = py + (pageRect.top + pageRect.height / 2) * windowScale;
  const monitor = await monitorFor(shell, self, centreX, centreY);
  const { rect: viewport, scale: monitorScale } = workAreaLogical(monitor, shell);
  const scale = monitor ? monitorScale : windowScale;
  const windowRect = position && size
    ? { left: px / scale, top: py / scale, width: size.width / scale, height: size.height / scale }
    : null;
  const anchorRect = {
    left: (px + pageRect.left * windowScale) / scale,
    top: (py + pageRect.top * windowScale) / scale,
    width: (pageRect.width * windowScale) / scale,
    height: (pageRect.height * windowScale) / scale,
  };
  return { monitor, scale, viewport, windowRect, anchorRect, windowPosition: position, windowScale };
}

// The traits every popup gets again on each open; failures are ignored.
export async function popupTraits(w: ShellWindow): Promise<void> {
  await Promise.all([
    w.setSkipTaskbar(true).catch(() => undefined),
    w.setFocusable(false).catch(() => undefined),
    w.setAlwaysOnTop(true).catch(() => undefined),
    w.setIgnoreCursorEvents(false).catch(() => undefined),
  ]);
}

export function popupOptions(url: string, rect: { x: number; y: number; width: number; height: number }): WindowOptions {
  return {
    url,
    title: "Marlovent",
    x: Math.round(rect.x),
    y: Math.round(rect.y),
    width: Math.round(rect.width),
    height: Math.round(rect.height),
    visible: false,
    decorations: false,
    resizable: false,
    skipTaskbar: true,
    focus: false,
    focusable: false,
    alwaysOnTop: true,
    shadow: true,
    transparent: true,
  };
}
