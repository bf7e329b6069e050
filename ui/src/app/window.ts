// Our own windows, by label, through the host's window commands. Reads are
// physical pixels; sizes and positions are set in logical or physical ones.
import { client } from "./ipc";
import { listen, type Unlisten } from "./events";

export interface PhysicalPosition { x: number; y: number }
export interface PhysicalSize { width: number; height: number }
export type SizeValue = { type: "Logical" | "Physical"; width: number; height: number };
export type PositionValue = { type: "Logical" | "Physical"; x: number; y: number };
export type ResizeDirection =
  | "North" | "NorthEast" | "East" | "SouthEast" | "South" | "SouthWest" | "West" | "NorthWest";

export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

// What the page may ask for when it opens a window; the host fills in the rest.
export interface WindowOptions {
  url: string;
  title?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  visible?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  resizable?: boolean;
  maximized?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
  focusable?: boolean;
}

function windowCommand<T = void>(op: string, label: string, value?: unknown): Promise<T> {
  const args: Record<string, unknown> = { label };
  if (value !== undefined) args.value = value;
  return client().invoke<T>(`plugin:window|${op}`, args);
}

export class HostWindow {
  constructor(readonly label: string) {}

  show() { return windowCommand("show", this.label); }
  hide() { return windowCommand("hide", this.label); }
  setFocus() { return windowCommand("set_focus", this.label); }
  unminimize() { return windowCommand("unminimize", this.label); }
  maximize() { return windowCommand("maximize", this.label); }
  close() { return windowCommand("close", this.label); }
  setSize(value: SizeValue) { return windowCommand("set_size", this.label, value); }
  setPosition(value: PositionValue) { return windowCommand("set_position", this.label, value); }
  outerPosition() { return windowCommand<PhysicalPosition>("outer_position", this.label); }
  innerPosition() { return windowCommand<PhysicalPosition>("inner_position", this.label); }
  outerSize() { return windowCommand<PhysicalSize>("outer_size", this.label); }
  innerSize() { return windowCommand<PhysicalSize>("inner_size", this.label); }
  scaleFactor() { return windowCommand<number>("scale_factor", this.label); }
  isMaximized() { return windowCommand<boolean>("is_maximized", this.label); }
  isVisible() { return windowCommand<boolean>("is_visible", this.label); }
  setAlwaysOnTop(on: boolean) { return windowCommand("set_always_on_top", this.label, on); }
  setFocusable(on: boolean) { return windowCommand("set_focusable", this.label, on); }
  setIgnoreCursorEvents(on: boolean) { return windowCommand("set_ignore_cursor_events", this.label, on); }
  setSkipTaskbar(on: boolean) { return windowCommand("set_skip_taskbar", this.label, on); }
  startDragging() { return windowCommand("start_dragging", this.label); }
  startResizeDragging(direction: ResizeDirection) {
    return windowCommand("start_resize_dragging", this.label, direction);
  }
  currentMonitor() { return windowCommand<Monitor | null>("current_monitor", this.label); }

  // The window's notices reach the page of that window only.
  onResized(handler: (size: PhysicalSize) => void): Promise<Unlisten> {
    return listen("window:resized", (e) => handler(e.payload), { kind: "Window", label: this.label });
  }
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
    return listen("window:focus-changed", (e) => handler(Boolean(e.payload?.focused)), {
      kind: "Window",
      label: this.label,
    });
  }
  // The host never closes on a request: unless the handler calls
  // preventDefault, the window is closed here.
  onCloseRequested(handler: (event: { preventDefault(): void }) => void | Promise<void>): Promise<Unlisten> {
    return listen("window:close-requested", async () => {
      let prevented = false;
      await handler({ preventDefault: () => (prevented = true) });
      if (!prevented) await this.close();
    }, { kind: "Window", label: this.label });
  }
}

export async function currentWindow(): Promise<HostWindow> {
  return new HostWindow(await client().label());
}

// The window of that label if it exists.
export async function findWindow(label: string): Promise<HostWindow | null> {
  const labels = await client().invoke<string[]>("plugin:window|get_all_windows");
  return labels.includes(label) ? new HostWindow(label) : null;
}

// Resolves when the window exists; rejects with the host's text otherwise.
export async function createWindow(label: string, options: WindowOptions): Promise<HostWindow> {
  await client().invoke("plugin:webview|create_webview_window", { options: { ...options, label } });
  return new HostWindow(label);
}

export function primaryMonitor() {
  return client().invoke<Monitor | null>("plugin:window|primary_monitor");
}
export function monitorFromPoint(x: number, y: number) {
  return client().invoke<Monitor | null>("plugin:window|monitor_from_point", { x, y });
}
export function cursorPosition() {
  return client().invoke<PhysicalPosition>("plugin:window|cursor_position");
}
