// A scripted desktop for the popup tests: windows by label with the host's
// records, one or more monitors, a cursor, and the events sent.
import type { WindowOptions } from "../app/window";
import { FakeTimers } from "../app/fakeTimers";
import type { Monitor, PopupShell, ShellWindow } from "./shell";

export interface FakeRecord {
  label: string;
  options: WindowOptions;
  rect: { x: number; y: number; width: number; height: number };
  visible: boolean;
  focused: boolean;
  minimized: boolean;
  maximized: boolean;
  focusable: boolean;
  alwaysOnTop: boolean;
  skipTaskbar: boolean;
  ignoreCursor: boolean;
}

export function monitor(x: number, y: number, width: number, height: number, scaleFactor = 1, taskbar = 40): Monitor {
  return {
    name: `m${x}`,
    position: { x, y },
    size: { width, height },
    workArea: { position: { x, y }, size: { width, height: height - taskbar } },
    scaleFactor,
  };
}

export class FakeShell extends FakeTimers implements PopupShell {
  readonly records = new Map<string, FakeRecord>();
  readonly log: string[] = [];
  readonly emitted: { label: string; event: string; payload: unknown }[] = [];
  readonly listeners = new Map<string, ((payload: unknown) => void)[]>();
  monitors: Monitor[] = [monitor(0, 0, 1920, 1080)];
  cursor: { x: number; y: number } | null = { x: 0, y: 0 };
  screen = { width: 1280, height: 800 };
  failCreate = false;
  // Answers of `create` that arrive this many ms later (0: at once).
  createDelay = 0;
  // The window manager's title bar, in physical pixels: outer sizes hold it,
  // setSize and inner sizes do not.
  titleBar = 0;

  constructor(readonly selfLabel = "main", selfRect = { x: 700, y: 200, width: 440 * 1, height: 640 }) {
    super();
    this.records.set(selfLabel, this.record(selfLabel, { url: "index.html" }, selfRect, true));
  }

  private record(label: string, options: WindowOptions, rect: FakeRecord["rect"], visible: boolean): FakeRecord {
    return {
      label, options, rect, visible, focused: false, minimized: false, maximized: false,
      focusable: options.focusable ?? true, alwaysOnTop: options.alwaysOnTop ?? false,
      skipTaskbar: options.skipTaskbar ?? false, ignoreCursor: false,
    };
  }

  private scaleAt(x: number, y: number) {
    return this.monitorAt(x, y)?.scaleFactor ?? 1;
  }

  private monitorAt(x: number, y: number): Monitor | null {
    return this.monitors.find((m) => x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y && y < m.position.y + m.size.height) ?? null;
  }

  handle(label: string): ShellWindow {
    const r = () => {
      const found = this.records.get(label);
      if (!found) throw "window not found";
      return found;
    };
    const op = (name: string, f: (rec: FakeRecord) => void) => async () => {
      this.log.push(`${name} ${label}`);
      f(r());
    };
    return {
      show: op("show", (rec) => ((rec.visible = true), (rec.minimized = false), rec.focusable && rec.options.focus !== false && (rec.focused = true))),
      hide: op("hide", (rec) => ((rec.visible = false), (rec.focused = false))),
      setFocus: op("focus", (rec) => rec.focusable && (rec.focused = true)),
      unminimize: op("unminimize", (rec) => (rec.minimized = false)),
      setSize: async (v) => {
        this.log.push(`size ${label} ${v.width}x${v.height}`);
        const rec = r();
        const s = v.type === "Logical" ? this.scaleAt(rec.rect.x, rec.rect.y) : 1;
        rec.rect = { ...rec.rect, width: v.width * s, height: v.height * s };
      },
      setPosition: async (v) => {
        this.log.push(`position ${label} ${v.x},${v.y}`);
        const rec = r();
        const s = v.type === "Logical" ? this.monitors[0].scaleFactor : 1;
        rec.rect = { ...rec.rect, x: v.x * s, y: v.y * s };
      },
      setSkipTaskbar: async (on) => void (r().skipTaskbar = on),
      setFocusable: async (on) => void (r().focusable = on),
      setAlwaysOnTop: async (on) => void (r().alwaysOnTop = on),
      setIgnoreCursorEvents: async (on) => void (r().ignoreCursor = on),
      outerPosition: async () => ({ x: r().rect.x, y: r().rect.y }),
      outerSize: async () => ({ width: r().rect.width, height: r().rect.height + this.titleBar }),
      innerSize: async () => ({ width: r().rect.width, height: r().rect.height }),
      scaleFactor: async () => this.scaleAt(r().rect.x, r().rect.y),
      currentMonitor: async () => this.monitorAt(r().rect.x, r().rect.y),
      isMaximized: async () => r().maximized,
      close: async () => {
        this.log.push(`close ${label}`);
        this.records.delete(label);
      },
    };
  }

  self = async () => this.handle(this.selfLabel);
  find = async (label: string) => (this.records.has(label) ? this.handle(label) : null);

  create = async (label: string, options: WindowOptions, waitMs: number): Promise<ShellWindow | null> => {
    this.log.push(`create ${label}`);
    if (this.failCreate) return null;
    if (this.createDelay > waitMs) return null;
    const s = this.monitors[0]?.scaleFactor ?? 1;
    this.records.set(label, this.record(label, options, {
      x: (options.x ?? 0) * s, y: (options.y ?? 0) * s, width: (options.width ?? 800) * s, height: (options.height ?? 600) * s,
    }, options.visible ?? true));
    const rec = this.records.get(label)!;
    if (rec.visible && options.focus !== false && rec.focusable) rec.focused = true;
    return this.handle(label);
  };

  emitTo = async (label: string, event: string, payload: unknown) => {
    this.emitted.push({ label, event, payload });
  };

  listen = async <T,>(event: string, handler: (payload: T) => void) => {
    const list = this.listeners.get(event) ?? [];
    list.push(handler as (payload: unknown) => void);
    this.listeners.set(event, list);
    return () => {
      const l = this.listeners.get(event) ?? [];
      this.listeners.set(event, l.filter((h) => h !== handler));
    };
  };

  fire(event: string, payload: unknown) {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  }

  monitorFromPoint = async (x: number, y: number) => this.monitorAt(x, y);
  primaryMonitor = async () => this.monitors[0] ?? null;
  cursorPosition = async () => {
    if (!this.cursor) throw "no cursor";
    return this.cursor;
  };
  availableScreen = () => this.screen;
  devicePixelRatio = () => 1;

  logged(prefix: string): number {
    return this.log.filter((l) => l.startsWith(prefix)).length;
  }
}

export async function settle(rounds = 60): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// Moves the clock on in small steps, settling the promise chains each timer
// starts before the next one falls due.
export async function run(timers: FakeTimers, ms: number, step = 5): Promise<void> {
  for (let t = 0; t < ms; t += step) {
    await timers.advance(Math.min(step, ms - t));
    await settle();
  }
}
